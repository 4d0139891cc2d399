// libFuzzer target for the top-level MP4 box walk, which reads the heads of files found on disk.
// Built and run by scripts/fuzz.sh under AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/mp4_boxes.h"

namespace {

bool contains(const uint8_t* data, size_t size, const char* type) {
    for (size_t i = 0; i + 4 <= size; ++i)
        if (memcmp(data + i, type, 4) == 0) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The walk sees at most the probe; copy into an exact-size heap block so any read past the end is
    // caught by the address sanitizer.
    const size_t length = size < mp4_probe_bytes ? size : mp4_probe_bytes;
    std::vector<uint8_t> head(data, data + length);
    const bool safe = mp4_head_is_crash_safe(head.data(), head.size());
    // A crash-safe verdict needs both box types somewhere in the probe.
    if (safe && !(contains(head.data(), length, "ftyp") && contains(head.data(), length, "moof"))) abort();
    return 0;
}
