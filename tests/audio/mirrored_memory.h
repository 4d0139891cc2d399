#pragma once
// Test memory for rings: `size` bytes mapped twice in a row, like the capture rings, so a packet that
// runs past the end of the first view lands at the start of the same memory.
#include <cstddef>
#include <cstdint>

class MirroredMemory {
  public:
    explicit MirroredMemory(size_t size);
    ~MirroredMemory();
    MirroredMemory(const MirroredMemory&) = delete;
    MirroredMemory& operator=(const MirroredMemory&) = delete;
    uint8_t* data() const { return data_; } // null when the mapping failed
    size_t size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_;
};
