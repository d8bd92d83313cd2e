/*
 * Checks how Options are parsed from JSON text, written back and kept in a file. The table test
 * feeds Options::parse directly, while the file tests go through save_to and load_from in a
 * temporary folder of their own. Missing, malformed or oversized input must give the complete
 * defaults, and a save that fails must leave the disk as it was.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "client/src/state.hpp"

namespace {
using client::Options;
using namespace std::string_view_literals;

// All five values differ from the defaults, so a load that fell back to them cannot pass for a
// round trip. The name holds a quote, a backslash, a newline and a two-byte UTF-8 character, which
// covers both escaped and raw text.
Options custom() {
    return Options{true, true, 60, true, "Al\"ice\\ \n\xC3\xA9"};
}

TEST(Options, ParseTable) {
    const Options d{};
    struct Case {
        // A view carries its own length, so the rows with the sv suffix keep their NUL byte and
        // what follows it; a plain C string would end there.
        std::string_view text;
        Options want;
    };
    // An object needs fullscreen, vsync and frame_limit; the two name fields may be absent and
    // unknown keys are skipped. The array form is positional: three or five elements pass, two or
    // six do not. The frame limit must be an unsigned 32-bit integer, so 4294967295 is accepted,
    // while 4294967296, -1 and even 60.0 are rejected. A repeated key or a leading byte order mark
    // also rejects the whole text.
    const Case cases[] = {
        {R"({"fullscreen": true, "vsync": false, "frame_limit": 144})", {true, false, 144, false, ""}},
        {R"({"fullscreen": false, "vsync": true, "frame_limit": 0, "remember_name": true, "saved_name": "bob"})",
         {false, true, 0, true, "bob"}},
        {R"({"fullscreen": false, "vsync": true, "frame_limit": 30, "extra": [1, {"x": 2}]})",
         {false, true, 30, false, ""}},
        {R"([true, true, 4294967295])", {true, true, 4294967295u, false, ""}},
        {R"([false, true, 90, true, "n"])", {false, true, 90, true, "n"}},
        {"  \n{\"fullscreen\": true, \"vsync\": true, \"frame_limit\": 1}\n\t ", {true, true, 1, false, ""}},
        // Every rejection gives all defaults, never a mix.
        {R"({"fullscreen": true, "vsync": true, "frame_limit": 60.0})", d},
        {R"({"fullscreen": true, "vsync": true, "frame_limit": 60.5})", d},
        {R"({"fullscreen": true, "vsync": true, "frame_limit": -1})", d},
        {R"({"fullscreen": true, "vsync": true, "frame_limit": "60"})", d},
        {R"({"fullscreen": true, "vsync": true, "frame_limit": 4294967296})", d},
        {R"({"fullscreen": true, "frame_limit": 60})", d},
        {R"({"fullscreen": 1, "vsync": true, "frame_limit": 60})", d},
        {R"({"fullscreen": true, "vsync": true, "frame_limit": 60, "saved_name": 5})", d},
        {R"({"fullscreen": true, "vsync": true, "frame_limit": 60, "vsync": false})", d},
        {R"({"fullscreen": true, "vsync": true, "frame_limit": 60} x)", d},
        {R"([true, true])", d},
        {R"([true, true, 1, true, "a", 1])", d},
        {R"("text")", d},
        {"", d},
        {"\xEF\xBB\xBF{\"fullscreen\": true, \"vsync\": true, \"frame_limit\": 60}", d},
        {"{\"fullscreen\": true, \"vsync\": true, \"frame_limit\": 60, \"saved_name\": \"\xFF\"}", d},
        // A NUL byte ends the parser's input early: what follows must not be ignored.
        {"{\"fullscreen\": true, \"vsync\": true, \"frame_limit\": 60}\0garbage"sv, d},
        {"{\"fullscreen\": true, \"vsync\": true, \"frame_limit\": 60}\0"sv, d},
        {"{\"fullscreen\": true, \"vsync\": true, \"frame_limit\": 60, \"saved_name\": \"a\0b\"}"sv, d},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Options::parse(c.text), c.want) << c.text;
}

TEST(Options, WrittenForm) {
    // Pins the exact text: key order, two-space indent, no newline at the end, and 240 as the
    // default frame limit.
    EXPECT_EQ(Options{}.to_json(),
              "{\n  \"fullscreen\": false,\n  \"vsync\": false,\n  \"frame_limit\": 240,\n"
              "  \"remember_name\": false,\n  \"saved_name\": \"\"\n}");
}

class OptionsFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not share a folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("velmora_options_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run that stopped before TearDown may have left; an old options.json would
        // spoil the missing-file test.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ / "options.json";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_, file_;
};

TEST_F(OptionsFile, MissingFileGivesDefaults) {
    EXPECT_EQ(Options::load_from(file_), Options{});
}

TEST_F(OptionsFile, RoundTripKeepsEscapedName) {
    ASSERT_TRUE(custom().save_to(file_));
    EXPECT_EQ(Options::load_from(file_), custom());
}

TEST_F(OptionsFile, BrokenFileIsLeftAloneUntilSaved) {
    { std::ofstream(file_) << R"({"fullscreen": true, "vsync": true, "frame_limit": 60, "extra": 1)"; }
    // The text lacks its closing brace, so it is malformed although every required key is there.
    // The stream above was a temporary and is already closed, so the size is final.
    const auto before = std::filesystem::file_size(file_);
    EXPECT_EQ(Options::load_from(file_), Options{});
    // Loading must not repair or replace a file that it cannot read.
    EXPECT_EQ(std::filesystem::file_size(file_), before);
    ASSERT_TRUE(Options{}.save_to(file_));
    EXPECT_EQ(Options::load_from(file_), Options{});
    std::ifstream in(file_);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Saving replaces the whole content; nothing of the broken text is merged in.
    EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST_F(OptionsFile, SizeCapMakesBiggerFilesMalformed) {
    const std::string json = R"({"fullscreen": true, "vsync": true, "frame_limit": 60})";
    // Differs from the defaults, so the result tells an accepted file from a rejected one.
    const Options valid{true, true, 60, false, ""};
    struct Case {
        size_t size;  // the JSON padded with spaces to this many bytes
        Options want;
    };
    // The cap is inclusive: a file of exactly that size loads, one byte more gives defaults. The
    // padding is whitespace after a complete value, which JSON allows, so size alone decides.
    const Case cases[] = {
        {client::kMaxOptionsFileBytes, valid},
        {client::kMaxOptionsFileBytes + 1, Options{}},
        {client::kMaxOptionsFileBytes * 64, Options{}},
    };
    for (const auto& c : cases) {
        {
            // Binary mode keeps the byte count exact, and the enclosing block closes the stream
            // before the file is loaded.
            std::ofstream out(file_, std::ios::binary | std::ios::trunc);
            out << json << std::string(c.size - json.size(), ' ');
        }
        EXPECT_EQ(Options::load_from(file_), c.want) << c.size;
    }
}

TEST_F(OptionsFile, ReadOnlyFileIsLeftAlone) {
    namespace fs = std::filesystem;
    const std::string mine = R"({"fullscreen": true, "vsync": true, "frame_limit": 30})";
    { std::ofstream(file_) << mine; }
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // On POSIX systems, renaming a new file over an old one needs write permission on the folder
    // only. A save done that way has to respect the file's own mode to fail here.
    EXPECT_FALSE(custom().save_to(file_));
    std::ifstream in(file_);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), mine);
    // The mode is compared as well, since a save could otherwise add write permission and leave it
    // changed.
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_FALSE(fs::exists(dir_ / "options.json.tmp"));
    // Writable again: saved as usual.
    fs::permissions(file_, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_TRUE(custom().save_to(file_));
    EXPECT_EQ(Options::load_from(file_), custom());
}

TEST_F(OptionsFile, FailedSaveReportsAndLeavesNoTempFile) {
    const auto blocked = dir_ / "sub" / "options.json";  // folder does not exist
    EXPECT_FALSE(custom().save_to(blocked));
    // A save does not create missing folders, so no temporary file can be left in one either.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "sub"));
}

}  // namespace
