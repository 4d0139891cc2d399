// The disk guard (timer 4): watches the output folder's free space, warns once when it runs low and
// stops the recording before the disk is full or when the folder disappears.
#include "core/app.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "core/notices.h"
#include "base/long_path.h"
#include "recording/disk_guard_rules.h"
#include "recording/output_names.h"
#include "core/recording.h"
#include "recording/recording_control.h"
#include "recording/recording_files.h"

namespace {

// The guard acts only when the switch is on and the threshold is nonzero. Otherwise the timer
// still refreshes the free-space figures for the HUD but never warns or stops.
bool guard_on() {
    return settings.EnableDiskGuard != 0 && settings.MinFreeSpaceMB != 0;
}

// Command-line runs print the warning to the console; otherwise the tray shows it as a balloon and
// refreshes its tooltip.
void warn(const wchar_t* text, const wchar_t* title) {
    if (cli_mode) {
        console_warning(text);
    } else {
        tray_balloon(text, title, 2);
        tray_refresh_tooltip();
    }
}

// A failed reading drops the known free space, so the HUD shows no stale figure. The message is
// shown once per run of failures, because the next successful reading clears
// query_failed_reported. The folder check, however, runs on every failure, and a missing folder
// stops the recording.
void on_query_failed(DWORD error) {
    recording.free_known = false;
    recording.hud_low_space = false;
    if (!guard_on()) return; // the timer only serves the HUD then
    const bool folder_exists = directory_exists(recording.disk_folder);
    if (!recording.query_failed_reported) {
        recording.query_failed_reported = true;
        wchar_t error_text[320];
        system_error_text(error, error_text, 320);
        wchar_t text[1024];
        format_text(text, 1024,
                    L"Vorlith could not check free disk space, so it cannot warn before the disk fills.\n\n"
                    L"Folder: %ls\nError: %ls\n\n%ls",
                    recording.disk_folder.c_str(), error_text,
                    folder_exists ? L"Recording continues; a failed file write will still stop it."
                                  : L"The folder is no longer available, so recording is stopping.");
        warn(text, L"Disk space check failed");
        trace_eventf(L"disk.query_failed error=%u missing=%d", static_cast<unsigned>(error),
                     folder_exists ? 0 : 1);
    }
    if (!folder_exists) disk_guard_stop(true);
}

// Worked numbers: MinFreeSpaceMB 1024 gives G = 1 GiB and W = 1.5 GiB, since half of G is 512 MiB,
// which does not exceed the 512 MiB minimum. The warning fires once at or below 1.5 GiB and clears
// only above 1.5 GiB + 64 MiB. The recording stops at or below 1 GiB.
void on_free_space(uint64_t free_bytes) {
    if (recording.query_failed_reported) {
        recording.query_failed_reported = false;
        trace_event(L"disk.query_recovered");
    }
    const uint64_t guard = disk_guard_bytes(settings.MinFreeSpaceMB);
    recording.free_bytes = free_bytes;
    recording.free_known = true;
    // The HUD's low-space flag follows each reading directly, without the once-only latch that
    // governs the balloon.
    recording.hud_low_space = guard_on() && free_bytes <= disk_warning_bytes(guard);
    if (!guard_on()) return;
    switch (disk_guard_decide(free_bytes, guard, recording.low_space_warned)) {
    case DiskGuardAction::stop:
        recording.low_space_warned = true;
        disk_guard_stop(false);
        break;
    case DiskGuardAction::warn: {
        recording.low_space_warned = true;
        wchar_t free_text[free_space_text_capacity], guard_text[free_space_text_capacity];
        format_free_space(free_bytes, free_text);
        format_free_space(guard, guard_text);
        wchar_t text[1024];
        format_text(
            text, 1024,
            L"Low disk space: %ls free in %ls.\n\nRecording will stop automatically at %ls. Free some space, "
            L"or stop and choose another output folder.",
            free_text, recording.disk_folder.c_str(), guard_text);
        warn(text, L"Low disk space");
        trace_eventf(L"disk.low_space free_bytes=%llu warn_bytes=%llu guard_bytes=%llu",
                     static_cast<unsigned long long>(free_bytes),
                     static_cast<unsigned long long>(disk_warning_bytes(guard)),
                     static_cast<unsigned long long>(guard));
        break;
    }
    case DiskGuardAction::clear:
        recording.low_space_warned = false;
        if (!cli_mode) tray_refresh_tooltip();
        trace_event(L"disk.low_space_cleared");
        break;
    case DiskGuardAction::none: break;
    }
}

} // namespace

