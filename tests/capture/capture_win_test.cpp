// The capture code under Wine against doubles of the Windows.Graphics.Capture classes (same ABI),
// reached through the activation-factory seam, with textures from Wine's real Direct3D 11 device.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "shell/tray.h"
#include "capture/capture.h"
#include "capture_doubles.h"
#include "support/win_test_support.h"
#include "support/test_texture.h"

using Microsoft::WRL::ComPtr;
using namespace capture_doubles;
using namespace winrt_abi;

namespace {

// One entry per call of the frame callback. A null call stores only null_frame set and zeros, and
// a real frame stores its time, crop, content size and the width read from its texture.
struct SeenFrame {
    bool null_frame;
    int64_t time;
    RECT crop;
    SizeInt32 content;
    UINT texture_width;
};
// Filled by record_frame in call order and cleared in SetUp, so each test sees only its own calls.
std::vector<SeenFrame> seen;
// What record_frame returns for a real frame. SetUp puts it back to true, and
// FalseFromOnFrameStopsTheCapture sets it false to check that a false answer stops the capture.
bool on_frame_result = true;

// Installed in SetUp as the frame callback. It checks that it is handed the global capture and
// appends "frame" or "null frame" to log. The pool double's own entries, such as "recreate
// 500x300", land in the same log, so their order against the frames can be checked. A null frame
// always answers false.
bool record_frame(Capture& c, const CapturedFrame* frame) {
    EXPECT_EQ(&c, &capture);
    if (!frame) {
        seen.push_back({true, 0, {}, {}, 0});
        log.push_back("null frame");
        return false;
    }
    D3D11_TEXTURE2D_DESC desc{};
    frame->texture->GetDesc(&desc);
    seen.push_back({false, frame->time, frame->crop, frame->content_size, desc.Width});
    log.push_back("frame");
    return on_frame_result;
}

// Asks for a hardware device at feature level 11_0 only, with no flags. The HRESULT is dropped and
// a null result stands for failure, which SetUp turns into a skipped test.
ComPtr<ID3D11Device> make_device() {
    ComPtr<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    (void)D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                            &device, nullptr, nullptr);
    return device;
}

using test_support::make_texture;

// With a parent the window is a visible child. Without one it is a visible top-level 400x300
// window at (10,10).
HWND make_window(DWORD ex_style = 0, HWND parent = nullptr) {
    const DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    return CreateWindowExW(ex_style, L"STATIC", L"capture target", style, 10, 10, 400, 300, parent, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

class CaptureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        install(record_frame);
        saved_frequency_ = qpc_frequency;
        // A worked example: 123456789 units of 100 ns are 12.3456789 s. At 24 MHz that gives
        // 296296293.6 ticks, and the expected 296296293 shows the fraction is cut off.
        qpc_frequency = 24000000; // not 10 MHz, so that 100-ns units and counter ticks differ
        seen.clear();
        log.clear();
        on_frame_result = true;
        item_interop->fail = S_OK;
        // Each item the double makes reports 640x360, which becomes the monitor pool's size
        // checked in the first test.
        item_interop->item_size = {640, 360};
        pool_statics->fail = S_OK;
        dwm_bounds_result = S_OK;
        dwm_corner_set_result = S_OK;
        dwm_corner_value = 0;
        dwm_corner_sets = 0;
        device_ = make_device();
        if (!device_) GTEST_SKIP() << "no Direct3D 11 device (no display?)";
        // Live objects counted after the device exists. expect_all_released compares against this
        // count, so objects made before the test are not counted against it.
        baseline_ = live_objects.load();
    }
    void TearDown() override {
        qpc_frequency = saved_frequency_;
        capture_stop();
        // The factories keep their last item and pool. Dropping those references here keeps one
        // test's objects from living on into the next.
        if (item_interop) item_interop->last_item.Reset();
        if (pool_statics) pool_statics->last_pool.Reset();
    }
    // After the stop and once the factories forgot their last objects, nothing may stay alive.
    void expect_all_released() {
        // Without these resets the factories' own references would keep the last item and pool
        // counted as live.
        item_interop->last_item.Reset();
        pool_statics->last_pool.Reset();
        EXPECT_EQ(live_objects.load(), baseline_)
            << "a capture object was not released: devices " << Counted<FakeDevice>::live_of_kind
            << ", items " << Counted<FakeItem>::live_of_kind << ", pools " << Counted<FakePool>::live_of_kind
            << ", sessions " << Counted<FakeSession>::live_of_kind << ", frames "
            << Counted<FakeFrame>::live_of_kind << ", surfaces " << Counted<FakeSurface>::live_of_kind;
    }
    // Both accessors dereference the factories' last object, so they are valid only after a create
    // has succeeded.
    FakePool& pool() { return *pool_statics->last_pool.Get(); }
    FakeItem& item() { return *item_interop->last_item.Get(); }

    ComPtr<ID3D11Device> device_;
    int baseline_ = 0;
    int64_t saved_frequency_ = 0;
};

