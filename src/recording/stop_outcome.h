#pragma once
// What the user is told when a stop ends, by outcome (the first matching row): which name the file
// keeps, whether it is deleted, the exit code in command-line mode, the tray's problem text and the
// message with its caption and icon. Portable: includes no Windows header.
#include <cstddef>
#include <cstdint>

#include "recording/stop_rules.h"

struct StopOutcomeFacts {
    bool stalled;      // the encoder did not finish in time
    bool has_video;    // the encoder wrote at least one video frame
    bool write_failed; // the encoder reported a failed write
    bool finalized;    // the worker ended in time with a complete file
    bool moved;        // the final rename succeeded (it never replaces a file)
    bool crash_safe;   // fragmented H.264: plays up to where it stopped
    bool stalled_stop; // the stall watchdog ended the recording
    bool device_lost;  // the graphics device was removed or reset (a driver reset or update)
};

enum class KeptName { final_name, temporary_name, none };
enum class MessageKind {
    none,
    box_outside_cli, // a message box without owner, only outside command-line mode
    box_always,      // a message box without owner in both modes
    notice,          // show_notice: a box, or a console line in command-line mode
};

// Message box icons, as MB_ICONERROR, MB_ICONWARNING and MB_ICONINFORMATION.
inline constexpr uint32_t outcome_icon_error = 0x10;
inline constexpr uint32_t outcome_icon_warning = 0x30;
inline constexpr uint32_t outcome_icon_information = 0x40;

inline constexpr size_t outcome_text_capacity = 1024;

struct StopOutcomeReport {
    StopOutcome outcome;
    bool saved;       // the file has its final name and was finished: the manifest follows
    KeptName kept;    // the name final_path takes
    bool delete_file; // nothing was recorded
    bool exit_code_3; // in command-line mode: exit code 3 unless one is set already
    bool problem;     // tray problem text "recording ended early"
    MessageKind message;
    const wchar_t* caption;
    uint32_t icon;
    wchar_t text[outcome_text_capacity];
};

// Fills `report` for the facts; %ls in the texts is `temp_path` or `final_path` as each row names.
void compose_stop_outcome(const StopOutcomeFacts& facts, const wchar_t* temp_path, const wchar_t* final_path,
                          StopOutcomeReport& report);
