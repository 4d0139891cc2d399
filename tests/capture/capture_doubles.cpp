/*
 * Gives the capture doubles their behaviour and swaps them in for the platform. install fills
 * capture_platform with fake_activation_factory, which hands out one of three shared factory
 * doubles by class name, plus a device wrapper and DWM attribute fakes, then calls capture_init.
 * From there the item interop makes FakeItems, the pool statics make FakePools and a pool makes
 * FakeSessions. Frames reach the capture through FakePool::deliver, which queues a frame and
 * raises FrameArrived for TryGetNextFrame to drain. Tests steer and inspect all of it through the
 * namespace globals and the fail, last_* and counter fields.
 */
#include "capture_doubles.h"

#include <dwmapi.h>
#include <winstring.h>

#include <cstdio>

#include "capture/capture.h"

namespace capture_doubles {

std::atomic<int> live_objects{0};
std::vector<std::string> log;
FakeItemInterop* item_interop = nullptr;
FakePoolStatics* pool_statics = nullptr;
FakeSessionStatics* session_statics = nullptr;
// Set by a test to make reading the frame bounds fail; dwm_bounds is copied out only on success.
HRESULT dwm_bounds_result = S_OK;
RECT dwm_bounds{};
HRESULT dwm_corner_set_result = S_OK;
uint32_t dwm_corner_value = 0;
int dwm_corner_sets = 0;

namespace {

// On a match the result is cast to the asked base, which picks the right vtable under multiple
// inheritance, and gains a reference; on a miss *object is left for the next try.
template <class Interface, class Object>
bool answer(Object* self, REFIID iid, void** object) {
    if (!IsEqualIID(iid, __uuidof(Interface))) return false;
    *object = static_cast<Interface*>(self);
    self->add();
    return true;
}

template <class First, class Object>
HRESULT answer_unknown(Object* self, REFIID iid, void** object) {
    // IUnknown and IInspectable both resolve through First, so either request yields the same
    // pointer for the object.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IInspectable))) {
        *object = static_cast<First*>(self);
        self->add();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// A new double owned by the result. (MinGW's ComPtr::Attach adds a reference, unlike Windows' own.)
template <class T>
ComPtr<T> make_new() {
    // Storing through ReleaseAndGetAddressOf adopts the count of one that each Counted starts
    // with, with no AddRef.
    ComPtr<T> object;
    *object.ReleaseAndGetAddressOf() = new T;
    return object;
}

std::string size_text(SizeInt32 size) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", size.Width, size.Height);
    return text;
}

HRESULT WINAPI fake_activation_factory(HSTRING class_id, REFIID iid, void** factory) {
    UINT32 length = 0;
    // The raw buffer is compared as a whole class name; a class with no double gets
    // REGDB_E_CLASSNOTREG.
    const std::wstring name = WindowsGetStringRawBuffer(class_id, &length);
    if (name == graphics_capture_item_class) return item_interop->QueryInterface(iid, factory);
    if (name == capture_frame_pool_class) return pool_statics->QueryInterface(iid, factory);
    if (name == graphics_capture_session_class) return session_statics->QueryInterface(iid, factory);
    *factory = nullptr;
    return REGDB_E_CLASSNOTREG;
}

HRESULT WINAPI fake_wrap_device(IDXGIDevice* dxgi_device, IInspectable** wrapper) {
    if (!dxgi_device) return E_INVALIDARG;
    *wrapper = static_cast<IDirect3DDevice*>(new FakeDevice);
    return S_OK;
}

HRESULT WINAPI fake_get_attribute(HWND, DWORD attribute, void* value, DWORD size) {
    // Only the extended frame bounds read with a RECT-sized buffer is answered; value is written
    // only when dwm_bounds_result succeeds.
    if (attribute == DWMWA_EXTENDED_FRAME_BOUNDS && size == sizeof(RECT)) {
        if (SUCCEEDED(dwm_bounds_result)) *static_cast<RECT*>(value) = dwm_bounds;
        return dwm_bounds_result;
    }
    // DWMWA_WINDOW_CORNER_PREFERENCE is documented for DwmSetWindowAttribute only: reading it is refused.
    return E_INVALIDARG;
}

HRESULT WINAPI fake_set_attribute(HWND, DWORD attribute, const void* value, DWORD size) {
    // Only the corner preference with a 4-byte value is accepted; every accepted call is counted,
    // but the value is stored only when dwm_corner_set_result succeeds.
    if (attribute != dwm_window_corner_preference || size != 4) return E_INVALIDARG;
    ++dwm_corner_sets;
    if (FAILED(dwm_corner_set_result)) return dwm_corner_set_result;
    dwm_corner_value = *static_cast<const uint32_t*>(value);
    return S_OK;
}

} // namespace

HRESULT FakeDevice::query(REFIID iid, void** object) {
    if (answer<IDirect3DDevice>(this, iid, object) || answer<IClosable>(this, iid, object)) return S_OK;
    return answer_unknown<IDirect3DDevice>(this, iid, object);
}

HRESULT FakeSurface::query(REFIID iid, void** object) {
    if (answer<IDirect3DSurface>(this, iid, object) ||
        answer<IDirect3DDxgiInterfaceAccess>(this, iid, object))
        return S_OK;
    return answer_unknown<IDirect3DSurface>(this, iid, object);
}

HRESULT FakeFrame::query(REFIID iid, void** object) {
    if (answer<IDirect3D11CaptureFrame>(this, iid, object) || answer<IClosable>(this, iid, object))
        return S_OK;
    return answer_unknown<IDirect3D11CaptureFrame>(this, iid, object);
}

HRESULT FakeFrame::get_Surface(IDirect3DSurface** value) {
    auto* surface = new FakeSurface;
    surface->texture = texture;
    *value = surface;
    return S_OK;
}

HRESULT FakeSession::query(REFIID iid, void** object) {
    if (answer<IGraphicsCaptureSession>(this, iid, object) || answer<IClosable>(this, iid, object))
        return S_OK;
    // IGraphicsCaptureSession2 is offered only when has_cursor_option is set, so a test can stand
    // in for a system without the cursor option.
    if (has_cursor_option && answer<IGraphicsCaptureSession2>(this, iid, object)) return S_OK;
    return answer_unknown<IGraphicsCaptureSession>(this, iid, object);
}

HRESULT FakeItem::query(REFIID iid, void** object) {
    if (answer<IGraphicsCaptureItem>(this, iid, object)) return S_OK;
    return answer_unknown<IGraphicsCaptureItem>(this, iid, object);
}

HRESULT FakeItem::add_Closed(IItemClosedHandler* handler, EventRegistrationToken* token) {
    // One handler at a time: a second registration gets E_INVALIDARG. Tokens count up from 100.
    if (!handler || closed) return E_INVALIDARG;
    handler->AddRef();
    closed = handler;
    token->value = next_token++;
    return S_OK;
}

HRESULT FakeItem::remove_Closed(EventRegistrationToken token) {
    // Only the latest token removes the handler and releases its reference.
    if (!closed || token.value != next_token - 1) return S_OK; // Windows ignores unknown tokens
    closed->Release();
    closed = nullptr;
    ++removed;
    return S_OK;
}

void FakeItem::close_item() {
    if (closed) (void)closed->Invoke(this, nullptr);
}

HRESULT FakePool::query(REFIID iid, void** object) {
    if (answer<IDirect3D11CaptureFramePool>(this, iid, object) || answer<IClosable>(this, iid, object))
        return S_OK;
    return answer_unknown<IDirect3D11CaptureFramePool>(this, iid, object);
}

HRESULT FakePool::Recreate(IDirect3DDevice* new_device, DirectXPixelFormat format, INT32 buffers,
                           SizeInt32 new_size) {
    // Takes the same format and buffer count as CreateFreeThreaded, and logs each resize in order.
    if (!new_device || format != pixel_format_b8g8r8a8_unorm || buffers != 2) return E_INVALIDARG;
    device = new_device;
    size = new_size;
    ++recreates;
    log.push_back("recreate " + size_text(new_size));
    return S_OK;
}

HRESULT FakePool::TryGetNextFrame(IDirect3D11CaptureFrame** result) {
    *result = nullptr;
    // An empty queue is success with a null frame; otherwise Detach moves the queue's reference to
    // the caller.
    if (frames.empty()) return S_OK;
    *result = frames.front().Detach();
    frames.pop_front();
    return S_OK;
}

HRESULT FakePool::add_FrameArrived(IFramePoolHandler* handler, EventRegistrationToken* token) {
    if (!handler || arrived) return E_INVALIDARG;
    handler->AddRef();
    arrived = handler;
    token->value = 7;
    return S_OK;
}

HRESULT FakeSession::StartCapture() {
    started = true;
    // A pool keeps at most one system thread, started only when frame_on_start was set; it holds
    // the pool by raw pointer, and both the pool's destructor and remove_FrameArrived join it.
    if (pool && pool->frame_on_start && !pool->system_thread.joinable()) {
        FakePool* target = pool;
        target->system_thread = std::thread([target] {
            Sleep(50);
            LARGE_INTEGER counter, frequency;
            QueryPerformanceCounter(&counter);
            QueryPerformanceFrequency(&frequency);
            // The stamp is in 100-ns units: a counter of 30,000,000 at a frequency of 10,000,000
            // gives 30,000,000, that is 3 seconds.
            target->deliver(target->frame_on_start.Get(),
                            system_relative_time(counter.QuadPart, frequency.QuadPart), target->size);
        });
    }
    return S_OK;
}

HRESULT FakeSessionStatics::query(REFIID iid, void** object) {
    if (answer<IGraphicsCaptureSessionStatics>(this, iid, object)) return S_OK;
    return answer_unknown<IGraphicsCaptureSessionStatics>(this, iid, object);
}

HRESULT FakePool::remove_FrameArrived(EventRegistrationToken token) {
    // Joining first lets a delivery still in flight finish before its handler's reference is
    // dropped.
    if (system_thread.joinable()) system_thread.join();
    if (!arrived || token.value != 7) return S_OK;
    arrived->Release();
    arrived = nullptr;
    ++removed;
    return S_OK;
}

HRESULT FakePool::CreateCaptureSession(IGraphicsCaptureItem* item, IGraphicsCaptureSession** result) {
    if (!item) return E_INVALIDARG;
    auto* session = new FakeSession;
    session->pool = this;
    // Each session copies the pool's session_cursor_option when it is made; last_session is kept
    // without a reference.
    session->has_cursor_option = session_cursor_option;
    last_session = session;
    *result = session;
    return S_OK;
}

void FakePool::deliver(ID3D11Texture2D* texture, int64_t time, SizeInt32 content) {
    ComPtr<FakeFrame> frame = make_new<FakeFrame>();
    frame->texture = texture;
    frame->time = time;
    frame->content = content;
    // The queue's copy adds a reference, so once the local ComPtr goes the queue alone owns the
    // frame until TryGetNextFrame detaches it.
    frames.push_back(frame);
    // The handler runs on the delivering thread after the frame is queued, so it can fetch that
    // frame at once.
    if (arrived) (void)arrived->Invoke(this, nullptr);
}

HRESULT FakeItemInterop::query(REFIID iid, void** object) {
    if (answer<IGraphicsCaptureItemInterop>(this, iid, object)) return S_OK;
    if (IsEqualIID(iid, __uuidof(IUnknown)))
        return answer<IUnknown>(this, iid, object) ? S_OK : E_NOINTERFACE;
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT FakeItemInterop::CreateForWindow(HWND window, REFIID riid, void** result) {
    *result = nullptr;
    // A test sets fail to make creation fail; the factory keeps last_item and CopyTo adds the
    // caller's reference.
    if (FAILED(fail)) return fail;
    if (!IsEqualIID(riid, __uuidof(IGraphicsCaptureItem))) return E_NOINTERFACE;
    last_item = make_new<FakeItem>();
    last_item->size = item_size;
    last_item->window = window;
    return last_item.CopyTo(reinterpret_cast<IGraphicsCaptureItem**>(result));
}

HRESULT FakeItemInterop::CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) {
    *result = nullptr;
    if (FAILED(fail)) return fail;
    if (!IsEqualIID(riid, __uuidof(IGraphicsCaptureItem))) return E_NOINTERFACE;
    last_item = make_new<FakeItem>();
    last_item->size = item_size;
    last_item->monitor = monitor;
    return last_item.CopyTo(reinterpret_cast<IGraphicsCaptureItem**>(result));
}

HRESULT FakePoolStatics::query(REFIID iid, void** object) {
    if (answer<IDirect3D11CaptureFramePoolStatics2>(this, iid, object)) return S_OK;
    return answer_unknown<IDirect3D11CaptureFramePoolStatics2>(this, iid, object);
}

HRESULT FakePoolStatics::CreateFreeThreaded(IDirect3DDevice* device, DirectXPixelFormat format, INT32 buffers,
                                            SizeInt32 size, IDirect3D11CaptureFramePool** result) {
    *result = nullptr;
    if (FAILED(fail)) return fail;
    if (!device || format != pixel_format_b8g8r8a8_unorm || buffers != 2) return E_INVALIDARG;
    last_pool = make_new<FakePool>();
    last_pool->device = device;
    last_pool->size = size;
    // Each pool receives the statics' frame_on_start, which arms its session's StartCapture.
    last_pool->frame_on_start = frame_on_start;
    return last_pool.CopyTo(result);
}

void install(OnFrameFunction on_frame) {
    // The factory doubles are made once and kept across installs, and the platform table is filled
    // before capture_init runs.
    if (!item_interop) item_interop = new FakeItemInterop;
    if (!pool_statics) pool_statics = new FakePoolStatics;
    if (!session_statics) session_statics = new FakeSessionStatics;
    capture_platform.get_activation_factory = fake_activation_factory;
    capture_platform.create_device_from_dxgi = fake_wrap_device;
    capture_platform.get_window_attribute = fake_get_attribute;
    capture_platform.set_window_attribute = fake_set_attribute;
    capture_init(on_frame);
}

} // namespace capture_doubles