TEST_F(CaptureTest, MonitorFramesReachOnFrameWithTimeCropAndContentSize) {
    const RECT region{100, 50, 420, 290};
    ASSERT_TRUE(capture_create_for_monitor(device_.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           &region));
    EXPECT_EQ(pool().size.Width, 640);
    // The first argument shows up as the session's cursor value, 1 here. With it false the session
    // keeps -1, as seen when the cursor option is missing.
    ASSERT_TRUE(capture_start(true, false));
    ASSERT_NE(pool().last_session, nullptr);
    EXPECT_TRUE(pool().last_session->started);
    EXPECT_EQ(pool().last_session->cursor, 1);

    const ComPtr<ID3D11Texture2D> texture = make_texture(device_.Get(), 640, 360);
    // The frame is the pool's own size of 640x360, so no Recreate follows. The region passed at
    // create comes back unchanged as the crop.
    pool().deliver(texture.Get(), 123456789, {640, 360}); // 100-ns units
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].time, 296296293) << "12.3456789 s on the 24 MHz counter";
    EXPECT_EQ(seen[0].crop.left, 100);
    EXPECT_EQ(seen[0].crop.top, 50);
    EXPECT_EQ(seen[0].crop.right, 420);
    EXPECT_EQ(seen[0].crop.bottom, 290);
    EXPECT_EQ(seen[0].content.Width, 640);
    EXPECT_EQ(seen[0].texture_width, 640u);
    EXPECT_EQ(pool().recreates, 0) << "same size as the pool: no Recreate";
}

TEST_F(CaptureTest, ContentSizeChangeRecreatesThePoolOnceAfterThatFrame) {
    ASSERT_TRUE(capture_create_for_monitor(device_.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           nullptr));
    ASSERT_TRUE(capture_start(false, false));
    const ComPtr<ID3D11Texture2D> texture = make_texture(device_.Get(), 640, 360);
    pool().deliver(texture.Get(), 1, {640, 360});
    pool().deliver(texture.Get(), 2, {500, 300});
    pool().deliver(texture.Get(), 3, {500, 300});
    // The 500x300 frame still reaches the callback before the pool is recreated. The third frame
    // already matches the new size, so only one Recreate happens.
    const std::vector<std::string> want = {"frame", "frame", "recreate 500x300", "frame"};
    EXPECT_EQ(log, want);
    EXPECT_EQ(pool().recreates, 1);
}

