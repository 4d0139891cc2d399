// The tray action under Wine with the system's real folder picker, driven by messages as a user's
// clicks would: its check box, its start folder, the result window fitted to its text, and the boxes
// for a cancelled picker and a failed build.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "shell/tray.h"
#include "diagnostics/diagnostic_report.h"
#include "core/recording.h"
#include "support/win_test_support.h"
#include "update/dialog_answerer.h"

using namespace test_support;

namespace {

constexpr wchar_t picker_title[] = L"Choose a folder for the Vorlith diagnostic report";

struct FoundControl {
    const wchar_t* text;
    HWND window;
};

BOOL CALLBACK find_by_text(HWND child, LPARAM param) {
    auto* found = reinterpret_cast<FoundControl*>(param);
    if (window_text(child) == found->text) {
        found->window = child;
        return FALSE;
    }
    return TRUE;
}

HWND control_with_text(HWND dialog, const wchar_t* text) {
    FoundControl found{text, nullptr};
    EnumChildWindows(dialog, find_by_text, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

BOOL CALLBACK find_edit(HWND child, LPARAM param) {
    wchar_t class_name[16] = {};
    GetClassNameW(child, class_name, 16);
    if (_wcsicmp(class_name, L"Edit") != 0 || !IsWindowVisible(child)) return TRUE;
    *reinterpret_cast<HWND*>(param) = child;
    return FALSE;
}

// Types `name` into the picker's name field, as a person picking a folder by name would.
void type_name(HWND picker, const wchar_t* name) {
    HWND edit = nullptr;
    EnumChildWindows(picker, find_edit, reinterpret_cast<LPARAM>(&edit));
    if (edit) SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
}

// Cancels a picker still open after 30 s, so that a picker that did not take the answer fails the test
// instead of hanging it.
class PickerGuard {
  public:
    PickerGuard()
        : thread_([this] {
              for (int i = 0; i < 600 && !done_; ++i)
                  Sleep(50);
              if (done_) return;
              if (const HWND picker = find_dialog(picker_title, true))
                  PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
          }) {}
    ~PickerGuard() {
        done_ = true;
        thread_.join();
    }

  private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::vector<std::wstring> opened;
void record_open(const wchar_t* path) {
    opened.emplace_back(path);
}

bool fail_every_write(const std::wstring&, const void*, size_t) {
    SetLastError(ERROR_DISK_FULL);
    return false;
}

class ReportDialog : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t* documents = nullptr;
        ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)));
        reports_ = std::wstring(documents) + L"\\Vorlith reports";
        CoTaskMemFree(documents);
        ASSERT_TRUE(CreateDirectoryW(reports_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        // The folder the picker is given by name: relative to the folder it starts in.
        chosen_ = reports_ + L"\\Case 1234";
        ASSERT_TRUE(CreateDirectoryW(chosen_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        owner_ = CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        settings_fill_defaults(inputs_.settings);
        settings_fill_defaults(settings); // what the tray action reads
        main_window = owner_;
        reset_recording();
        opened.clear();
        saved_opener_ = report_folder_opener;
        report_folder_opener = record_open;
    }
    void TearDown() override {
        close_report_dialog();
        DestroyWindow(owner_);
        main_window = nullptr;
        report_file_writer = write_report_file;
        report_folder_opener = saved_opener_;
        remove_folder_tree(reports_);
    }
    std::wstring reports_;
    std::wstring chosen_;
    HWND owner_ = nullptr;
    ReportInputs inputs_{};
    ReportFolderOpener saved_opener_ = nullptr;
};

TEST_F(ReportDialog, TrayMenuItemRunsPickerWithCheckBoxAndResultWindowFits) {
    std::wstring ok_text;
    bool check_box_found = false;
    DialogAnswerer answers({{picker_title, IDOK, [&](HWND picker) {
                                 ok_text = window_text(GetDlgItem(picker, IDOK));
                                 const HWND box =
                                     control_with_text(picker, L"Include full folder paths and user name");
                                 check_box_found = box != nullptr;
                                 if (box) SendMessageW(box, BM_CLICK, 0, 0);
                                 type_name(picker, L"Case 1234");
                             }}});
    {
        PickerGuard guard;
        tray_menu_command(tray_command_report); // the tray menu's "Create diagnostic report..."
    }
    ASSERT_TRUE(answers.results()[0].found) << "the picker opened";
    EXPECT_TRUE(check_box_found);
    EXPECT_EQ(narrow(ok_text), "Create report here");

    ASSERT_NE(report_dialog_window, nullptr) << "the result window is open";
    const HWND dialog = report_dialog_window;
    EXPECT_EQ(narrow(window_text(dialog)), "Diagnostic Report Created");
    const std::wstring text = window_text(GetDlgItem(dialog, report_text_id));
    const std::wstring head = L"Diagnostic report created.\n\nFolder:\n" + chosen_ + L"\\Vorlith-report-";
    EXPECT_EQ(text.rfind(head, 0), 0u)
        << narrow(text) << "\nthe name was taken in Documents\\Vorlith reports, where the picker started";
    EXPECT_NE(text.find(L"\nFull folder paths: included as written\n\nNothing was uploaded."),
              std::wstring::npos)
        << "the check box was read";
    const size_t folder_at = text.find(L"Folder:\n") + 8;
    const std::wstring folder = text.substr(folder_at, text.find(L'\n', folder_at) - folder_at);
    const std::string system = read_file(folder + L"\\system.txt");
    EXPECT_EQ(system.find("Computer name: [redacted]"), std::string::npos) << system;

    // Fitted: the text's control holds the text, and the buttons sit under it.
    RECT text_rect{}, open_rect{}, close_rect{}, client{};
    GetWindowRect(GetDlgItem(dialog, report_text_id), &text_rect);
    GetWindowRect(GetDlgItem(dialog, report_open_id), &open_rect);
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &close_rect);
    GetClientRect(dialog, &client);
    EXPECT_GE(open_rect.top, text_rect.bottom);
    EXPECT_EQ(open_rect.top, close_rect.top);
    EXPECT_LT(open_rect.right, close_rect.left);
    EXPECT_GE(client.right, text_rect.right - text_rect.left);

    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(report_open_id, BN_CLICKED), 0);
    EXPECT_EQ(opened, std::vector<std::wstring>{folder});
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(report_dialog_window, nullptr);
}

TEST_F(ReportDialog, CancelledPickerEndsSilently) {
    DialogAnswerer answers({{picker_title, IDCANCEL}, {report_caption, IDOK}}, 4000);
    {
        PickerGuard guard;
        create_diagnostic_report(owner_, inputs_);
    }
    const auto& results = answers.results();
    EXPECT_TRUE(results[0].found);
    EXPECT_FALSE(results[1].found) << "no box after a cancel";
    EXPECT_EQ(report_dialog_window, nullptr);
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((reports_ + L"\\Vorlith-report-*").c_str(), &entry);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE);
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

TEST_F(ReportDialog, FailedBuildShowsTheErrorBox) {
    report_file_writer = fail_every_write;
    DialogAnswerer answers(
        {{picker_title, IDOK, [](HWND picker) { type_name(picker, L"Case 1234"); }}, {report_caption, IDOK}});
    {
        PickerGuard guard;
        create_diagnostic_report(owner_, inputs_);
    }
    const auto& results = answers.results();
    ASSERT_TRUE(results[1].found);
    EXPECT_NE(results[1].text.find(L"Could not create the diagnostic report.\n\nFolder: " + chosen_ +
                                   L"\nWindows error: 112 ("),
              std::wstring::npos)
        << narrow(results[1].text);
    EXPECT_NE(results[1].text.find(L"\n\nNo partial report was left behind. Vorlith is still running."),
              std::wstring::npos);
    EXPECT_EQ(report_dialog_window, nullptr);
}

// A thread without COM cannot create the picker: the box names the HRESULT and nothing is made.
TEST_F(ReportDialog, PickerThatCannotOpenShowsItsError) {
    DialogAnswerer answers({{report_caption, IDOK}});
    std::thread no_com([&] { create_diagnostic_report(nullptr, inputs_); });
    no_com.join();
    const auto& results = answers.results();
    ASSERT_TRUE(results[0].found);
    EXPECT_EQ(narrow(results[0].text),
              "Could not open the folder picker.\n\nWindows error: 0x800401F0\n\nNo report was created.")
        << "CO_E_NOTINITIALIZED";
    EXPECT_EQ(report_dialog_window, nullptr);
}

// The owner's procedure while the program closes: WM_APP stands for the main window's destruction,
// which posts the quit.
WNDPROC owner_proc = nullptr;
LRESULT CALLBACK closing_owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        PostQuitMessage(0);
        return 0;
    }
    return CallWindowProcW(owner_proc, window, message, wparam, lparam);
}

// The program closes while the picker is open and the user still presses OK: no report is made, no
// window opens, and the quit stays for the message loop.
TEST_F(ReportDialog, ProgramClosingWhileThePickerIsOpenMakesNoReport) {
    owner_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(owner_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(closing_owner_proc)));
    DialogAnswerer answers({{picker_title, IDOK, [&](HWND picker) {
                                 type_name(picker, L"Case 1234");
                                 PostMessageW(owner_, WM_APP, 0, 0); // handled before the OK
                             }}});
    {
        PickerGuard guard;
        create_diagnostic_report(owner_, inputs_);
    }
    EXPECT_TRUE(answers.results()[0].found);
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit is kept";
    EXPECT_EQ(report_dialog_window, nullptr);
    WIN32_FIND_DATAW entry{};
    HANDLE find = FindFirstFileW((chosen_ + L"\\Vorlith-report-*").c_str(), &entry);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << "no report was made";
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

} // namespace
