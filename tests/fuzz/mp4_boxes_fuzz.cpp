// libFuzzer target for the top-level MP4 box walk, which reads files found on disk.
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
    // Copy into an exact-size heap block so any read past the end is caught by the address sanitizer.
    std::vector<uint8_t> file(data, data + size);
    const Mp4Verdict verdict = mp4_examine_bytes(file.data(), file.size());
    // A crash-safe verdict needs the three box types, and nothing beyond the file is ever kept.
    if (verdict.crash_safe && !(contains(file.data(), size, "ftyp") && contains(file.data(), size, "mvex") &&
                                contains(file.data(), size, "mdat")))
        abort();
    if (verdict.keep_bytes > size) abort();
    return 0;
}
