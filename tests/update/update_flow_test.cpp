// The update check as the settings dialog drives it: the link while a check runs, the completion
// message, the outcome shown to the user and the "Update Available" dialog, against the local HTTPS
// servers. Dialogs and message boxes are answered from a helper thread.
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <vector>

#include "base/web_address.h"
#include "support/win_test_support.h"
#include "core/settings_store.h"
#include "ui/dialog_test_support.h"
#include "ui/dialogs/dialog_scroll_panel.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/dialogs/update_check.h"
#include "ui/dialogs/update_dialog.h"
#include "update/dialog_answerer.h"
#include "update/update_test_server.h"

using namespace test_support;

namespace {

// A stand-in for the settings dialog: a top-level window with the "Check For Updates" link.
class HostWindow {
  public:
    HostWindow() {
        window_ = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                  nullptr);
        link_ = CreateWindowExW(
            0, L"STATIC", L"Check For Updates", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 150, 20, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(update_link_id)), nullptr, nullptr);
    }
    ~HostWindow() {
        if (IsWindow(window_)) DestroyWindow(window_);
    }
    HWND get() const { return window_; }
    std::wstring link_text() const { return window_text(link_); }
    bool link_enabled() const { return IsWindowEnabled(link_) != FALSE; }
    void destroy() { DestroyWindow(window_); }

    // Runs the message loop until the completion message arrives (it carries nothing).
    bool wait_for_completion(DWORD timeout_ms = 30000) {
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        while (GetTickCount64() < deadline) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == window_ && msg.message == WM_UPDATE_CHECK_DONE) {
                    EXPECT_EQ(msg.wParam, 0u);
                    EXPECT_EQ(msg.lParam, 0);
                    return true;
                }
                DispatchMessageW(&msg);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return false;
    }

  private:
    HWND window_ = nullptr;
    HWND link_ = nullptr;
};

// The worker clears the running flag as its last step, just after its completion was posted.
bool check_ends(DWORD timeout_ms = 10000) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    while (update_check_running.load() != 0 && GetTickCount64() < deadline)
        Sleep(10);
    return update_check_running.load() == 0;
}

class UpdateCheckFlow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ca_trusted_ = trust_test_ca(); }
    void SetUp() override {
        ASSERT_TRUE(update_test_server().ready) << "the update_server fixture did not run";
        ASSERT_TRUE(ca_trusted_);
        saved_endpoint_ = update_endpoint;
    }
    void TearDown() override { update_endpoint = saved_endpoint_; }
    void point_at(unsigned port, const wchar_t* path) {
        url_ = server_url(L"https", port, path);
        update_endpoint = url_.c_str();
    }
    static bool ca_trusted_;
    const wchar_t* saved_endpoint_ = nullptr;
    std::wstring url_;
};
bool UpdateCheckFlow::ca_trusted_ = false;

// --- what the "Update Available" dialog looks like --------------------------------------------------

struct ControlLayout {
    int id;
    std::wstring text;
    RECT rect; // screen coordinates
    bool text_fits;
};

BOOL CALLBACK collect_control(HWND child, LPARAM param) {
    auto* controls = reinterpret_cast<std::vector<ControlLayout>*>(param);
    ControlLayout c{GetDlgCtrlID(child), window_text(child), {}, true};
    GetWindowRect(child, &c.rect);
    RECT client{};
    GetClientRect(child, &client);
    wchar_t class_name[16] = {};
    GetClassNameW(child, class_name, 16);
    const bool button = _wcsicmp(class_name, L"Button") == 0;
    HDC dc = GetDC(child);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)));
    RECT need{0, 0, client.right - (button ? 8 : 0), 0};
    const UINT wrap = (GetWindowLongPtrW(child, GWL_STYLE) & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    DrawTextW(dc, c.text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | wrap);
    SelectObject(dc, old);
    ReleaseDC(child, dc);
    c.text_fits = need.right <= client.right - (button ? 8 : 0) && need.bottom <= client.bottom;
    controls->push_back(c);
    return TRUE;
}

