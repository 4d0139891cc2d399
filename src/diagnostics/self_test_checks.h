#pragma once
// Small helpers the self-test's GPU and encoder groups share: the status an HRESULT stands for and
// appending a formatted line.
#include <windows.h>

#include "diagnostics/self_test.h"

// `missing` for the results that say the platform lacks something (a DLL, an entry point, a class, an
// interface or a capability: 0x8007007E, 0x8007007F, 0x80004001, 0x80004002, 0x80040154, 0x887A0004,
// 0xC00D36D5 MF_E_NOT_FOUND, 0xC00D5212 MF_E_TOPO_CODEC_NOT_FOUND), `failed` for every other failure,
// `ok` for a success.
CheckStatus self_test_status_of(HRESULT hr);

// Appends one line; the detail is formatted like swprintf (cut at 1023 characters).
void self_test_add(SelfTest& run, CheckStatus status, const wchar_t* check, bool needed,
                   const wchar_t* format, ...);
