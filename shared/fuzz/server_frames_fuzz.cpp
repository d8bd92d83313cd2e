// libFuzzer target for the server-frame decoder.
#include <cstddef>
#include <cstdint>

#include "shared/fuzz/server_frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return shared::fuzz::server_frames(data, size);
}
