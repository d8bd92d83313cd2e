// Compiled shaders kept on disk between runs: reused when intact, compiled again when not.
#include "engine/render/shader_compiler.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <fstream>

using namespace engine::render;
namespace fs = std::filesystem;

namespace {

// Gives each test an empty cache folder of its own. The process id and test name in the path keep
// test processes that run at the same time from reading each other's files.
class ShaderCache : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velmora_shader_cache_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left. The folder is not created
        // again here, so its existence later shows that something was stored.
        fs::remove_all(dir);
        set_shader_cache_dir(dir);
    }
    void TearDown() override {
        // The folder setting belongs to the whole process, so it is reset before the folder is
        // deleted and does not carry over to later tests.
        set_shader_cache_dir(std::nullopt);
        fs::remove_all(dir);
    }

    // Every call gives a source this process has never compiled, so the in-memory cache cannot answer.
    static std::string fresh_source(const char* body = "void main() { color = vec4(1.0); }") {
        static std::atomic<int> n{0};
        // The id and counter sit in a GLSL comment: the text and so the cache key differ each
        // time, while the compiled code stays the same. The comment comes after #version, which
        // has to be the first statement.
        return "#version 450\n// " + std::to_string(::getpid()) + " " + std::to_string(n++) +
               "\nlayout(location = 0) out vec4 color;\n" + body + "\n";
    }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the caller compiles.
        std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    }

    fs::path dir;
};

TEST_F(ShaderCache, CompiledShaderIsStoredUnderItsKeyAndReadBackByTheNextRun) {
    const std::string a = fresh_source();
    auto compiled = compile_glsl(a, ShaderStage::Fragment, "a.frag");
    ASSERT_TRUE(compiled) << compiled.error();
    const fs::path file = dir / shader_cache_key(a, ShaderStage::Fragment);
    ASSERT_TRUE(fs::exists(file));

    // A later run finds the file before it compiles: stand in a different shader's valid result under
    // another source's key and that result comes back unchanged.
    const std::string b = fresh_source("void main() { color = vec4(0.25, 0.5, 0.75, 1.0); }");
    write(dir / shader_cache_key(b, ShaderStage::Fragment), read(file));
    auto reused = compile_glsl(b, ShaderStage::Fragment, "b.frag");
    ASSERT_TRUE(reused) << reused.error();
    // The two sources write different colours, so equal results mean the second came from the file
    // and was not compiled.
    EXPECT_EQ(reused.value(), compiled.value());
}

TEST_F(ShaderCache, KeyChangesWithSourceAndStage) {
    const std::string s = fresh_source();
    EXPECT_EQ(shader_cache_key(s, ShaderStage::Fragment), shader_cache_key(s, ShaderStage::Fragment));
    EXPECT_NE(shader_cache_key(s, ShaderStage::Fragment), shader_cache_key(s, ShaderStage::Vertex));
    // Even one trailing space, which does not change the shader's meaning, must give another key.
    EXPECT_NE(shader_cache_key(s, ShaderStage::Fragment), shader_cache_key(s + " ", ShaderStage::Fragment));
}

TEST_F(ShaderCache, DamagedFilesAreCompiledAgainAndReplaced) {
    const std::string reference_source = fresh_source();
    auto reference = compile_glsl(reference_source, ShaderStage::Fragment, "ref.frag");
    ASSERT_TRUE(reference) << reference.error();
    const std::string good = read(dir / shader_cache_key(reference_source, ShaderStage::Fragment));
    // Makes sure the cuts below really damage the file: 16 bytes is less than the whole, and
    // removing 3 bytes ends it inside a four-byte word.
    ASSERT_GT(good.size(), 20u);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    // Flips a single bit in the middle. The length and the start stay correct, so a check of size
    // or header alone would accept this file.
    flipped[flipped.size() / 2] ^= 0x40;
    std::string wrong_magic = good;
    wrong_magic[0] = 'X';
    const Case cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 16)},
        {"truncated mid-word", good.substr(0, good.size() - 3)},
        {"one bit changed", flipped},
        {"foreign file", wrong_magic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Same shader text as the reference under a new comment: the same code must come out.
        const std::string src = fresh_source();
        const fs::path file = dir / shader_cache_key(src, ShaderStage::Fragment);
        // The damaged file is in place under the new source's key before the compile, so the cache
        // finds it first and has to reject it.
        write(file, c.bytes);
        auto out = compile_glsl(src, ShaderStage::Fragment, "damaged.frag");
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out.value().at(0), 0x07230203u);
        EXPECT_EQ(out.value().size(), reference.value().size());
        // Without the replacement, each later run would meet the same damaged file and compile
        // again.
        EXPECT_NE(read(file), c.bytes) << "the damaged file is replaced";
    }
}

TEST_F(ShaderCache, FailedCompileReportsTheErrorAndStoresNothing) {
    const std::string bad = fresh_source("void main() { color = undefined_thing; }");
    auto out = compile_glsl(bad, ShaderStage::Fragment, "broken.frag");
    ASSERT_FALSE(out);
    // The name passed to compile_glsl must appear in the message, so that a reader can tell which
    // shader failed.
    EXPECT_NE(out.error().find("broken.frag"), std::string::npos) << out.error();
    EXPECT_FALSE(fs::exists(dir / shader_cache_key(bad, ShaderStage::Fragment)));
}

TEST_F(ShaderCache, WithoutAFolderShadersStillCompile) {
    // An empty path turns the disk cache off, which the empty shader_cache_dir() confirms.
    set_shader_cache_dir(fs::path());
    EXPECT_FALSE(shader_cache_dir());
    auto out = compile_glsl(fresh_source(), ShaderStage::Fragment, "plain.frag");
    ASSERT_TRUE(out) << out.error();
    // SetUp removed the folder, so its absence proves that this compile wrote nothing there.
    EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