// The dialog's pixels as a 24-bit BMP (from the screen, so the picture is what a user sees).
void save_screenshot(HWND dialog, const std::wstring& path) {
    RECT r{};
    GetWindowRect(dialog, &r);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    const DWORD stride = ((w * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + stride * h;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
    bytes.append(static_cast<const char*>(bits), stride * h);
    write_file(path, bytes);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// Six controls in template order with their texts, none clipped, outside the dialog or overlapping.
void expect_update_dialog_layout(const std::vector<ControlLayout>& controls, const RECT& dialog_client,
                                 const wchar_t* version, const wchar_t* description) {
    ASSERT_EQ(controls.size(), 6u);
    const std::vector<std::pair<int, std::wstring>> expected = {
        {0xFFFF, L"A newer version of Vorlith is available."},
        {0xFFFF, L"Latest Version:"},
        {update_version_id, version},
        {update_description_id, description},
        {update_view_id, L"View Update"},
        {update_close_id, L"Close"},
    };
    for (size_t i = 0; i < controls.size(); ++i) {
        const ControlLayout& c = controls[i];
        EXPECT_EQ(static_cast<uint16_t>(c.id), expected[i].first) << i;
        EXPECT_EQ(c.text, expected[i].second) << i;
        EXPECT_TRUE(c.text_fits) << "text clipped: " << narrow(c.text);
        RECT inside{};
        IntersectRect(&inside, &c.rect, &dialog_client);
        EXPECT_TRUE(EqualRect(&inside, &c.rect)) << "outside the dialog: " << narrow(c.text);
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT overlap{};
            EXPECT_FALSE(IntersectRect(&overlap, &c.rect, &controls[j].rect))
                << narrow(c.text) << " overlaps " << narrow(controls[j].text);
        }
    }
}

// Collects the dialog's controls and client rectangle (screen coordinates) and saves its picture.
void inspect_update_dialog(HWND dialog, std::vector<ControlLayout>& controls, RECT& client,
                           const wchar_t* shot) {
    EnumChildWindows(dialog, collect_control, reinterpret_cast<LPARAM>(&controls));
    GetClientRect(dialog, &client);
    MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&client), 2);
    save_screenshot(dialog, environment(L"VORLITH_BUILD_DIR") + L"\\" + shot);
}

TEST_F(UpdateCheckFlow, NewerVersionShowsTheUpdateDialog) {
    point_at(update_test_server().trusted, L"/latest.txt");
    HostWindow host;
    begin_update_check(host.get());
    EXPECT_EQ(update_check_running.load(), 1u);
    EXPECT_EQ(host.link_text(), L"Checking for updates...");
    EXPECT_FALSE(host.link_enabled());
    HANDLE first_thread = update_thread.get();
    ASSERT_NE(first_thread, nullptr);
    begin_update_check(host.get()); // a second click while a check runs does nothing
    EXPECT_EQ(update_thread.get(), first_thread);

    ASSERT_TRUE(host.wait_for_completion());

    std::vector<ControlLayout> controls;
    RECT dialog_client{};
    const std::wstring shot = environment(L"VORLITH_BUILD_DIR") + L"\\update-dialog.bmp";
    DialogAnswerer answers(
        {{L"Vorlith Update Available", update_close_id, [&](HWND dialog) {
              EnumChildWindows(dialog, collect_control, reinterpret_cast<LPARAM>(&controls));
              GetClientRect(dialog, &dialog_client);
              MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&dialog_client), 2);
              save_screenshot(dialog, shot);
          }}});
    EXPECT_TRUE(finish_update_check(host.get())); // shows the dialog, frees the record
    ASSERT_TRUE(answers.results()[0].found);
    EXPECT_FALSE(finish_update_check(host.get())) << "the outcome was taken once";

    EXPECT_TRUE(check_ends());
    EXPECT_EQ(host.link_text(), L"Check For Updates");
    EXPECT_TRUE(host.link_enabled());
    EXPECT_FALSE(update_thread);

    expect_update_dialog_layout(controls, dialog_client, L"3.5.0", L"Faster start-up & smaller files");
}

TEST_F(UpdateCheckFlow, OutcomeMessages) {
    struct Case {
        unsigned port;
        const wchar_t* path;
        const wchar_t* message;
    };
    const Case cases[] = {
        {update_test_server().trusted, L"/uptodate.txt",
         L"Vorlith " VORLITH_VERSION_TEXT " is up to date.\nLatest available version: 3.4.0"},
        {update_test_server().trusted, L"/missing.txt", L"Update server returned HTTP 404."},
        {update_test_server().trusted, L"/http-url.txt", L"Update URL must start with https://"},
        {update_test_server().untrusted, L"/latest.txt", L"Failed to fetch update information."},
    };
    for (const Case& c : cases) {
        point_at(c.port, c.path);
        HostWindow host;
        begin_update_check(host.get());
        ASSERT_TRUE(host.wait_for_completion()) << narrow(c.path);
        DialogAnswerer answers({{L"Vorlith", IDOK}});
        EXPECT_TRUE(finish_update_check(host.get()));
        ASSERT_TRUE(answers.results()[0].found) << narrow(c.path);
        EXPECT_EQ(answers.results()[0].text, c.message) << narrow(c.path);
        EXPECT_TRUE(check_ends());
        EXPECT_EQ(host.link_text(), L"Check For Updates");
    }
}

