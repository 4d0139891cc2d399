#pragma once
// Our MP4 writer's file (ContainerFile) over a Win32 file handle: positioned reads and writes,
// FlushFileBuffers and SetEndOfFile. The media sink writes recordings through it and start-up recovery
// finishes them through it. Failed calls are traced with their name and code.
#include <windows.h>

#include "container/container_types.h"

// The handle stays the caller's and must outlive every use of the returned table; it needs
// GENERIC_READ | GENERIC_WRITE for the writer and the recovery.
ContainerFile container_file_for_handle(HANDLE* handle);
