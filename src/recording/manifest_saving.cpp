#include "recording/manifest_saving.h"

#include <windows.h>

#include "core/app.h"
#include "core/modeless_dialogs.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/notices.h"
#include "core/tray_rules.h"
#include "base/unique_handle.h"

namespace {

bool saving = false;
bool close_pending = false;

struct SaveJob {
    ManifestInfo* info;
    std::atomic<uint64_t> hashed_bytes{0};
    std::atomic<bool> result{false};
};

DWORD WINAPI save_worker(void* parameter) noexcept {
    auto* job = static_cast<SaveJob*>(parameter);
    job->result.store(write_manifest(*job->info, &job->hashed_bytes));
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

bool write_manifest_while_pumping(ManifestInfo& info) {
    if (saving) return false;
    SaveJob job;
    job.info = &info;
    const uint64_t total = recording_file_size(info.recording_path.c_str());
    UniqueHandle worker(CreateThread(nullptr, 0, save_worker, &job, 0, nullptr));
    if (!worker) {
        // No thread: hash here, as a slower but equal way to the same result.
        trace_eventf(L"manifest.thread_failed call=CreateThread error=%lu", GetLastError());
        return write_manifest(info);
    }
    saving = true;
    uint32_t shown = 101;
    bool quit = false;
    int quit_code = 0;
    for (;;) {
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
        show_progress(job, total, shown);
    }
    saving = false;
    tray_refresh_tooltip();
    if (quit) PostQuitMessage(quit_code); // for the main loop, which ends the program
    if (close_pending) {
        close_pending = false;
        PostMessageW(main_window, WM_CLOSE, 0, 0);
    }
    return job.result.load();
}
