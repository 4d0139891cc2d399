// The portable text and time code stands in for system calls; these compare it with the system on
// many generated inputs.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "output/manifest.h"
#include "base/utf8.h"

namespace {

// Advances a 64-bit linear congruential state in place, using a multiply and add that wrap modulo
// 2^64, and returns the state without its 11 low bits, which vary least in such a generator.
uint64_t next_random(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
}

TEST(PlatformMatch, Utf8ConversionMatchesTheSystem) {
    uint64_t state = 12345;
    // Picks code units from the one-, two- and three-byte UTF-8 ranges and from the high and low
    // surrogate ranges, so random strings hold valid pairs as well as lone surrogates, and both
    // kinds are compared with the system.
    const uint32_t ranges[][2] = {{0x01, 0x7F},     {0x80, 0x7FF},    {0x800, 0xD7FF},
                                  {0xD800, 0xDBFF}, {0xDC00, 0xDFFF}, {0xE000, 0xFFFF}};
    for (int round = 0; round < 3000; ++round) {
        std::wstring text;
        // Lengths run from 0 to 11. Because the length -1 is passed below, the system's count
        // includes the terminating null, and wide_to_utf8 must return the same count.
        const int length = static_cast<int>(next_random(state) % 12);
        for (int i = 0; i < length; ++i) {
            const auto& r = ranges[next_random(state) % 6];
            text.push_back(static_cast<wchar_t>(r[0] + next_random(state) % (r[1] - r[0] + 1)));
        }
        // 64 bytes hold the largest case: 11 units of at most 3 bytes each, plus the null.
        char system[64], ours[64];
        const int want =
            WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, system, sizeof system, nullptr, nullptr);
        const size_t got = wide_to_utf8(text.c_str(), ours, sizeof ours);
        ASSERT_EQ(got, static_cast<size_t>(want)) << "round " << round;
        EXPECT_EQ(std::string(ours, got), std::string(system, want)) << "round " << round;
    }
}

TEST(PlatformMatch, UtcTimestampMatchesFileTimeToSystemTime) {
    uint64_t state = 777;
    for (int round = 0; round < 20000; ++round) {
        // Keeps the value below 2^63, the range that FileTimeToSystemTime must accept for the
        // ASSERT_TRUE to hold.
        uint64_t filetime = next_random(state) % 0x7FFFFFFFFFFFFFFFull;
        if (round % 2) filetime %= 200000000000000000ull; // mostly the years 1601 to 2234
        FILETIME ft{static_cast<DWORD>(filetime), static_cast<DWORD>(filetime >> 32)};
        SYSTEMTIME st;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &st)) << filetime;
        wchar_t want[64];
        // FILETIME counts 100 ns units, so dividing by 10000 gives milliseconds and the remainder
        // after 1000 is the millisecond field. For example, 12345678 gives 1234 ms, which prints
        // as 234.
        swprintf(want, 64, L"%04u-%02u-%02uT%02u:%02u:%02u.%03lluZ", st.wYear, st.wMonth, st.wDay, st.wHour,
                 st.wMinute, st.wSecond, static_cast<unsigned long long>(filetime / 10000 % 1000));
        wchar_t got[utc_timestamp_capacity];
        format_utc_timestamp(filetime, got);
        ASSERT_STREQ(got, want) << filetime;
    }
}

} // namespace
