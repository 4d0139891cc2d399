#include "core/trace.h"

#include <cwchar>
#include <memory>
#include <new>
#include <vector>

#include "core/app.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "base/product_name.h"
#include "base/long_path.h"
#include "base/safe_file.h"
#include "base/unique_handle.h"
#include "base/utf8.h"
#include "core/recording.h"

namespace {

// Serialises appends from the user-interface, audio, tick, encoder and frame threads so that lines
// never interleave or land at the same end position. Held only around the file operations.
SRWLOCK trace_lock = SRWLOCK_INIT;

// A "--report" run's run-trace lines (counter and text) wait here until the report has read the log
// (release_held_trace_lines): written first, a line could rotate the log and leave the history the
// report is made for out of it. Guarded by trace_lock (any thread may trace).
struct HeldLine {
    uint64_t counter;
    std::wstring text;
};
std::vector<HeldLine> held_lines;
bool held_released = false;

// `path` is already in the form for the file functions.
void rotate_if_large(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) return;
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (!trace_needs_rotation(size)) return;
    const std::wstring old_path = file_api_path(path + L".old");
    if (!path_fits_windows(old_path)) return; // the longer name is past what Windows takes
    MoveFileExW(path.c_str(), old_path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace

bool trace_log_path(std::wstring& path) {
    path.clear();
    std::wstring exe;
    if (!module_file_path(exe)) return false;
    const std::wstring folder = parent_folder(exe);
    if (folder.empty()) return false;
    std::wstring log = join_path(folder, L"vorlith-runtrace.txt");
    if (!path_fits_windows(log + L".old")) return false; // both names must be usable
    path = std::move(log);
    return true;
}

namespace {

void append_trace_line_at(const wchar_t* trace_path, uint64_t counter, const wchar_t* text) {
    const std::wstring path = file_api_path(trace_path);
    rotate_if_large(path);
    // Append access only: every write lands whole at the end of the file even while another process
    // (a command-line run beside the tray) appends to it too. Written through, so no flush follows.
    // Only a plain file of its own: a link planted at the name is refused, never appended through.
    UniqueFile file = open_or_create_plain_file(path, FILE_APPEND_DATA,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                FILE_FLAG_WRITE_THROUGH | FILE_ATTRIBUTE_NORMAL);
    if (!file) return;
    wchar_t line[trace_line_capacity];
    compose_trace_line(counter, text, line);
    char utf8[trace_utf8_capacity];
    const size_t bytes = wide_to_utf8(line, utf8, sizeof utf8);
    if (bytes <= 1) return; // a line whose UTF-8 form does not fit is dropped
    DWORD written = 0;
    WriteFile(file.get(), utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
}

} // namespace

void append_trace_line(const wchar_t* trace_path, const wchar_t* text) {
    append_trace_line_at(trace_path, static_cast<uint64_t>(performance_counter()), text);
}

void trace_event(const wchar_t* text) {
    if (!settings.WriteDiagnostics) return;
    std::wstring log_path;
    const bool have_log = trace_log_path(log_path);
    const uint64_t counter = static_cast<uint64_t>(performance_counter());
    AcquireSRWLockExclusive(&trace_lock);
    if (have_log && command_line.report && !held_released)
        held_lines.push_back({counter, text});
    else if (have_log)
        append_trace_line_at(log_path.c_str(), counter, text);
    if (!recording.stoptrace_path.empty()) append_trace_line(recording.stoptrace_path.c_str(), text);
    ReleaseSRWLockExclusive(&trace_lock);
}

void release_held_trace_lines() {
    std::wstring log_path;
    const bool have_log = trace_log_path(log_path);
    AcquireSRWLockExclusive(&trace_lock);
    held_released = true;
    if (have_log)
        for (const HeldLine& held : held_lines)
            append_trace_line_at(log_path.c_str(), held.counter, held.text.c_str());
    held_lines.clear();
    ReleaseSRWLockExclusive(&trace_lock);
}

bool set_stoptrace_path(const wchar_t* final_path) {
    // Formed before the lock is taken, so that no allocation happens under it.
    std::wstring sidecar;
    bool fits = true;
    if (final_path != nullptr && final_path[0] != L'\0') {
        sidecar = std::wstring(final_path) + L".stoptrace.txt";
        fits = path_fits_windows(sidecar);
        if (!fits) sidecar.clear(); // past what Windows takes: no sidecar rather than another file
    }
    AcquireSRWLockExclusive(&trace_lock);
    recording.stoptrace_path.swap(sidecar);
    ReleaseSRWLockExclusive(&trace_lock);
    return fits;
}

void trace_call_failed(const wchar_t* event, const wchar_t* call, unsigned long error) {
    trace_eventf(L"%ls call=%ls error=%lu", event, call, error);
}

void trace_call_failed_hr(const wchar_t* event, const wchar_t* call, long hr) {
    trace_eventf(L"%ls call=%ls hr=0x%08lX", event, call, static_cast<unsigned long>(hr));
}

void trace_eventf(const wchar_t* format, ...) {
    if (!settings.WriteDiagnostics) return;
    wchar_t text[512];
    va_list args;
    va_start(args, format);
    format_text_v(text, 512, format, args);
    va_end(args);
    trace_event(text);
}

namespace {

// Writes to the console opened as "CONOUT$"; nothing when there is no console.
void write_conout(const wchar_t* text) {
    UniqueFile console(CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr));
    if (!console) return;
    DWORD written = 0;
    WriteConsoleW(console.get(), text, static_cast<DWORD>(wcslen(text)), &written, nullptr);
}

} // namespace

bool output_is_redirected(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) return true;
    // A character device is the console only when it has a console mode; NUL has none.
    DWORD mode = 0;
    return type == FILE_TYPE_CHAR && !GetConsoleMode(handle, &mode);
}

namespace {

void write_utf8(HANDLE handle, const wchar_t* text) {
    // Each UTF-16 unit becomes at most three bytes (a surrogate pair four, for two units).
    const size_t capacity = wcslen(text) * 3 + 1;
    if (capacity <= 1) return;
    std::unique_ptr<char[]> utf8(new (std::nothrow) char[capacity]);
    if (!utf8) return;
    const size_t bytes = wide_to_utf8(text, utf8.get(), capacity);
    DWORD written = 0;
    if (bytes > 1) WriteFile(handle, utf8.get(), static_cast<DWORD>(bytes - 1), &written, nullptr);
}

} // namespace

void console_line(ConsoleStream stream, const wchar_t* text) {
    const HANDLE handle = GetStdHandle(stream == ConsoleStream::error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (output_is_redirected(handle))
        write_utf8(handle, text);
    else
        write_conout(text);
}

namespace {
thread_local NoticeCapture* active_capture = nullptr;
}

NoticeCapture::NoticeCapture() : outer_(active_capture) {
    active_capture = this;
}
NoticeCapture::~NoticeCapture() {
    active_capture = outer_;
}

int show_notice(const wchar_t* text, const wchar_t* caption, UINT type) {
    if (active_capture != nullptr) {
        std::wstring& kept = active_capture->text_;
        kept += (kept.empty() ? L"" : L" ") + std::wstring(text);
        return IDOK;
    }
    if (!cli_mode) return MessageBoxW(nullptr, text, caption, type);
    wchar_t line[2048];
    format_text(line, 2048, L"%ls: %ls", caption, text);
    // The line and its CR LF go out in one write, so a reader of a pipe never sees half a line.
    wchar_t with_newline[2050];
    format_text(with_newline, 2050, L"%ls\r\n", line);
    console_line(ConsoleStream::output, with_newline);
    trace_eventf(L"cli.message caption=%ls", caption);
    return IDOK;
}

void console_warning(const wchar_t* text) {
    wchar_t line[1200];
    format_text(line, 1200, L"" VORLITH_PRODUCT_NAME ": warning: %ls\r\n", text);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE) {
        write_conout(line);
        return;
    }
    DWORD written = 0;
    if (!output_is_redirected(error)) {
        WriteConsoleW(error, line, static_cast<DWORD>(wcslen(line)), &written, nullptr);
        return;
    }
    char utf8[4096];
    const size_t bytes = wide_to_utf8(line, utf8, sizeof utf8);
    if (bytes > 1) WriteFile(error, utf8, static_cast<DWORD>(bytes - 1), &written, nullptr);
}

void system_error_text(DWORD code, wchar_t* buffer, size_t capacity) {
    wchar_t message[256];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             message, 256, nullptr);
    while (n > 0 && (message[n - 1] == L'\r' || message[n - 1] == L'\n'))
        message[--n] = L'\0';
    format_text(buffer, capacity, L"%u (%ls)", static_cast<unsigned>(code),
                n > 0 ? message : L"Unknown system error");
}

uint64_t recording_elapsed_ms() {
    ElapsedInput in{};
    in.active = recording.active;
    in.paused = recording.paused;
    in.now = performance_counter();
    in.start_counter = recording.start_counter;
    in.pause_started = recording.pause_started;
    in.paused_ticks = recording.paused_ticks;
    in.frequency = qpc_frequency;
    return elapsed_recording_ms(in);
}
