#include "client/src/crashlog.hpp"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <exception>
#include <mutex>

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <boost/stacktrace.hpp>

#include "engine/text/utf8.hpp"

namespace client::crashlog {
namespace fs = std::filesystem;

namespace {

// An owned file descriptor; assigning a new one closes the old.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Writes everything, retrying short and interrupted writes; errors are ignored.
void write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data.remove_prefix(size_t(n));
    }
}

// Both hold the same open file: the banner and the crash block go through PANIC_LOG, the log records
// through the layer that takes LAYER_FILE.
std::mutex g_panic_mutex;
Fd g_panic_log;
// The same descriptor for the signal path, which may take no lock.
std::atomic<int> g_panic_fd{-1};
std::mutex g_layer_mutex;
Fd g_layer_file;

class FileLayer final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FileLayer(Fd fd) : fd_(std::move(fd)) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // One record is formatted whole and written in one piece.
        spdlog::memory_buf_t buf;
        formatter_->format(msg, buf);
        write_all(fd_.get(), std::string_view(buf.data(), buf.size()));
    }
    void flush_() override {}

private:
    Fd fd_;
};

std::string describe_current_exception() {
    const std::exception_ptr ep = std::current_exception();
    if (!ep) return "terminate called without an active exception";
    try {
        std::rethrow_exception(ep);
    } catch (const FatalError& e) {
        return fmt::format("fatal error at {}:{}: {}", e.where.file_name(), e.where.line(), e.message);
    } catch (const std::exception& e) {
        return fmt::format("uncaught exception: {}", e.what());
    } catch (...) {
        return "uncaught exception of unknown type";
    }
}

void write_panic(std::string_view description) {
    const std::string trace = boost::stacktrace::to_string(boost::stacktrace::stacktrace());
    const std::string block = panic_block(description, trace);
    // The console always gets it; the log file too when there is one.
    write_all(STDERR_FILENO, block);
    std::lock_guard lock(g_panic_mutex);
    if (g_panic_log) write_all(g_panic_log.get(), block);
}

std::terminate_handler g_previous_terminate = nullptr;

void on_terminate() {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) write_panic(describe_current_exception());
    if (g_previous_terminate) g_previous_terminate();
    std::abort();
}

void write_text(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n <= 0) return;
        text.remove_prefix(static_cast<size_t>(n));
    }
}

// Crashes outside C++ (a bad memory access) are reported in the same block form, then the default action
// runs. The heap may be what broke, so this path only makes async-signal-safe calls: no allocation, no
// lock, the backtrace written straight to the file.
void on_signal(int sig) {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        char number[16];
        char* end = number + sizeof number;
        char* p = end;
        for (unsigned v = static_cast<unsigned>(sig); p == end || v != 0; v /= 10)
            *--p = char('0' + v % 10);
        const char* abbrev = sigabbrev_np(sig);
        void* frames[64];
        const int depth = backtrace(frames, 64);
        // The console always gets it; the log file too when there is one.
        for (const int fd : {int(STDERR_FILENO), g_panic_fd.load()}) {
            if (fd < 0) continue;
            write_text(fd, "\n===== PANIC =====\nfatal signal ");
            write_text(fd, std::string_view(p, static_cast<size_t>(end - p)));
            write_text(fd, " (SIG");
            write_text(fd, abbrev ? abbrev : "?");
            write_text(fd, ")\n===== BACKTRACE =====\n");
            backtrace_symbols_fd(frames, depth, fd);
        }
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Log files only: the name is valid UTF-8 and has the client's prefix and suffix.
bool is_log_name(const std::string& name) {
    return name.size() >= 16 && name.starts_with("velmoragame_") && name.ends_with(".log") &&
           engine::text::utf8::valid(name);
}

}  // namespace

std::string panic_block(std::string_view description, std::string_view backtrace) {
    return fmt::format("\n===== PANIC =====\n{}\n===== BACKTRACE =====\n{}\n", description, backtrace);
}

[[noreturn]] void fatal(std::string message, std::source_location where) {
    throw FatalError{std::move(message), where};
}

fs::path exe_dir() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return {};
    return exe.parent_path();
}

std::string time_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    char buf[64];
    if (localtime_r(&now, &tm) != nullptr) {
        if (std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm) == 0) return "unknown";
        return buf;
    }
    if (gmtime_r(&now, &tm) == nullptr || std::strftime(buf, sizeof buf, "%Y-%m-%d_%H-%M-%S", &tm) == 0)
        return "unknown";
    return std::string(buf) + "Z";
}

void prune_logs(const fs::path& folder) {
    // Listed with readdir so that an entry that cannot be read is skipped, not the end of the listing.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<fs::path> logs;
    int failures = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // A failed read moves on to the next entry; a stream that keeps failing ends the listing.
            if (errno != 0 && ++failures < 64) continue;
            break;
        }
        const std::string name = entry->d_name;
        if (is_log_name(name)) logs.push_back(folder / name);
    }
    ::closedir(dir);
    if (logs.size() <= kKeepLogs) return;
    // The names carry the start time, so sorting by name sorts by age.
    std::stable_sort(logs.begin(), logs.end());
    std::error_code ec;
    for (size_t i = 0; i < logs.size() - kKeepLogs; ++i)
        fs::remove(logs[i], ec);
}

void install_panic_hook() {
    // backtrace() loads its unwinder on first use, which allocates: do that now, not inside a crash.
    void* warm[1];
    (void)backtrace(warm, 1);
    // Installed once: a second install must not make the handler its own predecessor.
    const std::terminate_handler previous = std::set_terminate(on_terminate);
    if (previous != on_terminate) g_previous_terminate = previous;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(sig, on_signal);
}

std::optional<fs::path> init_in(const std::vector<fs::path>& bases, std::string_view stamp) {
    const std::string file_name = fmt::format("velmoragame_{}.log", stamp);
    for (const fs::path& base : bases) {
        std::error_code ec;
        const fs::path logs = base / "logs";
        fs::create_directories(logs, ec);
        if (ec) continue;
        const fs::path file = logs / file_name;
        Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) continue;
        {
            Fd dup(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
            std::lock_guard lock(g_panic_mutex);
            if (dup) {
                g_panic_log = std::move(dup);
                g_panic_fd = g_panic_log.get();
            }
        }
        {
            std::lock_guard lock(g_layer_mutex);
            g_layer_file = std::move(fd);
        }
        prune_logs(logs);
        install_panic_hook();
        return file;
    }
    // Without a log file the crash report still reaches the console.
    install_panic_hook();
    return std::nullopt;
}

std::optional<fs::path> init() {
    std::vector<fs::path> bases;
    if (fs::path dir = exe_dir(); !dir.empty()) bases.push_back(dir);
    std::error_code ec;
    if (fs::path cwd = fs::current_path(ec); !ec) bases.push_back(cwd);
    bases.emplace_back(".");
    return init_in(bases, time_stamp());
}

void banner(std::string_view text) {
    std::lock_guard lock(g_panic_mutex);
    if (g_panic_log) write_all(g_panic_log.get(), fmt::format("{}\n", text));
}

std::shared_ptr<spdlog::sinks::sink> log_layer() {
    Fd fd;
    {
        std::lock_guard lock(g_layer_mutex);
        fd = std::move(g_layer_file);
    }
    if (!fd) return nullptr;
    auto layer = std::make_shared<FileLayer>(std::move(fd));
    layer->set_pattern("%Y-%m-%dT%H:%M:%S.%f %l %n: %v");
    return layer;
}

}  // namespace client::crashlog
