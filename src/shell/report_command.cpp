/*
 * Collects this run's report inputs and runs the command-line report. The folder is resolved to a
 * full path and checked, the report is built, and the outcome is printed as one console line with
 * exit code 0, 1 or 2.
 */
#include "shell/report_command.h"

#include "core/app.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/trace.h"
#include "base/long_path.h"
#include "base/product_name.h"
#include "diagnostics/diagnostic_report.h"
#include "diagnostics/report_rules.h"
#include "recording/output_names.h"
#include "recording/recording_files.h"

ReportInputs report_inputs_for_this_run() {
    ReportInputs inputs{};
    inputs.settings = settings;
    inputs.settings_path = ini_path;
    // A run-trace path that cannot be obtained is cleared rather than left partial.
    if (!trace_log_path(inputs.runtrace_path)) inputs.runtrace_path.clear();
    uint64_t free_bytes = 0;
    DWORD error = 0;
    // Free space is filled in only when the query succeeds; otherwise it keeps its default value.
    if (query_free_space(settings.OutputFolder, free_bytes, error)) {
        wchar_t text[free_space_text_capacity];
        format_free_space(free_bytes, text);
        inputs.free_space = text;
    }
    return inputs;
}

int run_report_command() {
    std::wstring folder;
    if (!full_path_name(command_line.report_folder, folder) || !directory_exists(folder)) {
        const std::wstring line = L"" VORLITH_PRODUCT_NAME ": invalid command line: --report: \"" +
                                  std::wstring(command_line.report_folder) +
                                  L"\" is not an existing folder\r\n";
        console_line(ConsoleStream::error, line.c_str());
        return 1;
    }
    const ReportResult result =
        build_report(folder.c_str(), command_line.report_full_paths, report_inputs_for_this_run());
    if (result.error != 0) {
        // The failure text passes through one_line so that the standard error gets a single line.
        const std::wstring line = one_line(report_failure_text(folder, result.error)) + L"\r\n";
        console_line(ConsoleStream::error, line.c_str());
        return 2;
    }
    console_line(ConsoleStream::output, (result.final_path + L"\r\n").c_str());
    return 0;
}
