/*
 * Drives Windows Graphics Capture through one global Capture. capture_init loads the activation
 * factories and the device wrapper function; a create call then makes the item and a free-threaded
 * frame pool; capture_start opens the session and registers both handlers; capture_stop tears it
 * all down. Frames arrive on system threads in FrameArrivedHandler::Invoke, which crops each one,
 * converts its time to counter ticks, hands it to on_frame and recreates the pool when the content
 * size changes. The SRW lock guards the objects that stop takes away while a handler may still
 * read them. System calls go through capture_platform's function pointers.
 */
#include "capture/capture.h"

#include <dwmapi.h>
#include <roapi.h>
#include <winstring.h>

#include <algorithm>
#include <utility>

#include "core/app.h"
#include "core/trace.h"
#include "capture/capture_crop.h"
#include "capture/frame_rules.h"

using Microsoft::WRL::ComPtr;
using namespace winrt_abi;

// The single capture state; both handlers reach it through the owner pointer set in capture_init.
Capture capture;

// The third entry, the DXGI wrapper function, starts null and is filled in by capture_init from
// d3d11.dll unless it is already set.
CapturePlatform capture_platform = {D3D11CreateDevice, RoGetActivationFactory, nullptr, DwmGetWindowAttribute,
                                    DwmSetWindowAttribute};

