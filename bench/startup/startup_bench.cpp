// Launch to first presented frame: the real client against the least a Vulkan window program does,
// alternated in one run so that the ratio holds on a busy machine. Needs a display (run under Xvfb).
// Both programs end straight after their first picture; the client does so through
// VELMORA_QUIT_AFTER, which it checks in the frame after the first one was presented.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Seconds from spawn to exit; negative when the program failed.
double run(const char* exe, const std::vector<std::string>& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        const auto name = kv.substr(0, kv.find('='));
        bool replaced = false;
        for (const auto& o : overrides)
            replaced |= std::string_view(o).substr(0, o.find('=')) == name;
        if (!replaced && !name.starts_with("VELMORA_")) env.emplace_back(kv);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, exe, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1.0;
    int status = 0;
    waitpid(pid, &status, 0);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? secs : -1.0;
}

// Arg 0: the cache folder (ours and the Vulkan driver's) starts empty each launch, as on the first
// start after an install; 1: it was filled by an earlier launch, as on every later start.
void BM_StartupClientVersusMinimalWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs a display: run under Xvfb");
        return;
    }
    const bool warm = state.range(0) == 1;
    const fs::path root = fs::temp_directory_path() / fmt::format("velmora_startup_bench_{}", ::getpid());
    const auto client_env = [&](int i) {
        const fs::path cache = warm ? root / "warm" : root / fmt::format("cold{}", i);
        // The folder exists on a player's machine; the driver's own cache in it then works as well.
        fs::create_directories(cache);
        return std::vector<std::string>{"XDG_CACHE_HOME=" + cache.string(), "VELMORA_QUIT_AFTER=0.001",
                                        "VELMORA_ADDR=127.0.0.1:1"};
    };
    // One untimed launch of each: loads the programs and libraries into the page cache, fills the
    // warm shader cache.
    if (run(VELMORA_MINIMAL_EXE, {}) < 0 || run(VELMORA_CLIENT_EXE, client_env(-1)) < 0) {
        state.SkipWithError("a program failed to start");
        fs::remove_all(root);
        return;
    }
    double minimal = 0.0, client = 0.0;
    int i = 0;
    for (auto _ : state) {
        const double m = run(VELMORA_MINIMAL_EXE, {});
        const double c = run(VELMORA_CLIENT_EXE, client_env(i++));
        if (m < 0 || c < 0) {
            state.SkipWithError("a program failed");
            break;
        }
        minimal += m;
        client += c;
        state.SetIterationTime(c);
    }
    fs::remove_all(root);
    const double n = double(state.iterations());
    if (n > 0 && minimal > 0) {
        state.counters["client_ms"] = 1000.0 * client / n;
        state.counters["minimal_ms"] = 1000.0 * minimal / n;
        state.counters["ratio"] = client / minimal;
    }
}
BENCHMARK(BM_StartupClientVersusMinimalWindow)
    ->ArgName("warm_shader_cache")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
