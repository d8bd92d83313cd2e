#pragma once
// The font the UI tests and benchmarks measure and draw with: the system's DejaVu Sans.
#include <cstdio>
#include <string>

namespace engine::ui::test_support {

inline std::string dejavu_path() {
    std::string path;
    if (FILE* p = popen("fc-match -f '%{file}' 'DejaVu Sans'", "r")) {
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            path += buf;
        pclose(p);
    }
    return path;
}

}  // namespace engine::ui::test_support
