// Finishing a recording of ten hours' worth of samples (30 fps video, 48 kHz AAC), natively, on a
// real file: the time mp4_writer_finish takes at the stop and the process's peak memory; and the same
// file, left fragmented as by a crash, recovered at the next start. Samples carry 8 bytes each: the
// figures are about the index, which is what the stop costs (no media data moves).
//   finish_benchmark finish|recover DIR    prints "name value unit"
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "container/mp4_recover.h"
#include "container/mp4_writer.h"

namespace {

struct PosixFile {
    int fd;
    bool sync = false; // flushes reach the disk only while finishing (the recording's own are not measured)
};

bool write_at(void* c, uint64_t o, const uint8_t* d, size_t n) {
    return pwrite(static_cast<PosixFile*>(c)->fd, d, n, static_cast<off_t>(o)) == static_cast<ssize_t>(n);
}
bool read_at(void* c, uint64_t o, uint8_t* out, size_t n) {
    return pread(static_cast<PosixFile*>(c)->fd, out, n, static_cast<off_t>(o)) == static_cast<ssize_t>(n);
}
bool flush(void* c) {
    PosixFile& f = *static_cast<PosixFile*>(c);
    return !f.sync || fdatasync(f.fd) == 0;
}
bool truncate_to(void* c, uint64_t n) {
    return ftruncate(static_cast<PosixFile*>(c)->fd, static_cast<off_t>(n)) == 0;
}

long peak_kib() {
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (f && fgets(line, sizeof line, f))
        if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
    if (f) fclose(f);
    return kib;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

bool record_ten_hours(Mp4Writer& w) {
    ContainerTrackInfo v{};
    v.codec = ContainerCodec::h264;
    v.width = 1920;
    v.height = 1080;
    v.config = {1, 0x64, 0, 0x28, 0xFF, 0xE0, 0};
    ContainerTrackInfo a{};
    a.codec = ContainerCodec::aac;
    a.sample_rate = 48000;
    a.channels = 2;
    a.bits_per_sample = 16;
    a.config = {0x11, 0x90};
    const int video = mp4_writer_add_track(w, v), audio = mp4_writer_add_track(w, a);
    const uint8_t bytes[8] = {};
    const int64_t frames = 10ll * 3600 * 30;
    int64_t block = 0;
    // B-frames as an encoder gives them (decoding order I P B B), so the index has composition offsets.
    const int order[3] = {2, 0, 1};
    for (int64_t f = 0; f < frames; ++f) {
        const int64_t shown = f == 0 ? 0 : ((f - 1) / 3) * 3 + 1 + order[(f - 1) % 3];
        const int64_t t = shown * 10000000 / 30;
        for (; block * 1024 * 10000000 / 48000 <= f * 10000000 / 30; ++block)
            if (!mp4_writer_write_sample(w, audio, {bytes, 8, block * 1024 * 10000000 / 48000, 213333, true}))
                return false;
        if (!mp4_writer_write_sample(w, video, {bytes, 8, t, 333333, f % 120 == 0})) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: finish_benchmark finish|recover DIR\n");
        return 2;
    }
    const std::string mode = argv[1], path = std::string(argv[2]) + "/finish_benchmark.mp4";
    PosixFile file{open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)};
    if (file.fd < 0) return 1;
    const ContainerFile container{&file, write_at, read_at, flush, truncate_to};
    {
        auto w = mp4_writer_create(container);
        if (!record_ten_hours(*w)) return 1;
        if (mode == "finish") {
            file.sync = true;
            const auto start = std::chrono::steady_clock::now();
            if (!mp4_writer_finish(*w)) return 1;
            const Mp4WriterStats stats = mp4_writer_stats(*w);
            printf("container.finish_10h %.0f ms (%llu video and %llu audio samples, %llu fragments, %.1f "
                   "MiB)\n",
                   ms_since(start), static_cast<unsigned long long>(stats.samples[0]),
                   static_cast<unsigned long long>(stats.samples[1]),
                   static_cast<unsigned long long>(stats.fragments), stats.bytes / 1048576.0);
            printf("container.finish_10h_peak_memory %.1f MiB\n", peak_kib() / 1024.0);
        } else {
            mp4_writer_flush_fragment(*w); // then the program ends without a stop
        }
    }
    if (mode == "recover") {
        const long before = peak_kib();
        file.sync = true;
        const off_t size = lseek(file.fd, 0, SEEK_END);
        const auto start = std::chrono::steady_clock::now();
        const Mp4RecoverResult got = mp4_recover_recording(container, static_cast<uint64_t>(size));
        if (!got.ok) return 1;
        printf("container.recover_10h %.0f ms\n", ms_since(start));
        printf("container.recover_10h_peak_memory %.1f MiB (recording before it: %.1f MiB)\n",
               peak_kib() / 1024.0, before / 1024.0);
    }
    close(file.fd);
    unlink(path.c_str());
    return 0;
}
