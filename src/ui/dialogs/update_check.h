#pragma once
// The update check: one HTTPS GET of the project's latest.txt on a worker thread, reported to the
// settings dialog with WM_UPDATE_CHECK_DONE. Everything visible happens on the user-interface thread.
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "ui/dialogs/update_parse.h"
#include "base/unique_handle.h"

// Posted to the dialog given to begin_update_check: wParam 0, lParam the UpdateResult* (null when the
// record could not be allocated). The receiver passes it to finish_update_check.
inline constexpr UINT WM_UPDATE_CHECK_DONE = WM_APP + 41;

inline constexpr int update_link_id = 1056; // the settings dialog's "Check For Updates" link

// 1 while a check runs. Set by begin_update_check (compare-and-swap, UI thread); cleared by
// finish_update_check and update_check_dialog_destroyed (UI thread) or by the worker when its
// completion message cannot be posted because the dialog is gone.
extern std::atomic<uint32_t> update_check_running;
// The last worker's thread handle; UI thread only. Closed by the next check, the completion or the
// dialog's destruction.
extern UniqueThread update_thread;

// The address fetched: the build-time endpoint (VORLITH_UPDATE_URL). Tests point it at a local server
// before starting a check; nothing a user controls changes it, and only https:// is ever fetched.
extern const wchar_t* update_endpoint;

// The link was clicked: starts the worker unless a check already runs (UI thread).
void begin_update_check(HWND dialog);
DWORD WINAPI update_check_thread(void* dialog) noexcept;

// Fetches, parses and compares with the program's own version; fills *result (worker thread).
void check_for_update(UpdateResult* result);

// The HTTPS request for `url`: the decoded body in text (update_text_capacity units) or the reason in
// error (update_error_capacity units). Refuses any address that is not https://.
bool fetch_update_text(const wchar_t* url, wchar_t* text, wchar_t* error);

// Body bytes to text: strict UTF-8, else the system's ANSI code page. False with the reason in error.
bool decode_update_body(const unsigned char* bytes, size_t size, wchar_t* text, wchar_t* error);

// The WM_UPDATE_CHECK_DONE handler: clears the running state, restores the link, shows the outcome
// (message box or the "Update Available" dialog, owned by `dialog`) and frees the record.
void finish_update_check(HWND dialog, UpdateResult* result);

// The settings dialog's WM_DESTROY (on its thread): frees the record of a completion message already
// posted but not yet handled, clears the running flag and closes a remaining thread handle. A worker
// still running then fails to post, frees its record and clears the flag itself.
void update_check_dialog_destroyed();

void free_update_result(UpdateResult* result);
