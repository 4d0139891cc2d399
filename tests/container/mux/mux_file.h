#pragma once
// Files for the developer tool: a ContainerFile over a POSIX file, and one that loses power at a
// byte: nothing at or past `limit` reaches the file, a write crossing it is cut there, and from then
// on nothing at all is written (the program is gone). Native only.
#include <cstdint>
#include <string>

#include "container/container_types.h"

struct PosixFile {
    int fd = -1;
    ~PosixFile();
    // Creates or truncates `path` (write) or opens it for reading and writing (update).
    bool open(const std::string& path, bool create);
    uint64_t size() const;
    ContainerFile file();
};

struct PowerCutFile {
    ContainerFile inner;
    uint64_t limit;
    bool cut = false;
    ContainerFile file();
};