TEST_F(UpdateCheckFlow, WorkerEndsTheCheckWhenTheDialogIsGone) {
    point_at(update_test_server().trusted, L"/slow.txt"); // the dialog goes before the answer
    HostWindow host;
    begin_update_check(host.get());
    HANDLE worker = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), update_thread.get(), GetCurrentProcess(), &worker,
                                SYNCHRONIZE, FALSE, 0));
    host.destroy(); // the settings dialog closes while the request runs
    ASSERT_EQ(WaitForSingleObject(worker, 30000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_EQ(update_check_running.load(), 0u) << "the worker clears the flag when its post fails";
    update_check_dialog_destroyed(nullptr);
    EXPECT_FALSE(update_thread);
}

TEST_F(UpdateCheckFlow, DialogClosingTakesAPostedCompletion) {
    point_at(update_test_server().trusted, L"/latest.txt");
    HostWindow host;
    begin_update_check(host.get());
    HANDLE worker = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), update_thread.get(), GetCurrentProcess(), &worker,
                                SYNCHRONIZE, FALSE, 0));
    ASSERT_EQ(WaitForSingleObject(worker, 30000), WAIT_OBJECT_0); // posted, not yet handled
    CloseHandle(worker);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, host.get(), WM_UPDATE_CHECK_DONE, WM_UPDATE_CHECK_DONE, PM_NOREMOVE));
    update_check_dialog_destroyed(host.get()); // what the settings dialog's WM_DESTROY does
    EXPECT_FALSE(finish_update_check(host.get())) << "the outcome went with the dialog";
    EXPECT_EQ(update_check_running.load(), 0u);
    EXPECT_FALSE(update_thread);
}

// Closing the dialog while its check runs does not end the check: only the worker's end does, so a
// second dialog cannot start a second check meanwhile.
TEST_F(UpdateCheckFlow, OneCheckAtATimeEvenAcrossDialogs) {
    point_at(update_test_server().trusted, L"/slow.txt");
    HostWindow first;
    begin_update_check(first.get());
    HANDLE worker = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), update_thread.get(), GetCurrentProcess(), &worker,
                                SYNCHRONIZE, FALSE, 0));
    update_check_dialog_destroyed(first.get()); // the first settings dialog's WM_DESTROY
    first.destroy();
    EXPECT_EQ(update_check_running.load(), 1u) << "the worker still runs";
    HostWindow second;
    begin_update_check(second.get());
    EXPECT_EQ(second.link_text(), L"Check For Updates") << "no second check starts";
    EXPECT_TRUE(second.link_enabled());
    ASSERT_EQ(WaitForSingleObject(worker, 30000), WAIT_OBJECT_0);
    CloseHandle(worker);
    EXPECT_TRUE(check_ends()) << "cleared by the worker's end";
    update_check_dialog_destroyed(second.get());
}

// Any process can post WM_UPDATE_CHECK_DONE to the settings dialog. A pointer in its lParam (here
// the address of a block this test owns, filled like a real outcome, then a wild one) is never read,
// shown or freed, and no outcome is made up from the message.
TEST(UpdateCheckMessage, APostedCompletionWithAPointerIsIgnored) {
    auto* planted =
        static_cast<UpdateResult*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(UpdateResult)));
    ASSERT_NE(planted, nullptr);
    planted->ok = 1;
    wcscpy(planted->version, L"0.0.1");
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // the dialog lists the microphones
    Settings record;
    settings_fill_defaults(record);
    update_check_running = 1; // as if a check ran (the link is disabled): its end is still not this message
    // The settings dialog as a modeless window on this thread, from its own template and procedure.
    const TemplateBlock block = make_settings_dialog_template();
    const HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), block.get(), nullptr,
                                                   settings_dialog_proc, reinterpret_cast<LPARAM>(&record));
    ASSERT_NE(dialog, nullptr) << GetLastError();
    dialog_test::MessageBoxWatcher boxes(L"Vorlith", IDOK); // what a trusted message would show
    for (const LPARAM forged :
         {reinterpret_cast<LPARAM>(planted), static_cast<LPARAM>(0x0DEAD000), LPARAM{0}})
        PostMessageW(dialog, WM_UPDATE_CHECK_DONE, 0, forged);
    dialog_test::pump_messages(500);
    update_check_running = 0;
    EXPECT_EQ(boxes.count(), 0) << narrow(boxes.texts());
    EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, planted)) << "the block was not freed";
    EXPECT_EQ(planted->ok, 1u);
    EXPECT_FALSE(IsWindowEnabled(dialog_control(dialog, update_link_id))) << "the check was not ended";
    DestroyWindow(dialog);
    HeapFree(GetProcessHeap(), 0, planted);
}

