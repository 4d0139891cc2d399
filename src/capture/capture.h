#pragma once
// Screen capture through Windows.Graphics.Capture: the process-wide Capture record, the Direct3D 11
// device, the capture item of a window or a monitor (optionally cropped to a region), the running
// session and its frame-arrived and closed handlers.
//
// Threads: capture_init, the create operations, capture_start and the start variants run on the
// user-interface thread. The frame-arrived and closed handlers run on system threads (the frame pool
// is free-threaded); capture_stop runs on the user-interface thread, or on the frame thread when
// on_frame asks to stop.
#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>

#include "capture/capture_abi.h"

struct Capture;

// What the frame-arrived handler passes to on_frame; valid only during the call (no references taken).
struct CapturedFrame {
    ID3D11Texture2D* texture;          // the captured B8G8R8A8 surface
    int64_t time;                      // SystemRelativeTime converted to performance-counter ticks
    RECT crop;                         // the part of the texture to record
    winrt_abi::SizeInt32 content_size; // the frame's ContentSize
    winrt_abi::IDirect3D11CaptureFrame* frame;
};

// Per-frame callback: a frame, or null when the captured item was closed. False ends the capture.
using OnFrameFunction = bool (*)(Capture& capture, const CapturedFrame* frame);

// The two event handlers live inside Capture and are never freed: AddRef and Release return 1.
// QueryInterface answers its own interface, IAgileObject and IUnknown.
struct FrameArrivedHandler final : winrt_abi::IFramePoolHandler {
    Capture* owner = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE Invoke(winrt_abi::IDirect3D11CaptureFramePool* sender,
                                     IInspectable* args) noexcept override;
};
struct ClosedHandler final : winrt_abi::IItemClosedHandler {
    Capture* owner = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) noexcept override;
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE Invoke(winrt_abi::IGraphicsCaptureItem* sender,
                                     IInspectable* args) noexcept override;
};

struct Capture {
    // Activation factories, obtained once by capture_init and deliberately never released (they live
    // for the whole process; releasing them during exit would run after the runtime is gone).
    winrt_abi::IGraphicsCaptureItemInterop* item_interop;
    winrt_abi::IDirect3D11CaptureFramePoolStatics2* frame_pool_statics;
    // Per recording: set by the create operations and capture_start (user-interface thread), taken
    // away by capture_stop under `lock`; the frame thread copies `device` under `lock`.
    Microsoft::WRL::ComPtr<winrt_abi::IDirect3DDevice> device;
    Microsoft::WRL::ComPtr<winrt_abi::IGraphicsCaptureItem> item;
    Microsoft::WRL::ComPtr<winrt_abi::IDirect3D11CaptureFramePool> frame_pool;
    Microsoft::WRL::ComPtr<winrt_abi::IGraphicsCaptureSession> session;
    OnFrameFunction on_frame; // set once by capture_init
    FrameArrivedHandler frame_arrived_handler;
    ClosedHandler closed_handler;
    EventRegistrationToken frame_arrived_token; // 0 when not registered
    EventRegistrationToken closed_token;        // 0 when not registered
    // The size the pool was last created or recreated for. Set at create (user-interface thread, before
    // the session starts); afterwards written only by the frame-arrived handler, whose calls the pool
    // does not overlap.
    winrt_abi::SizeInt32 pool_size;
    RECT crop;   // fixed crop of monitor and region targets; first crop of a window target
    HWND window; // the captured window; null for monitor and region targets
    bool only_client_area;
    bool corner_changed; // the window's corner preference was set and goes back to the default at stop
    SRWLOCK lock;        // guards the per-recording references between capture_stop and the frame thread
    // What capture_init's factory look-ups answered, and the call and HRESULT of the last failed create
    // or start (its trace line says the same); user-interface thread only. The self-test reports them.
    HRESULT item_factory_result;
    HRESULT pool_factory_result;
    const wchar_t* failed_call;
    HRESULT failed_result;
};

extern Capture capture;

// The platform calls that Wine lacks go through this table so that tests can stand in for them.
struct CapturePlatform {
    decltype(&D3D11CreateDevice) create_d3d11_device;
    HRESULT(WINAPI* get_activation_factory)(HSTRING class_id, REFIID iid, void** factory);
    // Null until capture_init looks it up in d3d11.dll; stays null where d3d11.dll lacks it.
    winrt_abi::CreateDirect3D11DeviceFromDXGIDeviceFn create_device_from_dxgi;
    HRESULT(WINAPI* get_window_attribute)(HWND window, DWORD attribute, void* value, DWORD size);
    HRESULT(WINAPI* set_window_attribute)(HWND window, DWORD attribute, const void* value, DWORD size);
};
extern CapturePlatform capture_platform;

inline constexpr DWORD dwm_window_corner_preference = 33; // DWMWA_WINDOW_CORNER_PREFERENCE
inline constexpr uint32_t dwm_corner_default = 0;         // DWMWCP_DEFAULT
inline constexpr uint32_t dwm_corner_do_not_round = 1;    // DWMWCP_DONOTROUND

// The Direct3D 11 device for a recording (HardwareEncoder / HardwarePreferIntegrated choose the
// adapter; with HardwareEncoder it is made with video support, which the GPU encoder needs), or null
// after the balloon "Cannot create D3D11 device!", or after the notice video_support_refusal_text when
// HardwareEncoder is on and the driver makes no device with video support.
Microsoft::WRL::ComPtr<ID3D11Device> create_graphics_device();

// create_graphics_device without the balloon or the refusal: D3D11CreateDevice's answer and the device.
// `video_result` is what the attempt with video support answered (S_OK: the device has it), S_FALSE
// when the settings did not ask for it (no HardwareEncoder); after a failed attempt the device is made
// without video support, for the self-test's other checks. The self-test reports all of them.
HRESULT make_graphics_device(Microsoft::WRL::ComPtr<ID3D11Device>& device, HRESULT& video_result);

// Once at start-up: the runtime, the two activation factories, on_frame and the handlers.
void capture_init(OnFrameFunction on_frame);

// The item, frame pool and device wrapper for a window or a monitor (region: a rectangle relative to
// the monitor's top-left corner, or null). False leaves nothing of the recording behind.
bool capture_create_for_window(ID3D11Device* device, HWND window, bool only_client_area,
                               bool disable_rounded_corners);
bool capture_create_for_monitor(ID3D11Device* device, HMONITOR monitor, const RECT* region);

// The part of a frame to record, for a usable texture size; {0,0,0,0} when the window's bounds are unknown.
RECT capture_get_crop(int32_t width, int32_t height);

// Starts the session (cursor and border as 0/1; options Windows lacks are skipped).
bool capture_start(bool cursor, bool border);

// Removes the handlers, closes the session and the pool, releases the item and the device wrapper and
// restores the window's corners if they were changed. Safe to call twice, or after a failed create.
void capture_stop();
