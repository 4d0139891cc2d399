#pragma once
// The rules of start-up recovery that need no file system: names, the in-use time rule, what a run
// counts and lists, the entry lines of "RECOVERED-RECORDINGS.txt" and the summary message.
// Portable: includes no Windows header. The run itself is recovery.h.
#include <cstddef>
#include <cstdint>
#include <string>

// A file name from a directory listing (WIN32_FIND_DATAW's cFileName): at most 259 units.
inline constexpr size_t recovery_name_capacity = 260;
inline constexpr size_t recovery_line_capacity = 1024;
inline constexpr size_t recovery_message_capacity = 4096;
inline constexpr int recovery_list_limit = 12;               // paths and names named one by one
inline constexpr uint64_t recovery_recent_write = 100000000; // 10 s in 100-ns units

inline constexpr wchar_t recovery_list_name[] = L"RECOVERED-RECORDINGS.txt";
inline constexpr wchar_t unfinished_pattern[] = L"*.tmp.mp4";
inline constexpr wchar_t unfinished_suffix[] = L".tmp.mp4";
// Written as plain 8-bit text before the first entry of a new list file.
inline constexpr char recovery_list_header[] =
    "Vorlith recovered recordings\r\n"
    "This file lists recordings that were still unfinished when Vorlith last closed.\r\n"
    "They have been renamed so they can be played; nothing was deleted.\r\n\r\n";

// What one run did. Filled by recover_unfinished_recordings on the user-interface thread; starts as
// RecoveryRun{}.
struct RecoveryRun {
    int recovered; // files renamed
    int recovered_listed;
    std::wstring recovered_list[recovery_list_limit]; // new full paths, of any length
    int unrecoverable;                                // not crash-safe files newer than the list file
    int unrecoverable_listed;
    wchar_t unrecoverable_list[recovery_list_limit][recovery_name_capacity]; // file names
    int not_renamed; // path too long, no free name, or the rename failed
    int in_use;      // open elsewhere or written within the last 10 seconds
    int in_use_listed;
    wchar_t in_use_list[recovery_list_limit][recovery_name_capacity]; // file names
};

void note_recovered(RecoveryRun& run, const wchar_t* new_path);
void note_unrecoverable(RecoveryRun& run, const wchar_t* name);
// A file left alone because it is in use: named in the list ("in use  <name>  (left alone)"), so a
// later start that finds it free but older than the list still reports it once.
void note_in_use(RecoveryRun& run, const wchar_t* name);
// True when the run has something to report (a list entry, and perhaps a message).
bool recovery_has_news(const RecoveryRun& run);

// Hands every entry text of the run to `emit`, in the list's order: the renamed files, the count of
// those not named, the unrecoverable ones, their count, the not-renamed summary, the files in use by
// name and their summary.
void for_each_recovery_entry(const RecoveryRun& run, void (*emit)(void* context, const wchar_t* text),
                             void* context);

struct LocalDateTime {
    unsigned year, month, day, hour, minute, second;
};

// "%04u-%02u-%02u %02u:%02u:%02u  %ls\r\n". A line cut to fit still ends with CR LF.
void format_recovery_line(const LocalDateTime& when, const wchar_t* text,
                          wchar_t (&line)[recovery_line_capacity]);

// The summary shown outside command-line mode when files were renamed.
void build_recovery_message(const RecoveryRun& run, const wchar_t* folder,
                            wchar_t (&text)[recovery_message_capacity]);

// True when the list file's text (UTF-8, perhaps only its tail) mentions the file `name` (UTF-8)
// last in an in-use line: it was left alone at an earlier start and not reported since.
bool recovery_list_awaits(const char* list, size_t length, const char* name);

// True when `name` ends with ".tmp.mp4" (any letter case).
bool has_unfinished_suffix(const wchar_t* name);
// `path` without its ".tmp.mp4"; false (and `base` empty) when it does not end so.
bool unfinished_base(const wchar_t* path, std::wstring& base);
// Candidate 0 is "<base>.mp4", candidate n (1..99) "<base>-recovered-n.mp4", at any length Windows
// takes; false when longer than that, and for a candidate that would itself end in ".tmp.mp4" (a base
// ending in ".tmp"), which the next start would take for unfinished again.
bool recovered_name_candidate(const std::wstring& base, int n, std::wstring& name);
inline constexpr int recovered_name_candidates = 100;

// The in-use time rule: written earlier than `now` and less than 10 seconds before it. A last-write
// time in the future does not count.
inline bool written_recently(uint64_t last_write, uint64_t now) {
    return last_write < now && now - last_write < recovery_recent_write;
}