void disk_check() {
    // Once the guard has fired no more checks run, so neither the query nor the stop repeats while
    // the posted stop is still pending.
    if (!recording.active || recording.disk_folder.empty() || recording.guard_fired) return;
    uint64_t free_bytes = 0;
    DWORD error = 0;
    if (query_free_space(recording.disk_folder.c_str(), free_bytes, error))
        on_free_space(free_bytes);
    else
        on_query_failed(error);
}

// One-shot per recording: guard_fired is set first, so a second call from either the free-space
// path or the folder path returns at once until reset_disk_guard clears it.
void disk_guard_stop(bool folder_missing) {
    if (recording.guard_fired) return;
    recording.guard_fired = true;
    const uint64_t guard = disk_guard_bytes(settings.MinFreeSpaceMB);
    uint64_t free_bytes = 0;
    wchar_t text[1024];
    if (folder_missing) {
        format_text(
            text, 1024,
            L"The output folder is no longer available, so recording is stopping now.\n\nFolder: %ls\n\n"
            L"The recording will be saved if Vorlith can still write it.",
            recording.disk_folder.c_str());
    } else {
        wchar_t free_text[free_space_text_capacity] = L"unknown";
        DWORD error = 0;
        // Free space is read again for the message. If that read fails, the text stays "unknown"
        // and the trace line records 0.
        if (query_free_space(recording.disk_folder.c_str(), free_bytes, error))
            format_free_space(free_bytes, free_text);
        else
            free_bytes = 0;
        wchar_t guard_text[free_space_text_capacity];
        format_free_space(guard, guard_text);
        format_text(
            text, 1024,
            L"Free disk space has reached the recording guard, so recording is stopping now.\n\nFolder: "
            L"%ls\nFree space: %ls\nGuard: %ls\n\nFree some space before recording again, or choose "
            L"another output folder.",
            recording.disk_folder.c_str(), free_text, guard_text);
    }
    if (cli_mode) {
        console_warning(text);
        // Exit code 3 is set only when no earlier problem has already set a nonzero code.
        if (app_exit_code == 0) app_exit_code = 3;
    } else {
        tray_balloon(text, folder_missing ? L"Output folder unavailable" : L"Low disk space", 2);
        tray_report_problem(folder_missing ? L"output folder unavailable" : L"low disk space");
    }
    wchar_t event[192];
    format_text(event, 192, L"%ls guard_mb=%u free_bytes=%llu",
                folder_missing ? L"disk.folder_unavailable" : L"disk.guard_stop", settings.MinFreeSpaceMB,
                static_cast<unsigned long long>(free_bytes));
    trace_event(event);
    // Posted rather than called, so the ordered stop runs from the message loop after the current
    // timer handler and the notices above have finished.
    PostMessageW(main_window, WM_REC_STOP, 0, 0);
}

void reset_disk_guard() {
    // The timer is killed only when a main window exists, but the fields are cleared regardless.
    // The next recording therefore starts with no warning latched and a guard that can fire again.
    if (main_window) KillTimer(main_window, main_timer_disk);
    recording.disk_folder.clear();
    recording.low_space_warned = false;
    recording.guard_fired = false;
    recording.query_failed_reported = false;
    recording.free_bytes = 0;
    recording.free_known = false;
    recording.hud_low_space = false;
}
