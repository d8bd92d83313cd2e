/*
 * Collects the jobs of all asset groups and lets a pool of threads build and store them. The
 * threads share the job list, which stays constant, an atomic counter that hands out the next job,
 * and a list of failed paths behind a mutex. A failed job does not stop the others; the result is
 * judged after all threads have been joined.
 */
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "tools/assetgen/src/catalogue.hpp"

namespace assetgen {

std::vector<AssetJob> all_jobs() {
    std::vector<AssetJob> jobs;
    add_character_models(jobs);
    add_world_models(jobs);
    add_item_models(jobs);
    add_textures(jobs);
    add_icons(jobs);
    return jobs;
}

namespace {
// Leaves an unchanged file alone, so its time stamp tells the truth about the last real change.
bool write_if_changed(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    // Comparing sizes first avoids reading files that must differ. A missing file sets ec and goes
    // on to be written.
    if (std::filesystem::file_size(p, ec) == bytes.size() && !ec) {
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> old(bytes.size());
        in.read(reinterpret_cast<char*>(old.data()), std::streamsize(old.size()));
        if (in && old == bytes) return true;
    }
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}
}  // namespace

int generate_all(const std::string& dir, std::string& error) {
    const std::vector<AssetJob> jobs = all_jobs();
    const std::filesystem::path root(dir);
    for (const char* sub : {"models/items", "textures/items", "textures/gui"}) {
        std::error_code ec;
        std::filesystem::create_directories(root / sub, ec);
    }
    std::atomic<size_t> next{0};
    std::mutex mu;
    std::vector<std::string> failed;
    auto worker = [&] {
        // next++ gives each index to exactly one thread, so no job runs twice.
        for (size_t i = next++; i < jobs.size(); i = next++) {
            std::vector<uint8_t> bytes = jobs[i].make();
            if (bytes.empty() || !write_if_changed(root / jobs[i].path, bytes)) {
                std::lock_guard lock(mu);
                failed.push_back(jobs[i].path);
            }
        }
    };
    // hardware_concurrency() may return 0 when the count is unknown; the outer max still starts
    // one thread.
    unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t)
        threads.emplace_back(worker);
    for (auto& t : threads)
        t.join();
    if (!failed.empty()) {
        // Threads fail in a random order; sorting makes the message the same on every run.
        std::sort(failed.begin(), failed.end());
        error = "could not write " + failed.front() + (failed.size() > 1 ? " and others" : "");
        return -1;
    }
    // Counts all jobs, including files left as they were.
    return int(jobs.size());
}

}  // namespace assetgen
