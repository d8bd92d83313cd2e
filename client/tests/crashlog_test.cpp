/*
 * Checks the crash log from its opening to the report of a dying process. A file test works in a
 * temporary folder, opens the log there with init_in, then writes a banner, log records or a crash
 * and reads the file back. The crash cases run in the child process of a death test, so the parent
 * lives on to inspect what the child left on disk or on the console.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "client/src/crashlog.hpp"

namespace {
namespace fs = std::filesystem;
namespace crashlog = client::crashlog;

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string, so a
// missing log fails the text checks instead of throwing.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class LogDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               (std::string("velmora_crashlog_") +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + std::to_string(::getpid()));
        // Process ids are reused, so a folder left by an aborted run could otherwise add its files
        // to the counts.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(LogDir, BannerThenRecordsInOneFile) {
    const auto file = crashlog::init_in({dir_}, "2024-01-02_03-04-05");
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, dir_ / "logs" / "velmoragame_2024-01-02_03-04-05.log");
    crashlog::banner("VelmoraGame client build C123S57 starting");
    auto layer = crashlog::log_layer();
    ASSERT_TRUE(layer);
    EXPECT_FALSE(crashlog::log_layer()) << "the layer is handed out once";
    spdlog::logger logger("client", layer);
    logger.info("hello {}", 42);
    const std::string text = read_file(*file);
    // The banner must be the very first text, with no level or logger name in front of it.
    EXPECT_TRUE(text.starts_with("VelmoraGame client build C123S57 starting\n")) << text;
    EXPECT_NE(text.find("info client: hello 42"), std::string::npos) << text;
    EXPECT_EQ(text.find("\x1b["), std::string::npos) << "no colour codes";
}

TEST_F(LogDir, UnusableBaseFallsBackToNext) {
    std::ofstream(dir_ / "not_a_folder") << "x";  // "logs" cannot be created inside a file
    const auto file = crashlog::init_in({dir_ / "not_a_folder", dir_ / "second"}, "s");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), dir_ / "second" / "logs");
    EXPECT_FALSE(crashlog::init_in({dir_ / "not_a_folder"}, "s"));
}

TEST_F(LogDir, SameStampEmptiesTheEarlierFile) {
    auto first = crashlog::init_in({dir_}, "same");
    crashlog::banner("first run");
    auto second = crashlog::init_in({dir_}, "same");
    // Both calls give the same path, so a log opened for appending would hold "first
    // run\nsecond\n" here.
    crashlog::banner("second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(read_file(*second), "second\n");
}

TEST_F(LogDir, PruneKeepsNewest25AndOtherFiles) {
    const fs::path logs = dir_ / "logs";
    fs::create_directories(logs);
    for (int i = 0; i < 30; ++i)
        std::ofstream(logs / fmt::format("velmoragame_2020-01-01_00-00-{:02}.log", i));
    // A name that is not text is no log of ours, and it does not end the listing either.
    const std::string not_text = "velmoragame_\xff\xfe.log";
    for (const std::string other : {"notes.txt", "velmoragame_x.txt", "other_2020.log", not_text.c_str()})
        std::ofstream(logs / other);
    // The new file counts towards the limit: 30 old logs and this one make 31, so the six oldest
    // (00 to 05) go and 24 old ones stay beside it.
    const auto file = crashlog::init_in({dir_}, "2030-01-01_00-00-00");
    ASSERT_TRUE(file);
    int kept = 0;
    for (const auto& e : fs::directory_iterator(logs))
        kept += e.path().extension() == ".log" && e.path().filename().string().starts_with("velmoragame_") &&
                e.path().filename() != not_text;
    EXPECT_EQ(kept, 25);
    EXPECT_TRUE(fs::exists(*file));
    EXPECT_FALSE(fs::exists(logs / "velmoragame_2020-01-01_00-00-05.log"));
    EXPECT_TRUE(fs::exists(logs / "velmoragame_2020-01-01_00-00-06.log"));
    for (const std::string other : {"notes.txt", "velmoragame_x.txt", "other_2020.log", not_text.c_str()})
        EXPECT_TRUE(fs::exists(logs / other)) << other;
}

TEST_F(LogDir, FatalErrorWritesPanicBlockWithBacktrace) {
    // The path is spelled out because init_in runs in the child, whose return value never reaches
    // this process.
    const fs::path file = dir_ / "logs" / "velmoragame_crash.log";
    EXPECT_DEATH(
        {
            crashlog::init_in({dir_}, "crash");
            crashlog::banner("banner line");
            // Not caught by the test framework: the error leaves a noexcept frame, as an uncaught one would.
            []() noexcept { crashlog::fatal("crash test"); }();
        },
        "");
    const std::string text = read_file(file);
    EXPECT_TRUE(text.starts_with("banner line\n\n===== PANIC =====\n")) << text;
    EXPECT_NE(text.find("crash test"), std::string::npos) << text;
    EXPECT_NE(text.find("crashlog_test.cpp"), std::string::npos) << "the place of the error: " << text;
    const auto bt = text.find("===== BACKTRACE =====\n");
    ASSERT_NE(bt, std::string::npos);
    // The heading with its line break takes 22 characters, so more than 18 further characters must
    // follow it.
    EXPECT_GT(text.size(), bt + 40) << "a backtrace follows";
}

// A crash outside C++ (a bad memory access) is reported in the same block form.
TEST_F(LogDir, FatalSignalWritesPanicBlockWithBacktrace) {
    const fs::path file = dir_ / "logs" / "velmoragame_signal.log";
    EXPECT_DEATH(
        {
            crashlog::init_in({dir_}, "signal");
            std::raise(SIGSEGV);
        },
        "");
    const std::string text = read_file(file);
    // The three lines must follow each other directly: unlike fatal(), a signal report names no
    // source position.
    EXPECT_NE(text.find("===== PANIC =====\nfatal signal 11 (SIGSEGV)\n===== BACKTRACE =====\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("crashlog_test"), std::string::npos)
        << "a backtrace with this program's frames: " << text;
}

// The crash report reaches the console in every case, also when no log file could be opened.
TEST_F(LogDir, CrashReportReachesTheConsoleWithOrWithoutLogFile) {
    std::ofstream(dir_ / "not_a_folder") << "x";
    // The first base is usable, the second is a plain file, under which no log can be opened.
    for (const fs::path& base : {dir_, dir_ / "not_a_folder"}) {
        SCOPED_TRACE(base.string());
        // The pattern is matched against the child's error output, and ".*" allows for a folder in
        // front of the source file name.
        EXPECT_DEATH(
            {
                crashlog::init_in({base}, "console");
                []() noexcept { crashlog::fatal("console crash"); }();
            },
            "===== PANIC =====\nfatal error at .*crashlog_test\\.cpp:[0-9]+: console crash\n===== BACKTRACE "
            "=====");
        EXPECT_DEATH(
            {
                crashlog::init_in({base}, "console");
                std::raise(SIGSEGV);
            },
            "===== PANIC =====\nfatal signal 11 \\(SIGSEGV\\)\n===== BACKTRACE =====");
    }
}

TEST(Crashlog, TimeStampLayout) {
    const std::string s = crashlog::time_stamp();
    ASSERT_GE(s.size(), 19u) << s;
    // In "2024-01-02_03-04-05" the hyphens stand at 4 and 7 in the date and at 13 and 16 in the
    // time, with the underscore at 10 between them. The size check above keeps these indexes in
    // range.
    for (size_t i : {4u, 7u, 13u, 16u})
        EXPECT_EQ(s[i], '-') << s;
    EXPECT_EQ(s[10], '_') << s;
}

}  // namespace