TEST_F(CaptureTest, EmptyCropSkipsTheFrameWithoutRecreate) {
    const HWND window = make_window();
    ASSERT_TRUE(window);
    dwm_bounds = {10, 10, 410, 310};
    ASSERT_TRUE(capture_create_for_window(device_.Get(), window, false, false));
    // The DWM bounds {10,10,410,310} give a 400x300 crop, and the pool starts at that size instead
    // of the item's 640x360.
    EXPECT_EQ(capture.pool_size.Width, 400) << "a window's pool size starts as its crop";
    ASSERT_TRUE(capture_start(false, false));
    const ComPtr<ID3D11Texture2D> texture = make_texture(device_.Get(), 640, 360);
    // Failing bounds give an empty crop. The frame is then dropped before the callback and before
    // any size comparison, so no Recreate happens.
    dwm_bounds_result = E_FAIL; // the window's bounds cannot be read: empty crop
    pool().deliver(texture.Get(), 1, {640, 360});
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(pool().recreates, 0);
    dwm_bounds_result = S_OK;
    pool().deliver(texture.Get(), 2, {640, 360});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].crop.right, 400);
    EXPECT_EQ(seen[0].crop.bottom, 300);
    // The 640x360 content differs from the 400x300 crop the pool was made with, so this first
    // delivered frame recreates the pool.
    EXPECT_EQ(pool().recreates, 1) << "the first frame whose content differs from the crop recreates";
    DestroyWindow(window);
}

TEST_F(CaptureTest, ClientAreaCropFollowsTheRealWindow) {
    const HWND window = make_window();
    ASSERT_TRUE(window);
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    // Frame bounds 8 pixels left of and 30 above the client area.
    dwm_bounds = {origin.x - 8, origin.y - 30, origin.x + client.right + 8, origin.y + client.bottom + 8};
    ASSERT_TRUE(capture_create_for_window(device_.Get(), window, true, false));
    const RECT wide = capture_get_crop(2000, 2000);
    EXPECT_EQ(wide.left, 8);
    EXPECT_EQ(wide.top, 30);
    EXPECT_EQ(wide.right, 8 + client.right);
    EXPECT_EQ(wide.bottom, 30 + client.bottom);
    // The crop is clipped to the content size. Its right and bottom become 100 and 80 even though
    // the client area is larger.
    const RECT cut = capture_get_crop(100, 80); // content smaller than the client area
    EXPECT_EQ(cut.right, 100);
    EXPECT_EQ(cut.bottom, 80);
    // The frame now starts 5 pixels right of the client origin, which would make the offset -5,
    // and the crop's left is held at 0.
    dwm_bounds.left = origin.x + 5; // client origin left of the frame: clamped to 0
    EXPECT_EQ(capture_get_crop(2000, 2000).left, 0);
    DestroyWindow(window);
}

TEST_F(CaptureTest, ClosedItemGivesTheNullFrameCall) {
    ASSERT_TRUE(capture_create_for_monitor(device_.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           nullptr));
    ASSERT_TRUE(capture_start(false, false));
    // Closing the item runs the closed handler, which reaches the callback once with a null frame.
    item().close_item();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0].null_frame);
}

TEST_F(CaptureTest, FalseFromOnFrameStopsTheCapture) {
    ASSERT_TRUE(capture_create_for_monitor(device_.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           nullptr));
    ASSERT_TRUE(capture_start(false, false));
    on_frame_result = false;
    const ComPtr<ID3D11Texture2D> texture = make_texture(device_.Get(), 640, 360);
    pool().deliver(texture.Get(), 1, {640, 360});
    // A false answer stops the capture from inside the frame handler. The pool loses its handler
    // and is closed exactly once, and the session is cleared.
    EXPECT_EQ(pool().arrived, nullptr) << "handler removed by the stop";
    EXPECT_EQ(pool().closes, 1);
    EXPECT_FALSE(capture.session);
}