// A server that answers a byte at a time, each within the per-call timeouts, still cannot hold the
// check past its overall deadline.
TEST_F(UpdateCheckFlow, OverallDeadlineEndsATricklingAnswer) {
    point_at(update_test_server().trusted, L"/trickle.txt");
    const DWORD saved = update_check_deadline_ms;
    update_check_deadline_ms = 2000; // the product's deadline is 20 s
    auto* result =
        static_cast<UpdateResult*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(UpdateResult)));
    ASSERT_NE(result, nullptr);
    check_for_update(result);
    update_check_deadline_ms = saved;
    EXPECT_EQ(result->ok, 0u);
    EXPECT_EQ(std::wstring(result->error), L"Update check took too long.");
    free_update_result(result);
}

TEST(UpdateDialog, LongDescriptionWrapsInsideItsArea) {
    UpdateResult result{};
    result.ok = 1;
    result.newer = 1;
    wcscpy(result.version, L"10.20.30-rc4");
    wcscpy(result.description, L"Recording starts faster, the HUD stays out of the capture on every monitor, "
                               L"and audio from a single application can be recorded on Windows 11.");
    wcscpy(result.url, L"https://example.test/download");
    std::vector<ControlLayout> controls;
    RECT client{};
    DialogAnswerer answers({{L"Vorlith Update Available", update_close_id, [&](HWND dialog) {
                                 inspect_update_dialog(dialog, controls, client, L"update-dialog-long.bmp");
                             }}});
    show_update_dialog(nullptr, &result);
    ASSERT_TRUE(answers.results()[0].found);
    expect_update_dialog_layout(controls, client, result.version, result.description);
}

std::vector<std::wstring> opened_addresses;
void record_opened_address(HWND, const wchar_t* address) {
    opened_addresses.push_back(address);
}

TEST(UpdateDialog, ViewUpdateOpensOnlyHttpsAddresses) {
    // The opener seam shows what would reach the shell. The batch file is a record that did not come
    // through the parser: handed to the shell, it would run.
    const WebAddressOpener saved = web_address_opener;
    web_address_opener = record_opened_address;
    opened_addresses.clear();
    for (const wchar_t* url : {L"C:\\Users\\Public\\update.bat", L"http://example.test/download",
                               L"HTTPS://example.test/download"}) {
        UpdateResult result{};
        wcscpy(result.version, L"9.9.9");
        wcscpy(result.url, url);
        DialogAnswerer answers({{L"Vorlith Update Available", update_view_id}});
        show_update_dialog(nullptr, &result); // View Update closes the dialog
        ASSERT_TRUE(answers.results()[0].found) << narrow(url);
    }
    web_address_opener = saved;
    EXPECT_EQ(opened_addresses, (std::vector<std::wstring>{L"HTTPS://example.test/download"}))
        << "only the https address is opened, once";
}

TEST(UpdateDialog, CloseEscapeAndEnterEndTheDialog) {
    UpdateResult result{};
    wcscpy(result.version, L"9.9.9");
    wcscpy(result.url, L"https://example.test/download");
    for (int button : {IDCANCEL, IDOK, update_close_id}) {
        std::wstring version;
        DialogAnswerer answers({{L"Vorlith Update Available", button, [&](HWND dialog) {
                                     version = window_text(GetDlgItem(dialog, update_version_id));
                                 }}});
        show_update_dialog(nullptr, &result);
        ASSERT_TRUE(answers.results()[0].found) << button;
        EXPECT_EQ(version, L"9.9.9");
    }
}

} // namespace
