// Writes every generated model, icon and texture into the asset folder given as the only argument.
#include <chrono>
#include <cstdio>
#include <string>

#include "tools/assetgen/src/catalogue.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_assetgen <asset folder>\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    std::string error;
    int n = assetgen::generate_all(argv[1], error);
    if (n < 0) {
        std::fprintf(stderr, "assetgen: %s\n", error.c_str());
        return 1;
    }
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("assetgen: %d files in %s (%.0f ms)\n", n, argv[1], ms);
    return 0;
}