TEST_F(CaptureTest, StopTwiceRemovesHandlersAndReleasesEverything) {
    ASSERT_TRUE(capture_create_for_monitor(device_.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           nullptr));
    ASSERT_TRUE(capture_start(false, true));
    FakeSession* session = pool().last_session;
    const ComPtr<ID3D11Texture2D> texture = make_texture(device_.Get(), 640, 360);
    // The 320x200 content differs from the 640x360 pool, so the frame causes a Recreate.
    pool().deliver(texture.Get(), 1, {320, 200}); // a Recreate hands the pool one more device reference
    capture_stop();
    EXPECT_EQ(pool().removed, 1);
    EXPECT_EQ(item().removed, 1);
    EXPECT_EQ(pool().closes, 1);
    // The stop zeroes both event tokens, which is how the second stop finds nothing to remove.
    EXPECT_EQ(capture.frame_arrived_token.value, 0);
    EXPECT_EQ(capture.closed_token.value, 0);
    (void)session; // freed with the stop: its close is counted through the live-object count below
    capture_stop();
    EXPECT_EQ(pool().removed, 1) << "the second stop does nothing";
    EXPECT_EQ(pool().closes, 1);
    // Until this copy is released, the device wrapper still counts as live.
    pool().device.Reset(); // the double's own copy of the device wrapper
    expect_all_released();
}

TEST_F(CaptureTest, FailedCreateLeavesNothingBehind) {
    pool_statics->fail = E_OUTOFMEMORY;
    // The item is made, but the pool cannot be. The create then clears the item and device it
    // already held, and a stop afterwards finds nothing.
    EXPECT_FALSE(capture_create_for_monitor(device_.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                            nullptr));
    EXPECT_FALSE(capture.item);
    EXPECT_FALSE(capture.device);
    capture_stop(); // after a failed start: harmless
    expect_all_released();
}

TEST_F(CaptureTest, RoundedCornersRestoredOnlyWhenChanged) {
    const HWND window = make_window();
    ASSERT_TRUE(window);
    dwm_bounds = {0, 0, 400, 300};
    // The double keeps whatever value was last set here. It starts at 2, and the test reads it
    // after each set.
    dwm_corner_value = 2; // round (the double refuses to tell it, as the attribute is set-only)
    // With the fourth argument true, the create sets the corner value to 1 while recording. The
    // stop then sets it to 0, which makes two sets in all.
    ASSERT_TRUE(capture_create_for_window(device_.Get(), window, false, true));
    EXPECT_EQ(dwm_corner_value, 1u) << "do not round while recording";
    capture_stop();
    EXPECT_EQ(dwm_corner_value, 0u) << "the system's default is back";
    EXPECT_EQ(dwm_corner_sets, 2);

    dwm_corner_sets = 0;
    // When the set is refused, the create tries once and records nothing to undo, so the stop sets
    // nothing.
    dwm_corner_set_result = E_INVALIDARG; // Windows 10: no corner attribute
    ASSERT_TRUE(capture_create_for_window(device_.Get(), window, false, true));
    capture_stop();
    EXPECT_EQ(dwm_corner_sets, 1) << "one attempt, nothing to restore";

    dwm_corner_sets = 0;
    dwm_corner_set_result = S_OK;
    // With the fourth argument false, the corner attribute is never touched.
    ASSERT_TRUE(capture_create_for_window(device_.Get(), window, false, false)); // KeepRoundedWindowCorners
    capture_stop();
    EXPECT_EQ(dwm_corner_sets, 0);
    DestroyWindow(window);
}

