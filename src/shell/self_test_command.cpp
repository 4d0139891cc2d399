/*
 * Runs the self-test from the command line, echoing its lines as they appear. The run's callback
 * prints each line not yet printed, counted by printed_lines, and adds it to printed. The summary
 * follows. With a keep folder, the whole text is written there atomically as UTF-8. A watchdog
 * bounds the run.
 */
#include "shell/self_test_command.h"

#include <windows.h>

#include <string>

#include "base/long_path.h"
#include "base/product_name.h"
#include "base/utf8.h"
#include "core/command_line.h"
#include "core/trace.h"
#include "diagnostics/self_test.h"
#include "diagnostics/self_test_watchdog.h"
#include "output/atomic_write.h"

namespace {

std::wstring printed;     // every line printed so far, for the keep folder's copy (self-test's thread)
size_t printed_lines = 0; // lines of the run already printed

void print(const std::wstring& line) {
    const std::wstring text = line + L"\r\n";
    console_line(ConsoleStream::output, text.c_str());
    printed += text;
}

// This is called from the run's callback and once after the run, so late lines still print. The
// counter keeps any line from printing twice.
void print_new_lines(const SelfTest& run) {
    for (; printed_lines < run.lines.size(); ++printed_lines)
        print(self_test_line_text(run.lines[printed_lines]));
}

bool write_kept_output(const std::wstring& folder) {
    const std::wstring path = join_path(folder, self_test_output_name);
    // Three bytes per UTF-16 unit cover any UTF-8 output, since a two-unit surrogate pair yields
    // four bytes. The extra byte holds the terminator.
    std::string bytes(printed.size() * 3 + 1, '\0');
    const size_t written = wide_to_utf8(printed.c_str(), bytes.data(), bytes.size()); // with its NUL
    // The count includes the NUL, so one byte is dropped; a count of 0 leaves the bytes empty.
    bytes.resize(written > 0 ? written - 1 : 0);
    return write_file_atomic(path.c_str(), bytes.data(), bytes.size());
}

} // namespace

int run_self_test_command() {
    SelfTest run;
    if (command_line.keep_folder[0] != L'\0') {
        if (!full_path_name(command_line.keep_folder, run.keep_folder) ||
            !directory_exists(run.keep_folder)) {
            const std::wstring line = L"" VORLITH_PRODUCT_NAME ": invalid command line: --keep: \"" +
                                      std::wstring(command_line.keep_folder) +
                                      L"\" is not an existing folder\r\n";
            console_line(ConsoleStream::error, line.c_str());
            return 1;
        }
    }
    SelfTestWatchdog watchdog;
    (void)self_test_watchdog_start(watchdog, self_test_time_limit_ms); // a failure is traced

    self_test_run(run, print_new_lines);
    print_new_lines(run);
    print(self_test_summary(run.lines));
    // The watchdog is stopped only after the summary prints, so a hang while printing is still
    // bounded.
    self_test_watchdog_stop(watchdog);

    if (!run.keep_folder.empty() && !write_kept_output(run.keep_folder)) {
        const std::wstring line = L"" VORLITH_PRODUCT_NAME
                                  ": the self-test's output could not be written to \"" +
                                  join_path(run.keep_folder, self_test_output_name) + L"\"\r\n";
        console_line(ConsoleStream::error, line.c_str());
    }
    return self_test_exit_code(run.lines);
}
