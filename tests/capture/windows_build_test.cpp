// The build rule for per-application audio capture, natively.
#include <gtest/gtest.h>

#include "base/windows_version.h"

namespace {

TEST(WindowsBuild19041, FromVersion2004On) {
    struct Case {
        uint32_t major, build;
        bool want;
    };
    // Major 10 passes from build 19041 on, major 11 passes even at build 0, and major 6 fails even
    // at build 30000.
    const Case cases[] = {{10, 19040, false}, {10, 19041, true}, {10, 18362, false},
                          {10, 22631, true},  {11, 0, true},     {6, 30000, false}};
    // The streamed major.build names the case that failed.
    for (const Case& c : cases)
        EXPECT_EQ(windows_build_19041_or_newer(c.major, c.build), c.want) << c.major << "." << c.build;
}

} // namespace
