#pragma once
// The opt-in run-trace log, user notices and the text helpers that go with them.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "app/trace_format.h"

// Appends "<counter> <text>\r\n" to "vorlith-runtrace.txt" beside the executable and to the current
// recording's stop-trace sidecar. Does nothing unless WriteDiagnostics is set; failures are silent.
// Callable from any thread: appends are serialised by a lock held only around the file writes.
void trace_event(const wchar_t* text);
void trace_eventf(const wchar_t* format, ...);
// Sets the current recording's stop-trace sidecar to `final_path` followed by ".stoptrace.txt"
// (cut to the path capacity), or clears it when `final_path` is null or empty. Takes the trace lock,
// because trace_event reads the path on any thread.
void set_stoptrace_path(const wchar_t* final_path);

// Appends one trace line to `path` (rotating it above 4 MiB). Exposed for the tests.
void append_trace_line(const wchar_t* path, const wchar_t* text);
// "vorlith-runtrace.txt" in the executable's folder; false when the path cannot be formed.
bool trace_log_path(wchar_t (&path)[MAX_PATH]);

// Normal mode: a message box with no owner; returns its result. Command-line mode: the line
// "caption: text" (see console_line, standard output), the trace event "cli.message caption=...",
// and IDOK.
int show_notice(const wchar_t* text, const wchar_t* caption, UINT type);

// Where a command-line text goes: when the standard handle is redirected to a file or a pipe, there
// (as UTF-8), so that scripts capture it; otherwise to the attached console ("CONOUT$"); never both,
// so nothing is printed twice. Nothing happens when there is neither. `text` carries its own CR LF.
enum class ConsoleStream { output, error };
void console_line(ConsoleStream stream, const wchar_t* text);

// "Vorlith: warning: <text>" on the standard error stream (or the console).
void console_warning(const wchar_t* text);

// "<code> (<system text>)", or "<code> (Unknown system error)".
void system_error_text(DWORD code, wchar_t* buffer, size_t capacity);

// Milliseconds recorded so far, pauses excluded (0 when no recording is active).
uint64_t recording_elapsed_ms();
