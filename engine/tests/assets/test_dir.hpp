#pragma once
// A fresh asset folder per test, removed when the test program exits. The process id keeps two runs
// of the same test (two checkouts, or a repeated run) out of each other's folder.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace engine::assets::testing {

inline std::filesystem::path fresh_dir() {
    struct Made {
        std::vector<std::filesystem::path> dirs;
        ~Made() {
            std::error_code ignored;
            for (const auto& d : dirs)
                std::filesystem::remove_all(d, ignored);
        }
    };
    static Made made;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() / "velmora-assets-tests" /
               (std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    made.dirs.push_back(dir);
    return dir;
}

}  // namespace engine::assets::testing
