#include "ui/dialogs/update_check.h"

#include <winhttp.h>

#include <cstring>
#include <iterator>
#include <utility>

#include "core/text_format.h"
#include "core/trace.h"
#include "base/product_name.h"
#include "base/unique_handle.h"
#include "ui/dialogs/product_info.h"
#include "ui/dialogs/update_dialog.h"

#define VORLITH_WIDEN2(x) L##x
#define VORLITH_WIDEN(x) VORLITH_WIDEN2(x)

namespace {

const wchar_t* const program_version = product_version_wide;
constexpr wchar_t link_text[] = L"Check For Updates";
constexpr wchar_t update_failed_text[] = L"Update check failed.";

struct InternetTraits {
    using Type = HINTERNET;
    static HINTERNET invalid() { return nullptr; }
    static void close(HINTERNET h) { WinHttpCloseHandle(h); }
};
using UniqueInternet = Unique<InternetTraits>;

bool fail(wchar_t* error, const wchar_t* text) {
    copy_text(error, update_error_capacity, text);
    return false;
}

void restore_link(HWND dialog) {
    SetDlgItemTextW(dialog, update_link_id, link_text);
    EnableWindow(GetDlgItem(dialog, update_link_id), TRUE);
}

constexpr wchar_t too_long_text[] = L"Update check took too long.";

// The check's overall deadline, besides the per-call timeouts: a server that answers a byte at a time
// within each timeout cannot hold the worker for longer.
struct Deadline {
    ULONGLONG end;
    bool passed() const { return GetTickCount64() >= end; }
    // Each call's timeout: 5 s, or what is left of the deadline when that is less.
    int call_timeout() const {
        const ULONGLONG now = GetTickCount64();
        const ULONGLONG left = now < end ? end - now : 1;
        return static_cast<int>(left < 5000 ? left : 5000);
    }
};

// Reads the whole body, refusing more than update_body_limit bytes.
bool read_body(HINTERNET request, unsigned char (&body)[update_body_limit], size_t& total,
               const Deadline& deadline, wchar_t* error) {
    total = 0;
    for (;;) {
        if (deadline.passed()) return fail(error, too_long_text);
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available)) {
            return fail(error, L"Failed while reading update response.");
        }
        if (available == 0) return true;
        if (total + available > update_body_limit) return fail(error, L"Update response is too large.");
        DWORD read = 0;
        if (!WinHttpReadData(request, body + total, available, &read)) {
            return fail(error, L"Failed while downloading update response.");
        }
        if (read == 0) return true;
        total += read;
    }
}

} // namespace

std::atomic<uint32_t> update_check_running{0};
UniqueThread update_thread;
const wchar_t* update_endpoint = VORLITH_WIDEN(VORLITH_UPDATE_URL);
DWORD update_check_deadline_ms = 20000;

namespace {

// The dialog that receives the running check's completion (null once it was destroyed), and the
// outcome the worker left for it. Written by the user-interface thread (start, completion, dialog
// destruction) and by the worker when it ends, always under the lock: "still there, so leave the
// outcome and post" is one step, so no outcome is left for a dialog that is going away.
SRWLOCK update_target_lock = SRWLOCK_INIT;
HWND update_target = nullptr;
struct Outcome {
    bool left;            // the worker has ended and left its outcome for `dialog`
    HWND dialog;          // the dialog it is for
    UpdateResult* result; // owned here until taken; null when the record could not be allocated
};
Outcome update_outcome{};

void set_update_target(HWND dialog) {
    AcquireSRWLockExclusive(&update_target_lock);
    update_target = dialog;
    ReleaseSRWLockExclusive(&update_target_lock);
}

// The outcome left for `dialog`, taken out of the record; false when there is none.
bool take_outcome(HWND dialog, UpdateResult*& result) {
    AcquireSRWLockExclusive(&update_target_lock);
    const bool found = update_outcome.left && update_outcome.dialog == dialog && dialog != nullptr;
    result = found ? update_outcome.result : nullptr;
    if (found) update_outcome = {};
    ReleaseSRWLockExclusive(&update_target_lock);
    return found;
}

} // namespace

