/*
 * Multiplies in 128 bits so only the quotient, not a*b, must fit 64 bits.
 */
#include "base/mul_div.h"

int64_t mul_div_i64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return 0;
    const __int128 q = static_cast<__int128>(a) * b / c;
    if (q > INT64_MAX) return INT64_MAX;
    if (q < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(q);
}
