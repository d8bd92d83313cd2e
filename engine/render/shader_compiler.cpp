/*
 * Turns GLSL text into SPIR-V words, trying a map kept for the life of the process, then a
 * directory on disk, and running shaderc only when both miss. compile_glsl drives this and holds
 * one mutex throughout, so concurrent callers take turns. Disk entries are named by a hash of
 * compiler id, stage and source, so changing one of these selects another file instead of
 * overwriting the old one. The directory comes from an override or the environment and has its own
 * mutex. Failed disk reads and writes cost only a recompile, while compile errors go back to the
 * caller as text.
 */
#include "engine/render/shader_compiler.hpp"

#include <glslang/build_info.h>
#include <shaderc/shaderc.h>

#include <fmt/format.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>

namespace engine::render {

namespace {

// Anything that changes the output belongs here: compiler versions and the options set below.
std::string compiler_id() {
    return fmt::format("shaderc {} glslang {}.{}.{}{} vulkan1.3 performance", VELMORA_SHADERC_VERSION,
                       GLSLANG_VERSION_MAJOR, GLSLANG_VERSION_MINOR, GLSLANG_VERSION_PATCH,
                       GLSLANG_VERSION_FLAVOR);
}

// Starts each cache file; an 8-byte checksum in host byte order and the SPIR-V words follow, so
// 100 words make a 416-byte file. A new layout needs a new value here, so that older files read as
// misses.
constexpr char kMagic[8] = {'V', 'S', 'P', 'V', 'C', 'A', 'C', '1'};
constexpr uint32_t kSpirvMagic = 0x07230203u;

// `h` is the running state: passing one call's result to the next hashes the two inputs as if
// joined, and empty input returns `h` unchanged. The unsigned char keeps bytes above 127 from
// being sign-extended into the upper bits.
uint64_t fnv1a(std::string_view bytes, uint64_t h) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t checksum(const std::vector<uint32_t>& words) {
    return fnv1a(std::string_view(reinterpret_cast<const char*>(words.data()), words.size() * 4),
                 0xcbf29ce484222325ull);
}

std::mutex& dir_mutex() {
    static std::mutex m;
    return m;
}

// `set` tells "never overridden" from "overridden with no directory", which turns the disk cache
// off.
struct DirOverride {
    bool set = false;
    std::optional<std::filesystem::path> dir;
};
DirOverride& dir_override() {
    static DirOverride d;
    return d;
}

// A damaged, truncated or foreign file reads as a miss and is compiled again.
std::optional<std::vector<uint32_t>> read_cached(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    char magic[8];
    uint64_t sum = 0;
    if (!in.read(magic, 8) || std::memcmp(magic, kMagic, 8) != 0) return std::nullopt;
    if (!in.read(reinterpret_cast<char*>(&sum), 8)) return std::nullopt;
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An empty body must be turned away here because words[0] is read below; a 10-byte body is not
    // whole words.
    if (body.empty() || body.size() % 4 != 0) return std::nullopt;
    std::vector<uint32_t> words(body.size() / 4);
    std::memcpy(words.data(), body.data(), body.size());
    if (words[0] != kSpirvMagic || checksum(words) != sum) return std::nullopt;
    return words;
}

// Written beside and renamed into place, so that a concurrent reader sees a whole file or none.
void write_cached(const std::filesystem::path& file, const std::vector<uint32_t>& words) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return;
    auto tmp = file;
    // The process id keeps two processes from writing the same temporary file; within a process,
    // compile_glsl's mutex does. Staying in the target's directory lets the rename replace the
    // file in one step.
    tmp += fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return;
        const uint64_t sum = checksum(words);
        out.write(kMagic, 8);
        out.write(reinterpret_cast<const char*>(&sum), 8);
        out.write(reinterpret_cast<const char*>(words.data()), std::streamsize(words.size() * 4));
        // Flushing brings out buffered write errors, such as a full disk, before the rename could
        // publish a short file.
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) std::filesystem::remove(tmp, ec);
}

