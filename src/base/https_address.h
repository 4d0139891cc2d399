#pragma once
// The one test for web addresses the program may hand to the shell. Portable: no Windows header.

// True when `url` begins with "https://" (any letter case). Anything else (http, file, a path, an
// empty text) could make the shell start a program or open a file, so it is never opened.
bool starts_with_https(const wchar_t* url);
