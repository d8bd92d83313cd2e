# Small helpers shared by the folders' CMakeLists.txt.
find_package(GTest REQUIRED)
include(GoogleTest)

# velmora_test(<name> SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2])
# One GoogleTest executable, its cases registered with CTest one by one.
function(velmora_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${VELMORA_ROOT})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST)
  # Labels are set after discovery from the list of found tests: passed through the discovery's
  # PROPERTIES, a list of labels is flattened and every label after the first is read as a property name.
  if(T_LABELS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${script}
      "if(${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
endfunction()

# velmora_engine_tests(<module>): one test program of every .cpp in engine/tests/<module>, linked to
# engine_<module>, labelled "engine" and the module's name.
function(velmora_engine_tests module)
  file(GLOB sources CONFIGURE_DEPENDS ${VELMORA_ROOT}/engine/tests/${module}/*.cpp)
  if(sources)
    velmora_test(engine_${module}_tests SOURCES ${sources} LIBS engine_${module} LABELS engine ${module})
  endif()
endfunction()

# velmora_bench(<name> SOURCES a.cpp LIBS lib1)
function(velmora_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELMORA_BENCH)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(${name} PRIVATE ${VELMORA_ROOT})
endfunction()
