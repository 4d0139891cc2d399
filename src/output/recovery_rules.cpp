/*
 * The rules behind start-up recovery, with no file access: counting what a scan found in a
 * RecoveryRun, turning that run into list-file lines and a message-box text, recognising
 * unfinished names and choosing the names they are renamed to, and reading the list file's tail.
 * The note_ functions fill the run during the scan; for_each_recovery_entry and
 * build_recovery_message read it afterwards. The counts keep rising after the name lists reach
 * recovery_list_limit, so the text adds "more files" lines for the difference.
 */
#include "output/recovery_rules.h"

#include <cstring>
#include <cwchar>
#include <cwctype>

#include "core/text_format.h"
#include "base/long_path.h"

void note_recovered(RecoveryRun& run, const wchar_t* new_path) {
    if (run.recovered_listed < recovery_list_limit) run.recovered_list[run.recovered_listed++] = new_path;
    ++run.recovered;
}

void note_unrecoverable(RecoveryRun& run, const wchar_t* name) {
    // copy_text is bounded by recovery_name_capacity, so the stored name is the one written to the
    // list and matched by recovery_list_awaits later.
    if (run.unrecoverable_listed < recovery_list_limit)
        copy_text(run.unrecoverable_list[run.unrecoverable_listed++], recovery_name_capacity, name);
    ++run.unrecoverable;
}

void note_in_use(RecoveryRun& run, const wchar_t* name) {
    if (run.in_use_listed < recovery_list_limit)
        copy_text(run.in_use_list[run.in_use_listed++], recovery_name_capacity, name);
    ++run.in_use;
}

bool recovery_has_news(const RecoveryRun& run) {
    return run.recovered > 0 || run.unrecoverable > 0 || run.not_renamed > 0 || run.in_use > 0;
}

void for_each_recovery_entry(const RecoveryRun& run, void (*emit)(void* context, const wchar_t* text),
                             void* context) {
    wchar_t text[recovery_line_capacity];
    for (int i = 0; i < run.recovered_listed; ++i) {
        // A path of more than about 1000 characters is cut in this line of text only.
        format_text(text, recovery_line_capacity, L"recovered  %ls", run.recovered_list[i].c_str());
        emit(context, text);
    }
    // The overflow line counts only the names not listed: if the limit were 2 and 5 files were
    // recovered, it reads "(3 more files)".
    if (run.recovered > run.recovered_listed) {
        format_text(text, recovery_line_capacity, L"recovered  (%d more files)",
                    run.recovered - run.recovered_listed);
        emit(context, text);
    }
    for (int i = 0; i < run.unrecoverable_listed; ++i) {
        format_text(text, recovery_line_capacity, L"unrecoverable  %ls  (not crash-safe; left untouched)",
                    run.unrecoverable_list[i]);
        emit(context, text);
    }
    // Comparing with the limit matches comparing with unrecoverable_listed, which stops exactly at
    // the limit.
    if (run.unrecoverable > recovery_list_limit) {
        format_text(text, recovery_line_capacity, L"unrecoverable  (%d more files)",
                    run.unrecoverable - recovery_list_limit);
        emit(context, text);
    }
    if (run.not_renamed > 0) {
        format_text(text, recovery_line_capacity, L"%d file(s) could not be renamed and were left untouched.",
                    run.not_renamed);
        emit(context, text);
    }
    for (int i = 0; i < run.in_use_listed; ++i) {
        format_text(text, recovery_line_capacity, L"in use  %ls  (left alone)", run.in_use_list[i]);
        emit(context, text);
    }
    if (run.in_use > 0) {
        format_text(text, recovery_line_capacity,
                    L"%d unfinished file(s) are still in use and were left alone.", run.in_use);
        emit(context, text);
    }
}

void format_recovery_line(const LocalDateTime& when, const wchar_t* text,
                          wchar_t (&line)[recovery_line_capacity]) {
    const int n = format_text(line, recovery_line_capacity, L"%04u-%02u-%02u %02u:%02u:%02u  %ls\r\n",
                              when.year, when.month, when.day, when.hour, when.minute, when.second, text);
    // A negative result means the text did not fit; the last three slots are overwritten so the
    // cut line still ends in CR LF and a terminator.
    if (n < 0) {
        // Keep the line a line: the next entry must not run on after a cut one.
        line[recovery_line_capacity - 3] = L'\r';
        line[recovery_line_capacity - 2] = L'\n';
        line[recovery_line_capacity - 1] = L'\0';
    }
}

