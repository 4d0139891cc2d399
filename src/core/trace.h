#pragma once
// The opt-in run-trace log, user notices and the text helpers that go with them.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/trace_format.h"

// Appends "<counter> <text>\r\n" to "vorlith-runtrace.txt" beside the executable and to the current
// recording's stop-trace sidecar. Does nothing unless WriteDiagnostics is set; failures are silent.
// Callable from any thread: appends are serialised by a lock held only around the file writes.
// A "--report" run keeps its run-trace lines in memory until release_held_trace_lines, so that it
// writes nothing to the log before its report has read it.
void trace_event(const wchar_t* text);
void trace_eventf(const wchar_t* format, ...);
// Sets the current recording's stop-trace sidecar to `final_path` followed by ".stoptrace.txt", or
// clears it when `final_path` is null or empty. Takes the trace lock, because trace_event reads the path
// on any thread. Any length Windows takes works; false (and no sidecar) beyond that: a cut path would
// name another file.
bool set_stoptrace_path(const wchar_t* final_path);

// The report has read the run-trace: the lines a "--report" run held are appended (with their own
// counters), and later lines go to the log at once. Any thread; once is enough.
void release_held_trace_lines();

// A failed platform call, as "<event> call=<call> error=<code>" (a Win32 error, decimal) or
// "<event> call=<call> hr=0x<8 hex digits>" (an HRESULT). The code is taken before anything else
// can change it.
void trace_call_failed(const wchar_t* event, const wchar_t* call, unsigned long error);
void trace_call_failed_hr(const wchar_t* event, const wchar_t* call, long hr);

// Appends one trace line to `path` (rotating it above 4 MiB), only to a plain file (a link or a file
// with several names at `path` is refused: open_or_create_plain_file). Exposed for the tests.
void append_trace_line(const wchar_t* path, const wchar_t* text);
// "vorlith-runtrace.txt" in the executable's folder, however long; false when the path cannot be formed.
bool trace_log_path(std::wstring& path);

// Normal mode: a message box with no owner; returns its result. Command-line mode: the line
// "caption: text" (see console_line, standard output), the trace event "cli.message caption=...",
// and IDOK.
int show_notice(const wchar_t* text, const wchar_t* caption, UINT type);

// While one lives, show_notice on its thread neither shows nor prints: it keeps the text (texts joined
// by a space) and returns IDOK. The self-test wraps the encoder set-up in one, so the set-up's failure
// becomes the detail of its line. Captures nest; the innermost one takes the text.
class NoticeCapture {
  public:
    NoticeCapture();
    ~NoticeCapture();
    NoticeCapture(const NoticeCapture&) = delete;
    NoticeCapture& operator=(const NoticeCapture&) = delete;
    const std::wstring& text() const { return text_; }

  private:
    friend int show_notice(const wchar_t* text, const wchar_t* caption, UINT type);
    std::wstring text_;
    NoticeCapture* outer_;
};

// Where a command-line text goes: when the standard handle is redirected to a file or a pipe, there
// (as UTF-8), so that scripts capture it; otherwise to the attached console ("CONOUT$"); never both,
// so nothing is printed twice. Nothing happens when there is neither. `text` carries its own CR LF.
enum class ConsoleStream { output, error };
void console_line(ConsoleStream stream, const wchar_t* text);

// True when a standard handle leads anywhere but a console: a file, a pipe, or a character device
// that is no console (NUL). Such output is written with WriteFile and never reaches the screen.
bool output_is_redirected(HANDLE handle);

// "Vorlith: warning: <text>" on the standard error stream (or the console).
void console_warning(const wchar_t* text);

// "<code> (<system text>)", or "<code> (Unknown system error)".
void system_error_text(DWORD code, wchar_t* buffer, size_t capacity);

// Milliseconds recorded so far, pauses excluded (0 when no recording is active).
uint64_t recording_elapsed_ms();
