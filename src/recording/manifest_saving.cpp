#include "recording/manifest_saving.h"

#include <windows.h>

#include "core/app.h"
#include "core/modeless_dialogs.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/notices.h"
#include "core/tray_rules.h"
#include "base/unique_handle.h"
#include "output/pending_manifest_file.h"

namespace {

struct SaveJob {
    ManifestInfo* info;
    HWND notify; // receives WM_REC_MANIFEST_SAVED when the worker ends
    std::atomic<uint64_t> hashed_bytes{0};
    std::atomic<bool> result{false};
    std::atomic<bool> finished{false}; // set by the worker last, before its notice (its thread may still run)
};

// The running save (user-interface thread only; the worker touches only its SaveJob).
bool saving = false;
bool close_pending = false;
HANDLE running_worker = nullptr; // owned by write_manifest_while_pumping, which outlives the save
const SaveJob* running_job = nullptr;
ManifestSavedAction running_after = nullptr;

DWORD WINAPI save_worker(void* parameter) noexcept {
    auto* job = static_cast<SaveJob*>(parameter);
    job->result.store(write_manifest_marked(*job->info, &job->hashed_bytes));
    job->finished.store(true);
    // Whatever loop the user-interface thread runs now (a modal dialog's too) ends the save.
    if (job->notify) PostMessageW(job->notify, WM_REC_MANIFEST_SAVED, 0, 0);
    return 0;
}

void show_progress(const SaveJob& job, uint64_t total, uint32_t& shown) {
    const uint64_t done = job.hashed_bytes.load(std::memory_order_relaxed);
    const uint32_t percent = total == 0 ? 0 : static_cast<uint32_t>(done >= total ? 100 : done * 100 / total);
    if (percent == shown) return;
    shown = percent;
    wchar_t tip[tray_tooltip_capacity];
    saving_tooltip(done, total, tip, tray_tooltip_capacity);
    tray_set_tooltip(tip);
}

// Once per save, after its worker has ended: the state is cleared before `after` runs, so what it
// opens (the saved window) and whatever the user does next find the program idle. `closing`: the
// session or the program ends, so nothing new is shown.
void end_save(bool closing) {
    if (!saving) return;
    const bool written = running_job->result.load();
    const ManifestSavedAction after = running_after;
    const bool exit_pending = close_pending;
    saving = false;
    close_pending = false;
    running_worker = nullptr;
    running_job = nullptr;
    running_after = nullptr;
    tray_refresh_tooltip();
    if (after) after(written, exit_pending || closing);
    if (exit_pending) PostMessageW(main_window, WM_CLOSE, 0, 0);
}

} // namespace

void saving_tooltip(uint64_t done, uint64_t total, wchar_t* out, size_t capacity) {
    const uint64_t percent = total == 0 ? 0 : (done >= total ? 100 : done * 100 / total);
    format_text(out, capacity, L"Saving recording... %u %%", static_cast<unsigned>(percent));
}

bool manifest_saving() {
    return saving;
}

void close_after_saving() {
    close_pending = true;
}

void manifest_save_ended() {
    if (saving && running_job->finished.load()) end_save(false);
}

bool finish_manifest_save(uint32_t limit_ms) {
    if (!saving) return true;
    // The worker only reads the recording and writes small files: it always ends, but the hash of a
    // long recording may not fit in the time the end of the session leaves.
    if (WaitForSingleObject(running_worker, limit_ms) != WAIT_OBJECT_0) return false;
    end_save(true);
    return true;
}

bool write_manifest_while_pumping(ManifestInfo& info, ManifestSavedAction after) {
    if (saving) return false;
    SaveJob job;
    job.info = &info;
    job.notify = main_window;
    const uint64_t total = recording_file_size(info.recording_path.c_str());
    UniqueHandle worker(CreateThread(nullptr, 0, save_worker, &job, 0, nullptr));
    if (!worker) {
        // No thread: hash here, as a slower but equal way to the same result.
        trace_eventf(L"manifest.thread_failed call=CreateThread error=%lu", GetLastError());
        const bool written = write_manifest_marked(info);
        if (after) after(written, false);
        return written;
    }
    saving = true;
    running_worker = worker.get();
    running_job = &job;
    running_after = after;
    uint32_t shown = 101;
    bool quit = false;
    int quit_code = 0;
    while (saving) {
        const HANDLE handle = worker.get();
        const DWORD wait = MsgWaitForMultipleObjectsEx(1, &handle, 250, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (wait == WAIT_OBJECT_0) break;
        if (wait == WAIT_FAILED) {
            // Cannot pump: wait for the worker alone (it always ends: it only reads and writes files).
            WaitForSingleObject(handle, INFINITE);
            break;
        }
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quit_code = static_cast<int>(msg.wParam);
                continue;
            }
            process_message(msg);
        }
        if (saving) show_progress(job, total, shown);
    }
    // A nested loop (a modal dialog, the end of the session) may have ended the save already. The
    // worker has ended either way: its job may leave this frame.
    WaitForSingleObject(worker.get(), INFINITE);
    end_save(false);
    if (quit) PostQuitMessage(quit_code); // for the main loop, which ends the program
    return job.result.load();
}
