#pragma once
// The self-test's GPU and encoder groups append their lines through this (the status of a failed call's
// code is status_for_hresult, self_test_rules.h).
#include <windows.h>

#include "diagnostics/self_test.h"

// Appends one line; the detail is formatted like swprintf (cut at 1023 characters).
void self_test_add(SelfTest& run, CheckStatus status, const wchar_t* check, bool needed,
                   const wchar_t* format, ...);