void free_update_result(UpdateResult* result) {
    if (result != nullptr) HeapFree(GetProcessHeap(), 0, result);
}

void begin_update_check(HWND dialog) {
    uint32_t idle = 0;
    if (!update_check_running.compare_exchange_strong(idle, 1)) return;
    SetDlgItemTextW(dialog, update_link_id, L"Checking for updates...");
    EnableWindow(GetDlgItem(dialog, update_link_id), FALSE);
    set_update_target(dialog);
    UniqueThread thread(CreateThread(nullptr, 0, update_check_thread, dialog, 0, nullptr));
    if (thread) {
        update_thread = std::move(thread);
        return;
    }
    trace_call_failed(L"update.thread_failed", L"CreateThread", GetLastError());
    set_update_target(nullptr);
    update_check_running.exchange(0);
    restore_link(dialog);
    MessageBoxW(dialog, L"Failed to start update check.", product_name_wide, MB_ICONERROR);
}

// The worker never touches a window: it fills its own record, leaves it in the program's record for
// the dialog and posts a message that carries nothing. Its end, and nothing else, ends the check, so
// at most one check ever runs (and at most one outcome is ever left).
DWORD WINAPI update_check_thread(void* dialog) noexcept {
    auto* result =
        static_cast<UpdateResult*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(UpdateResult)));
    if (result != nullptr) check_for_update(result);
    AcquireSRWLockExclusive(&update_target_lock);
    const bool left = update_target == static_cast<HWND>(dialog) && !update_outcome.left &&
                      PostMessageW(update_target, WM_UPDATE_CHECK_DONE, 0, 0);
    if (left) update_outcome = {true, update_target, result};
    ReleaseSRWLockExclusive(&update_target_lock);
    if (!left) free_update_result(result); // the settings dialog is gone: nobody else frees it
    update_check_running.exchange(0);
    return 0;
}

void check_for_update(UpdateResult* result) {
    std::memset(result, 0, sizeof *result);
    wchar_t text[update_text_capacity];
    if (!fetch_update_text(update_endpoint, text, result->error)) return;
    if (!parse_update_text(text, result)) {
        if (result->error[0] == 0)
            copy_text(result->error, update_error_capacity, L"Update metadata format is invalid.");
        return;
    }
    result->ok = 1;
    result->newer = is_newer_version(result->version, program_version) ? 1 : 0;
}

bool decode_update_body(const unsigned char* bytes, size_t size, wchar_t* text, wchar_t* error) {
    text[0] = 0;
    if (size == 0) return fail(error, L"Update response was empty.");
    const BodyDecode utf8 = decode_utf8_body(bytes, size, text, update_text_capacity);
    if (utf8 == BodyDecode::ok) return true;
    if (utf8 == BodyDecode::too_long) return fail(error, L"Update response encoding is invalid.");
    // Not UTF-8: a legacy file saved in the server owner's code page.
    const char* source = reinterpret_cast<const char*>(bytes);
    const int length = static_cast<int>(size);
    const int needed = MultiByteToWideChar(CP_ACP, 0, source, length, nullptr, 0);
    if (needed <= 0 || needed >= static_cast<int>(update_text_capacity)) {
        return fail(error, L"Update response encoding is invalid.");
    }
    const int written =
        MultiByteToWideChar(CP_ACP, 0, source, length, text, static_cast<int>(update_text_capacity));
    if (written <= 0 || written >= static_cast<int>(update_text_capacity)) {
        text[0] = 0;
        return fail(error, L"Failed to decode update response.");
    }
    text[written] = 0;
    return true;
}