Result<std::vector<uint32_t>> run_compiler(std::string_view source, ShaderStage stage,
                                           std::string_view name) {
    shaderc_shader_kind kind = stage == ShaderStage::Vertex     ? shaderc_glsl_vertex_shader
                               : stage == ShaderStage::Fragment ? shaderc_glsl_fragment_shader
                                                                : shaderc_glsl_compute_shader;
    shaderc_compiler_t compiler = shaderc_compiler_initialize();
    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan,
                                           shaderc_env_version_vulkan_1_3);
    shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
    // A string_view need not end in a null character, which shaderc's C interface expects.
    std::string file(name);
    shaderc_compilation_result_t res =
        shaderc_compile_into_spv(compiler, source.data(), source.size(), kind, file.c_str(), "main", options);
    Result<std::vector<uint32_t>> out = base::err("");
    if (shaderc_result_get_compilation_status(res) != shaderc_compilation_status_success) {
        out = base::err(
            fmt::format("Shader {} failed to compile: {}", name, shaderc_result_get_error_message(res)));
    } else {
        size_t bytes = shaderc_result_get_length(res);
        std::vector<uint32_t> words(bytes / 4);
        // The result object owns these bytes, so they are copied out before it is released.
        std::memcpy(words.data(), shaderc_result_get_bytes(res), bytes);
        out = std::move(words);
    }
    shaderc_result_release(res);
    shaderc_compile_options_release(options);
    shaderc_compiler_release(compiler);
    return out;
}

}  // namespace

// An override wins, even one that holds no directory. Otherwise only absolute paths count: a
// relative XDG_CACHE_HOME falls through to HOME, and with neither usable nothing is cached on
// disk.
std::optional<std::filesystem::path> shader_cache_dir() {
    {
        std::lock_guard lock(dir_mutex());
        if (dir_override().set) return dir_override().dir;
    }
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg) / "velmora" / "shaders";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".cache" / "velmora" / "shaders";
    return std::nullopt;
}

void set_shader_cache_dir(std::optional<std::filesystem::path> dir) {
    std::lock_guard lock(dir_mutex());
    // An empty path means the same as none. `set` stays true from here on, so the environment is
    // no longer consulted.
    if (dir && dir->empty()) dir.reset();
    dir_override() = DirOverride{true, std::move(dir)};
}

std::string shader_cache_key(std::string_view source, ShaderStage stage) {
    // Two hashes with different seeds and input order: 128 bits against accidental collisions.
    const std::string head = fmt::format("{}\n{}\n", compiler_id(), int(stage));
    const uint64_t a = fnv1a(source, fnv1a(head, 0xcbf29ce484222325ull));
    const uint64_t b = fnv1a(head, fnv1a(source, 0x84222325cbf29ce4ull ^ source.size()));
    // Zero padding gives each name 32 hex digits plus the extension.
    return fmt::format("{:016x}{:016x}.spv", a, b);
}

Result<std::vector<uint32_t>> compile_glsl(std::string_view source, ShaderStage stage,
                                           std::string_view name) {
    // Identical sources (one per pipeline variant) compile once per process.
    static std::mutex mutex;
    // Keyed by the full source, so a hash collision cannot mix up entries here; the stage is
    // included because one text may be compiled for several stages.
    static std::map<std::pair<int, std::string>, std::vector<uint32_t>> cache;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(int(stage), std::string(source));
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    // Compiling costs ~0.1 s per shader, a large part of start-up: earlier runs' results are reused.
    const auto dir = shader_cache_dir();
    const auto file = dir ? std::optional(*dir / shader_cache_key(source, stage)) : std::nullopt;
    if (file) {
        if (auto words = read_cached(*file)) {
            cache[key] = *words;
            return std::move(*words);
        }
    }
    // `name` appears only in error texts, so it is not part of either key. Failures are not
    // stored: the same broken source is compiled again on the next call.
    auto out = run_compiler(source, stage, name);
    if (out) {
        cache[key] = out.value();
        if (file) write_cached(*file, out.value());
    }
    return out;
}

}  // namespace engine::render