void build_recovery_message(const RecoveryRun& run, const wchar_t* folder,
                            wchar_t (&text)[recovery_message_capacity]) {
    constexpr size_t cap = recovery_message_capacity;
    format_text(text, cap,
                L"Vorlith recovered %d unfinished recording(s). They were renamed so they can be played:\n\n",
                run.recovered);
    size_t length = wcslen(text);
    int shown = 0;
    for (; shown < run.recovered_listed; ++shown) {
        const wchar_t* path = run.recovered_list[shown].c_str();
        const size_t path_length = wcslen(path);
        // The 8 covers the two-space indent, the newline and the terminator, with room to spare.
        // The first path that does not fit ends the listing, and the paths left over are counted
        // in the "...and N more" line.
        if (length + path_length + 8 >= cap) break;
        format_text(text + length, cap - length, L"  %ls\n", path);
        length += wcslen(text + length);
    }
    if (run.recovered > shown && length + 80 < cap) {
        format_text(text + length, cap - length, L"  ...and %d more\n", run.recovered - shown);
        length += wcslen(text + length);
    }
    // The folder line and the closing sentence are added only when 160 characters are still free;
    // otherwise the message ends with the list.
    if (length + 160 < cap) {
        format_text(text + length, cap - length, L"\nFolder: %ls\n\n", folder);
        length += wcslen(text + length);
        format_text(text + length, cap - length, L"%ls",
                    L"The same list is in RECOVERED-RECORDINGS.txt in that folder.");
    }
}

bool has_unfinished_suffix(const wchar_t* name) {
    const size_t length = wcslen(name);
    const size_t suffix_length = wcslen(unfinished_suffix);
    if (length < suffix_length) return false;
    const wchar_t* tail = name + length - suffix_length;
    // Only the name's tail is lowercased, so any case in the file name matches, but only if
    // unfinished_suffix is stored in lowercase.
    for (size_t i = 0; i < suffix_length; ++i)
        if (towlower(static_cast<wint_t>(tail[i])) != static_cast<wint_t>(unfinished_suffix[i])) return false;
    return true;
}

bool unfinished_base(const wchar_t* path, std::wstring& base) {
    base.clear();
    if (!has_unfinished_suffix(path)) return false;
    // On false, base is left empty.
    base.assign(path, wcslen(path) - wcslen(unfinished_suffix));
    return true;
}

bool recovered_name_candidate(const std::wstring& base, int n, std::wstring& name) {
    name = base;
    if (n == 0) {
        name += L".mp4";
    } else {
        wchar_t tail[32];
        format_text(tail, 32, L"-recovered-%d.mp4", n);
        name += tail;
    }
    // n = 0 gives base + ".mp4" and n = 3 gives base + "-recovered-3.mp4". A name that itself ends
    // in the unfinished suffix is refused, because the next start would scan it again as
    // unfinished.
    return path_fits_windows(name) && !has_unfinished_suffix(name.c_str());
}

namespace {

// The entry text of one list line: after "YYYY-MM-DD HH:MM:SS  ", up to its CR LF.
bool starts_with(const char* text, size_t length, const char* prefix) {
    const size_t n = strlen(prefix);
    return length >= n && memcmp(text, prefix, n) == 0;
}

// True when `text` is `kind`, `name` and then two spaces and "(".
bool names_file(const char* text, size_t length, const char* kind, const char* name) {
    const size_t kind_length = strlen(kind), name_length = strlen(name);
    if (!starts_with(text, length, kind)) return false;
    text += kind_length;
    length -= kind_length;
    // Requiring "  (" right after the name keeps one name from matching a longer name that starts
    // with it: a line for "a.tmp.mp4x" does not match "a.tmp.mp4".
    return length >= name_length + 3 && memcmp(text, name, name_length) == 0 &&
           memcmp(text + name_length, "  (", 3) == 0;
}

} // namespace

bool recovery_list_awaits(const char* list, size_t length, const char* name) {
    // 19 characters of date and time, then two spaces.
    constexpr size_t date_length = 21; // "YYYY-MM-DD HH:MM:SS  "
    // The last line naming the file decides. A forward scan sets awaits on each "in use" line and
    // clears it on each later "unrecoverable" line, so a file that was reported after being found
    // in use is not reported again.
    bool awaits = false;
    size_t start = 0;
    while (start < length) {
        const char* line = list + start;
        // A CR before the newline stays in the line; names_file never looks past "  (", so the CR
        // does not matter.
        const void* end_found = memchr(line, '\n', length - start);
        const size_t line_length =
            end_found ? static_cast<size_t>(static_cast<const char*>(end_found) - line) : length - start;
        if (line_length > date_length) {
            const char* text = line + date_length;
            const size_t text_length = line_length - date_length;
            if (names_file(text, text_length, "in use  ", name))
                awaits = true;
            else if (names_file(text, text_length, "unrecoverable  ", name))
                awaits = false;
        }
        // The +1 steps past the newline. On a last line with no newline, start moves past length
        // and the loop ends.
        start += line_length + 1;
    }
    return awaits;
}
