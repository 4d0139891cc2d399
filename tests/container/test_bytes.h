#pragma once
// Byte strings for the codec and sample tests: pieces joined in order. Portable.
#include <initializer_list>

#include "container/container_types.h"

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