// The two handlers are members of the global capture. Their AddRef and Release both answer 1, so
// they do no reference counting and live as long as the capture does.
TEST_F(CaptureTest, HandlersAnswerTheirInterfacesAgileObjectAndUnknownOnly) {
    struct Case {
        IUnknown* handler;
        IID own, other;
    };
    const Case cases[] = {
        {&capture.frame_arrived_handler, __uuidof(IFramePoolHandler), __uuidof(IItemClosedHandler)},
        {&capture.closed_handler, __uuidof(IItemClosedHandler), __uuidof(IFramePoolHandler)},
    };
    for (const Case& c : cases) {
        for (const IID& iid : {c.own, __uuidof(IAgileObject), __uuidof(IUnknown)}) {
            void* object = nullptr;
            EXPECT_EQ(c.handler->QueryInterface(iid, &object), S_OK);
            EXPECT_EQ(object, c.handler);
        }
        // The out-pointer starts non-null so the test can see that a refused interface writes null
        // into it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(c.handler->QueryInterface(c.other, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);
        // The test refuses IInspectable, even though the handlers are WinRT delegates.
        EXPECT_EQ(c.handler->QueryInterface(__uuidof(IInspectable), &object), E_NOINTERFACE);
        EXPECT_EQ(c.handler->QueryInterface(c.own, nullptr), E_POINTER);
        EXPECT_EQ(c.handler->AddRef(), 1u);
        EXPECT_EQ(c.handler->Release(), 1u);
    }
}

TEST_F(CaptureTest, SessionWithoutTheCursorOptionStillStarts) {
    ASSERT_TRUE(capture_create_for_monitor(device_.Get(), MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY),
                                           nullptr));
    // Without the second session interface, the cursor setting is skipped. The session keeps -1
    // and still starts.
    pool().session_cursor_option = false; // no IGraphicsCaptureSession2: the option is skipped
    ASSERT_TRUE(capture_start(true, true));
    EXPECT_TRUE(pool().last_session->started);
    EXPECT_EQ(pool().last_session->cursor, -1);
}

// The hand-declared IIDs against the values Windows documents.
TEST(CaptureAbi, InterfaceIdsMatchTheWindowsValues) {
    struct Case {
        IID iid;
        const wchar_t* text;
    };
    const Case cases[] = {
        {__uuidof(IGraphicsCaptureItem), L"{79C3F95B-31F7-4EC2-A464-632EF5D30760}"},
        {__uuidof(IGraphicsCaptureItemInterop), L"{3628E81B-3CAC-4C60-B7F4-23CE0E0C3356}"},
        {__uuidof(IDirect3D11CaptureFramePool), L"{24EB6D22-1975-422E-82E7-780DBD8DDF24}"},
        {__uuidof(IDirect3D11CaptureFramePoolStatics2), L"{589B103F-6BBC-5DF5-A991-02E28B3B66D5}"},
        {__uuidof(IDirect3D11CaptureFrame), L"{FA50C623-38DA-4B32-ACF3-FA9734AD800E}"},
        {__uuidof(IGraphicsCaptureSession), L"{814E42A9-F70F-4AD7-939B-FDDCC6EB880D}"},
        {__uuidof(IGraphicsCaptureSession2), L"{2C39AE40-7D2E-5044-804E-8B6799D4CF9E}"},
        {__uuidof(IGraphicsCaptureSession3), L"{F2CDD966-22AE-5EA1-9596-3A289344C3BE}"},
        {__uuidof(IFramePoolHandler), L"{51A947F7-79CF-5A3E-A3A5-1289CFA6DFE8}"},
        {__uuidof(IItemClosedHandler), L"{E9C610C0-A68C-5BD9-8021-8589346EEEE2}"},
        {__uuidof(IClosable), L"{30D5A829-7FA4-4026-83BB-D75BAE4EA99E}"},
        {__uuidof(IDirect3DDevice), L"{A37624AB-8D5F-4650-9D3E-9EAE3D9BC670}"},
        {__uuidof(IDirect3DSurface), L"{0BF4A146-13C1-4694-BEE3-7ABF15EAF586}"},
        {__uuidof(IDirect3DDxgiInterfaceAccess), L"{A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1}"},
    };
    for (const Case& c : cases) {
        IID want{};
        // Each text is parsed with IIDFromString, and the test fails outright if a string cannot
        // be parsed, before any comparison.
        ASSERT_EQ(IIDFromString(c.text, &want), S_OK);
        EXPECT_TRUE(IsEqualIID(c.iid, want)) << test_support::narrow(c.text);
    }
}

} // namespace