bool fetch_update_text(const wchar_t* url, wchar_t* text, wchar_t* error) {
    text[0] = 0;
    error[0] = 0;
    wchar_t host[256] = {};
    wchar_t path[1024] = {};
    wchar_t extra[256] = {};
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = static_cast<DWORD>(std::size(extra));
    if (url == nullptr || !WinHttpCrackUrl(url, 0, 0, &parts))
        return fail(error, L"Failed to parse update URL.");
    if (parts.nScheme != INTERNET_SCHEME_HTTPS) return fail(error, L"Update URL must use HTTPS.");

    wchar_t request_path[1280];
    if (format_text(request_path, std::size(request_path), L"%ls%ls", path[0] != 0 ? path : L"/", extra) <
        0) {
        return fail(error, L"Failed to parse update URL.");
    }

    const Deadline deadline{GetTickCount64() + update_check_deadline_ms};
    wchar_t user_agent[96];
    format_text(user_agent, std::size(user_agent), L"" VORLITH_PRODUCT_NAME "/%ls", program_version);
    UniqueInternet session(WinHttpOpen(user_agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(error, L"Failed to initialize update check session.");
    // TLS 1.2 or newer only; a system that does not know TLS 1.3 takes TLS 1.2 alone.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
        protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
        if (!WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols))
            return fail(error, L"Failed to initialize update check session.");
    }
    const int timeout = deadline.call_timeout(); // resolve, connect, send, receive (ms)
    (void)WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);

    UniqueInternet connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
    if (!connection) return fail(error, L"Failed to connect to update server.");

    UniqueInternet request(WinHttpOpenRequest(connection.get(), L"GET", request_path, nullptr,
                                              WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                              WINHTTP_FLAG_SECURE));
    if (!request) return fail(error, L"Failed to open update request.");
    // Never follow a redirect from HTTPS to plain HTTP (the system default too; said here explicitly).
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
    (void)WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);

    if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return fail(error, deadline.passed() ? too_long_text : L"Failed to fetch update information.");
    }

    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
        return fail(error, L"Failed to read update server response.");
    }
    if (status != 200) {
        format_text(error, update_error_capacity, L"Update server returned HTTP %u.",
                    static_cast<unsigned>(status));
        return false;
    }

    static_assert(update_body_limit == 8192);
    unsigned char body[update_body_limit];
    size_t total = 0;
    if (!read_body(request.get(), body, total, deadline, error)) return false;
    return decode_update_body(body, total, text, error);
}

bool finish_update_check(HWND dialog) {
    UpdateResult* result = nullptr;
    if (!take_outcome(dialog, result)) return false; // not the end of this dialog's check
    restore_link(dialog); // the worker has ended the check (or is about to, right after its post)
    update_thread.reset();
    if (result == nullptr) {
        MessageBoxW(dialog, update_failed_text, product_name_wide, MB_ICONERROR);
        return true;
    }
    if (!result->ok) {
        MessageBoxW(dialog, result->error[0] != 0 ? result->error : update_failed_text, product_name_wide,
                    MB_ICONWARNING);
    } else if (result->newer) {
        show_update_dialog(dialog, result);
    } else {
        wchar_t message[320];
        format_text(message, std::size(message),
                    L"" VORLITH_PRODUCT_NAME " %ls is up to date.\nLatest available version: %ls",
                    program_version, result->version);
        MessageBoxW(dialog, message, product_name_wide, MB_ICONINFORMATION);
    }
    free_update_result(result);
    return true;
}

void update_check_dialog_destroyed(HWND dialog) {
    // From now on the worker frees its record itself; an outcome already left for this dialog goes
    // with it (its message, posted to a window that is gone, is discarded).
    AcquireSRWLockExclusive(&update_target_lock);
    if (update_target == dialog) update_target = nullptr;
    ReleaseSRWLockExclusive(&update_target_lock);
    UpdateResult* result = nullptr;
    if (take_outcome(dialog, result)) free_update_result(result);
    update_thread.reset(); // the worker goes on to its end, which clears the running flag
}
