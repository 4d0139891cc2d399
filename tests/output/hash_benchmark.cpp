// Hashing speed of hash_file_sha256: hash_benchmark.exe <file> [runs] prints the best throughput of
// the runs in MiB/s. Not a test; scripts/hash-benchmark.sh runs it under Wine on a 256 MiB file next to
// sha256sum and prints the ratio.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "output/file_hash.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        fwprintf(stderr, L"usage: hash_benchmark <file> [runs]\n");
        return 2;
    }
    const int runs = argc > 2 ? _wtoi(argv[2]) : 3;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(argv[1], GetFileExInfoStandard, &data)) return 2;
    const double mib =
        (static_cast<double>(data.nFileSizeHigh) * 4294967296.0 + data.nFileSizeLow) / 1048576.0;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double best = 0;
    char hex[65];
    for (int i = 0; i < runs; ++i) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        if (!hash_file_sha256(argv[1], hex)) return 1;
        QueryPerformanceCounter(&end);
        const double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
        const double rate = mib / seconds;
        if (rate > best) best = rate;
        printf("run %d: %.3f s, %.1f MiB/s\n", i + 1, seconds, rate);
    }
    printf("sha256 %s\nbest %.1f MiB/s\n", hex, best);
    return 0;
}
