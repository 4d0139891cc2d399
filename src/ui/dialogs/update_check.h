#pragma once
// The update check: one HTTPS GET of the project's latest.txt on a worker thread, reported to the
// settings dialog with WM_UPDATE_CHECK_DONE. Everything visible happens on the user-interface thread.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "ui/dialogs/update_parse.h"
#include "base/unique_handle.h"

// Posted to the dialog given to begin_update_check when its check has ended, with wParam and lParam 0.
// Any process can post this message to the dialog, so it carries nothing the program trusts: the
// receiver calls finish_update_check, which finds the outcome in the program's own record.
inline constexpr UINT WM_UPDATE_CHECK_DONE = WM_APP + 41;

inline constexpr int update_link_id = 1056; // the settings dialog's "Check For Updates" link

// 1 while a check runs. Set by begin_update_check (compare-and-swap, UI thread); cleared only by the
// worker thread as its last step, so closing the dialog never lets a second check start beside it.
extern std::atomic<uint32_t> update_check_running;
// The last worker's thread handle; UI thread only. Closed by the next check, the completion or the
// dialog's destruction.
extern UniqueThread update_thread;

// The address fetched: the build-time endpoint (VORLITH_UPDATE_URL). Tests point it at a local server
// before starting a check; nothing a user controls changes it, and only https:// is ever fetched.
extern const wchar_t* update_endpoint;

// The whole check's deadline in milliseconds (20 s), besides each call's 5-s timeout. Tests shorten it.
extern DWORD update_check_deadline_ms;

// The link was clicked: starts the worker unless a check already runs (UI thread).
void begin_update_check(HWND dialog);
DWORD WINAPI update_check_thread(void* dialog) noexcept;

// Fetches, parses and compares with the program's own version; fills *result (worker thread). Only
// TLS 1.2 or newer is accepted; the whole fetch ends with "Update check took too long." after
// update_check_deadline_ms.
void check_for_update(UpdateResult* result);

// The HTTPS request for `url`: the decoded body in text (update_text_capacity units) or the reason in
// error (update_error_capacity units). Refuses any address that is not https://.
bool fetch_update_text(const wchar_t* url, wchar_t* text, wchar_t* error);

// Body bytes to text: strict UTF-8, else the system's ANSI code page. False with the reason in error.
bool decode_update_body(const unsigned char* bytes, size_t size, wchar_t* text, wchar_t* error);

// The WM_UPDATE_CHECK_DONE handler: when the check begun for `dialog` has left its outcome in the
// program's record, takes it, restores the link, shows the outcome (message box or the "Update
// Available" dialog, owned by `dialog`) and frees it; true then. Any other such message (another
// process's, or one after the outcome was taken) does nothing and gives false.
bool finish_update_check(HWND dialog);

// The settings dialog's WM_DESTROY (on its thread): a worker still running frees its record itself
// from now on, and an outcome left for `dialog` and not yet taken is freed; a remaining thread handle
// is closed. The running flag stays with the worker.
void update_check_dialog_destroyed(HWND dialog);

void free_update_result(UpdateResult* result);
