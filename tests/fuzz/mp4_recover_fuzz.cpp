// libFuzzer target for start-up recovery's reader and finishing step, which read and rewrite files
// found on disk after a crash. Built and run by scripts/fuzz.sh under AddressSanitizer and
// UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "container/mp4_recover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MemoryContainerFile file;
    file.bytes.assign(data, data + size);
    const Mp4Examination exam = mp4_examine_recording(file.file(), size);
    if (exam.keep_bytes > size) abort();
    const Mp4RecoverResult got = mp4_recover_recording(file.file(), size);
    // Whatever was found, a finished file is one that the reader then calls standard, and a file it
    // could not use is left byte for byte as it was.
    if (got.ok && mp4_examine_recording(file.file(), file.bytes.size()).state != Mp4RecordingState::standard)
        abort();
    if (exam.state == Mp4RecordingState::unusable &&
        (file.bytes.size() != size || (size > 0 && !std::equal(file.bytes.begin(), file.bytes.end(), data))))
        abort();
    return 0;
}
