#pragma once
// The one 64-bit multiply-divide of the program (clock ticks to milliseconds or 100-ns units).
// Portable: no Windows header.
#include <cstdint>

// a * b / c with a 128-bit intermediate, rounded toward zero; 0 when c is 0; held to the 64-bit range.
int64_t mul_div_i64(int64_t a, int64_t b, int64_t c);
