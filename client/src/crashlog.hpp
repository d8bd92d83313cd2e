#pragma once
// The per-run log file, its pruning, the start banner and the crash report written on a fatal error.
#include <filesystem>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/sink.h>

namespace client::crashlog {

inline constexpr size_t kKeepLogs = 25;

// Opens "logs/velmoragame_{stamp}.log" under the executable's folder, else the working directory, else
// ".", prunes old logs and installs the fatal-error handler. Nothing when no folder could be used.
std::optional<std::filesystem::path> init();
// The same over given base folders and a given stamp (tests use it).
std::optional<std::filesystem::path> init_in(const std::vector<std::filesystem::path>& bases,
                                             std::string_view stamp);

// Local start time as "YYYY-MM-DD_HH-MM-SS"; UTC with "Z" when the local time is unknown.
std::string time_stamp();

// Writes "{text}\n" to the log file only; nothing without one.
void banner(std::string_view text);

// The file layer for the logger: plain text, no colours. Taken once; the second call gives nothing.
std::shared_ptr<spdlog::sinks::sink> log_layer();

// Keeps the newest kKeepLogs files named "velmoragame_*.log"; other files are never touched.
void prune_logs(const std::filesystem::path& folder);

// Writes the PANIC block with a backtrace to the log file on a fatal error, then hands on to the
// previous handler (which reports the error and ends the process with a non-zero status).
void install_panic_hook();

// A fatal error: deliberately not a std::exception, so that no handler for ordinary errors swallows it.
struct FatalError {
    std::string message;
    std::source_location where;
};
[[noreturn]] void fatal(std::string message, std::source_location where = std::source_location::current());

// The block written on a fatal error.
std::string panic_block(std::string_view description, std::string_view backtrace);

// The folder of the running executable; empty when unknown.
std::filesystem::path exe_dir();

}  // namespace client::crashlog
