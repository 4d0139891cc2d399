#pragma once
// Writing a small file in one piece: the bytes go to "<final>.tmp", are flushed, and the temporary
// file is moved over the final name, so the final file is either complete or absent (an older file of
// the same name stays until the move replaces it). The temporary file is created new
// (create_new_plain_file): a stale one is replaced, a link at its name refuses the write.
#include <cstddef>

// Takes a path of any length Windows takes. False when the temporary name is longer than that, or on
// any create, write, flush or move failure; no temporary file is left behind then.
bool write_file_atomic(const wchar_t* final_path, const void* bytes, size_t length);