namespace {

// The buffer count of the pool; the same count is passed again whenever the pool is recreated.
constexpr INT32 pool_buffers = 2;

// Both handlers answer the same three interfaces; `own` is the handler's own interface.
HRESULT answer_query(IUnknown* self, REFIID own, REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, own) || IsEqualIID(iid, __uuidof(IAgileObject)) ||
        IsEqualIID(iid, __uuidof(IUnknown))) {
        *object = self;
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

template <class Interface>
void close_if_closable(Interface* object) {
    ComPtr<IClosable> closable;
    // Close errors are ignored; an object without IClosable is left to its last Release.
    if (object && SUCCEEDED(object->QueryInterface(__uuidof(IClosable), &closable))) (void)closable->Close();
}

HRESULT get_factory(const wchar_t* class_name, REFIID iid, void** factory) {
    HSTRING_HEADER header;
    HSTRING name = nullptr;
    // The string reference points at class_name without copying it, so class_name must stay alive
    // until the factory call returns.
    HRESULT hr =
        WindowsCreateStringReference(class_name, static_cast<UINT32>(wcslen(class_name)), &header, &name);
    if (SUCCEEDED(hr)) hr = capture_platform.get_activation_factory(name, iid, factory);
    if (FAILED(hr)) {
        *factory = nullptr;
        trace_eventf(L"capture.factory_failed call=RoGetActivationFactory hr=0x%08X",
                     static_cast<unsigned>(hr));
    }
    return hr;
}

// The failure the self-test reports; the caller traces it.
bool note_failure(const wchar_t* call, HRESULT hr) {
    // Only the latest failure is kept; a later one overwrites it.
    capture.failed_call = call;
    capture.failed_result = hr;
    return false;
}

// Both create operations begin with the WinRT wrapper of the Direct3D device.
bool wrap_device(ID3D11Device* device, ComPtr<IDirect3DDevice>& wrapper) {
    // Null when capture_init found no such export in the system d3d11.dll.
    if (!capture_platform.create_device_from_dxgi) {
        trace_event(L"capture.create_failed call=CreateDirect3D11DeviceFromDXGIDevice missing");
        return note_failure(L"CreateDirect3D11DeviceFromDXGIDevice",
                            HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
    }
    ComPtr<IDXGIDevice> dxgi_device;
    // Each step runs only if the one before succeeded, so hr holds the first failure.
    HRESULT hr = device->QueryInterface(IID_PPV_ARGS(&dxgi_device));
    ComPtr<IInspectable> inspectable;
    if (SUCCEEDED(hr)) hr = capture_platform.create_device_from_dxgi(dxgi_device.Get(), &inspectable);
    if (SUCCEEDED(hr)) hr = inspectable->QueryInterface(__uuidof(IDirect3DDevice), &wrapper);
    if (FAILED(hr)) {
        trace_eventf(L"capture.create_failed call=CreateDirect3D11DeviceFromDXGIDevice hr=0x%08X",
                     static_cast<unsigned>(hr));
        return note_failure(L"CreateDirect3D11DeviceFromDXGIDevice", hr);
    }
    return true;
}

// Both create operations then make the item, then the free-threaded pool at the item's size.
bool create_item_and_pool(ID3D11Device* device, HWND window, HMONITOR monitor, SizeInt32& item_size) {
    Capture& c = capture;
    // Either missing factory fails here; the item factory's result is reported first when that
    // factory failed.
    if (!c.item_interop || !c.frame_pool_statics) {
        trace_event(L"capture.create_failed factories=missing");
        return note_failure(L"RoGetActivationFactory",
                            FAILED(c.item_factory_result) ? c.item_factory_result : c.pool_factory_result);
    }
    ComPtr<IDirect3DDevice> wrapper;
    if (!wrap_device(device, wrapper)) return false;
    ComPtr<IGraphicsCaptureItem> item;
    // A window handle selects CreateForWindow; with none, the monitor is used.
    const HRESULT item_hr =
        window ? c.item_interop->CreateForWindow(window, __uuidof(IGraphicsCaptureItem), &item)
               : c.item_interop->CreateForMonitor(monitor, __uuidof(IGraphicsCaptureItem), &item);
    if (FAILED(item_hr) || !item) {
        trace_eventf(L"capture.create_failed call=%ls hr=0x%08X",
                     window ? L"CreateForWindow" : L"CreateForMonitor", static_cast<unsigned>(item_hr));
        return note_failure(window ? L"CreateForWindow" : L"CreateForMonitor",
                            FAILED(item_hr) ? item_hr : E_POINTER);
    }
    item_size = {};
    HRESULT hr = item->get_Size(&item_size);
    if (FAILED(hr)) {
        trace_eventf(L"capture.create_failed call=get_Size hr=0x%08X", static_cast<unsigned>(hr));
        return note_failure(L"get_Size", hr);
    }
    ComPtr<IDirect3D11CaptureFramePool> pool;
    // The pool is sized to the whole item; cropping is applied to each frame separately.
    hr = c.frame_pool_statics->CreateFreeThreaded(wrapper.Get(), pixel_format_b8g8r8a8_unorm, pool_buffers,
                                                  item_size, &pool);
    if (FAILED(hr) || !pool) {
        trace_eventf(L"capture.create_failed call=CreateFreeThreaded hr=0x%08X", static_cast<unsigned>(hr));
        return note_failure(L"CreateFreeThreaded", FAILED(hr) ? hr : E_POINTER);
    }
    // The three objects are published together under the lock, since the frame handler and
    // capture_stop read or take them from other threads.
    AcquireSRWLockExclusive(&c.lock);
    c.device = std::move(wrapper);
    c.item = std::move(item);
    c.frame_pool = std::move(pool);
    ReleaseSRWLockExclusive(&c.lock);
    return true;
}

CropRect to_crop(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
RECT to_rect(const CropRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}

} // namespace

HRESULT FrameArrivedHandler::QueryInterface(REFIID iid, void** object) noexcept {
    return answer_query(this, __uuidof(IFramePoolHandler), iid, object);
}

HRESULT ClosedHandler::QueryInterface(REFIID iid, void** object) noexcept {
    return answer_query(this, __uuidof(IItemClosedHandler), iid, object);
}

// Runs on a system thread-pool thread (the pool is free-threaded). `sender` is the pool; the caller
// keeps it alive for the call, so it is used instead of the field that capture_stop may clear.
HRESULT FrameArrivedHandler::Invoke(IDirect3D11CaptureFramePool* sender, IInspectable*) noexcept {
    // owner is set by capture_init before any handler can be registered.
    Capture& c = *owner;
    if (!sender) return S_OK;
    ComPtr<IDirect3D11CaptureFrame> frame;
    // No frame being available is not an error; the handler simply returns.
    if (FAILED(sender->TryGetNextFrame(&frame)) || !frame) return S_OK;

    TimeSpan time{};
    SizeInt32 content{};
    ComPtr<ID3D11Texture2D> texture;
    {
        ComPtr<IDirect3DSurface> surface;
        ComPtr<IDirect3DDxgiInterfaceAccess> access;
        HRESULT hr = frame->get_SystemRelativeTime(&time);
        if (SUCCEEDED(hr)) hr = frame->get_ContentSize(&content);
        if (SUCCEEDED(hr)) hr = frame->get_Surface(&surface);
        if (SUCCEEDED(hr) && surface)
            hr = surface->QueryInterface(__uuidof(IDirect3DDxgiInterfaceAccess), &access);
        if (SUCCEEDED(hr) && access) hr = access->GetInterface(IID_PPV_ARGS(&texture));
        if (FAILED(hr) || !texture) {
            trace_eventf(L"capture.frame_failed hr=0x%08X", static_cast<unsigned>(hr));
            return S_OK;
        }
    } // the surface and its access interface are released here
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);

    // The smaller of the reported content and the texture is used, so the crop never reaches past
    // either of them.
    const RECT crop = capture_get_crop(std::min(content.Width, static_cast<int32_t>(desc.Width)),
                                       std::min(content.Height, static_cast<int32_t>(desc.Height)));
    if (crop_is_empty(to_crop(crop))) return S_OK; // skipped: no resize check either

    // The frame's time is in 100-ns units; the recording clock counts performance-counter ticks.
    const int64_t counter = frame_time_to_counter(time.Duration, qpc_frequency);
    // The captured frame borrows texture and frame; on_frame must be done with them, because both
    // are reset right after it returns.
    CapturedFrame captured{texture.Get(), counter, crop, content, frame.Get()};
    // Without on_frame, the capture keeps going.
    const bool go_on = c.on_frame ? c.on_frame(c, &captured) : true;
    texture.Reset();
    frame.Reset();

    // Example: with pool_size 1280x720, a frame whose content is 1300x720 stores 1300x720 and
    // recreates the pool at that size, so the next frames match.
    if (content.Width != c.pool_size.Width || content.Height != c.pool_size.Height) {
        c.pool_size = content;
        // The device is copied under a shared lock, so a concurrent capture_stop cannot release it
        // while Recreate uses it.
        AcquireSRWLockShared(&c.lock);
        const ComPtr<IDirect3DDevice> device = c.device; // null once the capture was stopped
        ReleaseSRWLockShared(&c.lock);
        if (device) {
            const HRESULT hr =
                sender->Recreate(device.Get(), pixel_format_b8g8r8a8_unorm, pool_buffers, content);
            if (FAILED(hr)) trace_eventf(L"capture.recreate_failed hr=0x%08X", static_cast<unsigned>(hr));
        }
    }
    // A false from on_frame stops the capture only after this frame's objects are released and any
    // resize is done.
    if (!go_on) capture_stop();
    return S_OK;
}

// Runs on a system thread when the captured window or monitor goes away.
HRESULT ClosedHandler::Invoke(IGraphicsCaptureItem*, IInspectable*) noexcept {
    // A null frame tells on_frame that the item closed.
    Capture& c = *owner;
    if (c.on_frame) (void)c.on_frame(c, nullptr); // the frame path asks the main window to stop
    return S_OK;
}

void capture_init(OnFrameFunction on_frame) {
    Capture& c = capture;
    (void)RoInitialize(RO_INIT_SINGLETHREADED); // not checked: without it the factories stay null
    // A wrapper function already set is kept; otherwise it is looked up in the System32 copy of
    // d3d11.dll only.
    if (!capture_platform.create_device_from_dxgi) {
        if (const HMODULE d3d11 = LoadLibraryExW(L"d3d11.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
            capture_platform.create_device_from_dxgi =
                reinterpret_cast<CreateDirect3D11DeviceFromDXGIDeviceFn>(
                    reinterpret_cast<void*>(GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice")));
    }
    // Both factory results are kept, so a later create can report why a factory is missing.
    c.item_factory_result = get_factory(graphics_capture_item_class, __uuidof(IGraphicsCaptureItemInterop),
                                        reinterpret_cast<void**>(&c.item_interop));
    c.pool_factory_result =
        get_factory(capture_frame_pool_class, __uuidof(IDirect3D11CaptureFramePoolStatics2),
                    reinterpret_cast<void**>(&c.frame_pool_statics));
    // Handlers get their owner here; capture_start registers them only when on_frame is set.
    c.on_frame = on_frame;
    c.frame_arrived_handler.owner = &c;
    c.closed_handler.owner = &c;
}

bool capture_create_for_window(ID3D11Device* device, HWND window, bool only_client_area,
                               bool disable_rounded_corners) {
    Capture& c = capture;
    SizeInt32 item_size{};
    // Nothing in c changes when the item or the pool cannot be made.
    if (!create_item_and_pool(device, window, nullptr, item_size)) return false;
    // window and only_client_area are set before the crop, because capture_get_crop reads them.
    c.only_client_area = only_client_area;
    c.window = window;
    c.crop = capture_get_crop(item_size.Width, item_size.Height);
    // Example: crop {8, 0, 1928, 1080} gives pool_size 1920x1080, which each frame's content size
    // is compared against.
    c.pool_size = {c.crop.right - c.crop.left, c.crop.bottom - c.crop.top};
    c.corner_changed = false;
    if (disable_rounded_corners) {
        // The attribute is documented for setting only: it is set directly, and the stop sets the
        // system's default back. Silent on failure: Windows 10 has no corner attribute.
        const uint32_t do_not_round = dwm_corner_do_not_round;
        // corner_changed records whether the attribute was actually set, so capture_stop restores
        // only a change that took effect.
        c.corner_changed = SUCCEEDED(
            capture_platform.set_window_attribute(window, dwm_window_corner_preference, &do_not_round, 4));
    }
    return true;
}

bool capture_create_for_monitor(ID3D11Device* device, HMONITOR monitor, const RECT* region) {
    Capture& c = capture;
    SizeInt32 item_size{};
    if (!create_item_and_pool(device, nullptr, monitor, item_size)) return false;
    // Here pool_size is the pool's real size, while the window case starts from the crop.
    c.pool_size = item_size;
    c.window = nullptr;
    c.only_client_area = false;
    c.corner_changed = false;
    // Without a region, the whole monitor is the crop; a given region is used as it stands.
    c.crop = region ? *region : RECT{0, 0, item_size.Width, item_size.Height};
    return true;
}

RECT capture_get_crop(int32_t width, int32_t height) {
    const Capture& c = capture;
    // For a monitor, the crop fixed at creation applies and width and height are ignored.
    if (!c.window) return c.crop;
    RECT bounds{};
    if (FAILED(capture_platform.get_window_attribute(c.window, DWMWA_EXTENDED_FRAME_BOUNDS, &bounds,
                                                     sizeof bounds)))
        return {0, 0, 0, 0};
    // Outside client-area mode, the crop comes from the extended frame bounds alone.
    if (!c.only_client_area) return to_rect(window_frame_crop(to_crop(bounds)));
    RECT client{};
    POINT origin{0, 0};
    // The client origin is turned into screen coordinates so that it can be set against the frame
    // bounds.
    if (!GetClientRect(c.window, &client) || !ClientToScreen(c.window, &origin)) return {0, 0, 0, 0};
    return to_rect(client_area_crop(to_crop(bounds), origin.x, origin.y, client.right - client.left,
                                    client.bottom - client.top, width, height));
}

bool capture_start(bool cursor, bool border) {
    Capture& c = capture;
    // A successful create must come before start.
    if (!c.frame_pool || !c.item) return false;
    ComPtr<IGraphicsCaptureSession> session;
    HRESULT hr = c.frame_pool->CreateCaptureSession(c.item.Get(), &session);
    if (FAILED(hr) || !session) {
        trace_eventf(L"capture.start_failed call=CreateCaptureSession hr=0x%08X", static_cast<unsigned>(hr));
        return note_failure(L"CreateCaptureSession", FAILED(hr) ? hr : E_POINTER);
    }
    ComPtr<IGraphicsCaptureSession2> session2;
    // Session2 and Session3 are optional interfaces; where one is absent, its cursor or border
    // setting is skipped.
    if (SUCCEEDED(session->QueryInterface(__uuidof(IGraphicsCaptureSession2), &session2)))
        (void)session2->put_IsCursorCaptureEnabled(cursor ? 1 : 0); // an option, not a requirement
    ComPtr<IGraphicsCaptureSession3> session3;
    if (SUCCEEDED(session->QueryInterface(__uuidof(IGraphicsCaptureSession3), &session3)))
        (void)session3->put_IsBorderRequired(border ? 1 : 0);
    if (c.on_frame) {
        // Handlers are registered before StartCapture, so the first frames already reach on_frame.
        hr = c.frame_pool->add_FrameArrived(&c.frame_arrived_handler, &c.frame_arrived_token);
        if (SUCCEEDED(hr)) hr = c.item->add_Closed(&c.closed_handler, &c.closed_token);
        if (FAILED(hr)) {
            trace_eventf(L"capture.start_failed call=add_handler hr=0x%08X", static_cast<unsigned>(hr));
            // On a failed registration the session is closed and everything created is torn down,
            // including a handler that was already added.
            close_if_closable(session.Get());
            capture_stop();
            return note_failure(L"add_FrameArrived", hr);
        }
    }
    // The session is stored even when StartCapture fails, so that capture_stop still closes it.
    hr = session->StartCapture();
    AcquireSRWLockExclusive(&c.lock);
    c.session = std::move(session);
    ReleaseSRWLockExclusive(&c.lock);
    if (FAILED(hr)) {
        trace_eventf(L"capture.start_failed call=StartCapture hr=0x%08X", static_cast<unsigned>(hr));
        return note_failure(L"StartCapture", hr);
    }
    return true;
}

void capture_stop() {
    Capture& c = capture;
    // Take everything out under the lock, then tear it down outside it: removing a handler may wait for
    // a running Invoke, which itself takes the lock briefly.
    AcquireSRWLockExclusive(&c.lock);
    // Exchanging each member for an empty value means a second capture_stop finds nothing left to
    // remove or release.
    const EventRegistrationToken frame_token = std::exchange(c.frame_arrived_token, {});
    const EventRegistrationToken closed_token = std::exchange(c.closed_token, {});
    ComPtr<IGraphicsCaptureSession> session = std::move(c.session);
    ComPtr<IDirect3D11CaptureFramePool> pool = std::move(c.frame_pool);
    ComPtr<IGraphicsCaptureItem> item = std::move(c.item);
    ComPtr<IDirect3DDevice> device = std::move(c.device);
    const bool restore_corners = std::exchange(c.corner_changed, false);
    ReleaseSRWLockExclusive(&c.lock);

    // A zero token means that handler was never registered.
    if (frame_token.value && pool) (void)pool->remove_FrameArrived(frame_token);
    if (closed_token.value && item) (void)item->remove_Closed(closed_token);
    // The session is closed before the pool and the item it was made from.
    close_if_closable(session.Get());
    session.Reset();
    if (item) close_if_closable(pool.Get());
    pool.Reset();
    item.Reset();
    // The device goes last, after the pool that was created with it.
    device.Reset();
    // c.window still holds the captured window here, because stop does not clear it.
    if (restore_corners) {
        const uint32_t system_default = dwm_corner_default;
        (void)capture_platform.set_window_attribute(c.window, dwm_window_corner_preference, &system_default,
                                                    4);
    }
}
