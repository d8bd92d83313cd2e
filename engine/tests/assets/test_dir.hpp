#pragma once
// A fresh asset folder per test, removed afterwards.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace engine::assets::testing {

inline std::filesystem::path fresh_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() / "velmora-assets-tests" /
               (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace engine::assets::testing
