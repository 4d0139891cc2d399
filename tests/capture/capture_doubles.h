#pragma once
// Test doubles of the Windows.Graphics.Capture classes, implementing the same ABI as Windows (the
// interfaces of capture/capture_abi.h): an item, a free-threaded frame pool, frames carrying a real
// Direct3D 11 texture, a session, the WinRT device wrapper and the two activation factories. Every
// object counts itself, so a test can see that the capture released everything it was given.
#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.h"

namespace capture_doubles {

using Microsoft::WRL::ComPtr;
using namespace winrt_abi;

extern std::atomic<int> live_objects; // doubles created and not yet freed
extern std::vector<std::string> log;  // what happened, in order ("recreate 640x360", "frame", ...)

// The common IUnknown/IInspectable part of every double.
template <class Self>
struct Counted {
    std::atomic<ULONG> references{1};
    static inline std::atomic<int> live_of_kind{0};
    Counted() {
        ++live_objects;
        ++live_of_kind;
    }
    virtual ~Counted() {
        --live_objects;
        --live_of_kind;
    }
    ULONG add() { return ++references; }
    ULONG release() {
        const ULONG left = --references;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }
};

#define CAPTURE_DOUBLE_IUNKNOWN                                                                              \
    ULONG STDMETHODCALLTYPE AddRef() override {                                                              \
        return add();                                                                                        \
    }                                                                                                        \
    ULONG STDMETHODCALLTYPE Release() override {                                                             \
        return release();                                                                                    \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {                           \
        return query(iid, object);                                                                           \
    }
#define CAPTURE_DOUBLE_IINSPECTABLE                                                                          \
    CAPTURE_DOUBLE_IUNKNOWN                                                                                  \
    HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override {                                              \
        return E_NOTIMPL;                                                                                    \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override {                                       \
        return E_NOTIMPL;                                                                                    \
    }                                                                                                        \
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override {                                          \
        return E_NOTIMPL;                                                                                    \
    }

struct FakeDevice final : IDirect3DDevice, IClosable, Counted<FakeDevice> {
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE Trim() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

struct FakeSurface final : IDirect3DSurface, IDirect3DDxgiInterfaceAccess, Counted<FakeSurface> {
    ComPtr<ID3D11Texture2D> texture;
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE get_Description(void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) override {
        return texture->QueryInterface(iid, p);
    }
};

// A performance-counter reading as the system states it in a frame's SystemRelativeTime: 100-ns units.
inline int64_t system_relative_time(int64_t counter, int64_t frequency) {
    return frequency > 0 ? static_cast<int64_t>(static_cast<__int128>(counter) * 10000000 / frequency) : 0;
}

struct FakeFrame final : IDirect3D11CaptureFrame, IClosable, Counted<FakeFrame> {
    ComPtr<ID3D11Texture2D> texture;
    int64_t time = 0;
    SizeInt32 content{};
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface** value) override;
    HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) override {
        value->Duration = time;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) override {
        *value = content;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }
};

struct FakePool;

struct FakeSession final : IGraphicsCaptureSession,
                           IGraphicsCaptureSession2,
                           IClosable,
                           Counted<FakeSession> {
    FakePool* pool = nullptr; // the pool that made it (not owned)
    bool has_cursor_option = true;
    int cursor = -1;
    bool started = false;
    int closes = 0;
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE StartCapture() override; // see FakePool::frame_on_start
    HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) override {
        *value = static_cast<boolean>(cursor);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) override {
        cursor = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        ++closes;
        return S_OK;
    }
};

struct FakeItem final : IGraphicsCaptureItem, Counted<FakeItem> {
    SizeInt32 size{};
    HWND window = nullptr;
    HMONITOR monitor = nullptr;
    IItemClosedHandler* closed = nullptr; // holds a reference while registered
    int64_t next_token = 100;
    int removed = 0;
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) override {
        *value = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Closed(IItemClosedHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) override;
    void close_item(); // the window or monitor went away: calls the Closed handler
};

struct FakePool final : IDirect3D11CaptureFramePool, IClosable, Counted<FakePool> {
    ComPtr<IDirect3DDevice> device;
    SizeInt32 size{};
    std::deque<ComPtr<FakeFrame>> frames;
    IFramePoolHandler* arrived = nullptr; // holds a reference while registered
    FakeSession* last_session = nullptr;  // not owned
    bool session_cursor_option = true;    // the sessions it makes answer IGraphicsCaptureSession2
    int recreates = 0;
    int removed = 0;
    int closes = 0;
    // When set, its session's StartCapture has "the system" deliver this texture once as a frame, 50 ms
    // later, from a thread of its own, stamped with the performance counter at that moment (in 100-ns
    // units). remove_FrameArrived waits for that thread, as Windows waits for a running handler.
    ComPtr<ID3D11Texture2D> frame_on_start;
    std::thread system_thread;
    ~FakePool() override {
        if (system_thread.joinable()) system_thread.join();
    }
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice* device, DirectXPixelFormat format, INT32 buffers,
                                       SizeInt32 size) override;
    HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** result) override;
    HRESULT STDMETHODCALLTYPE add_FrameArrived(IFramePoolHandler* handler,
                                               EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                   IGraphicsCaptureSession** result) override;
    HRESULT STDMETHODCALLTYPE get_DispatcherQueue(void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Close() override {
        ++closes;
        return S_OK;
    }
    // Queues a frame and raises FrameArrived, as the system does on its own thread. `time` is the
    // frame's SystemRelativeTime: 100-ns units (see system_relative_time).
    void deliver(ID3D11Texture2D* texture, int64_t time, SizeInt32 content);
};

// The two activation factories. They remember the objects they made (with a reference of their own).
struct FakeItemInterop final : IGraphicsCaptureItemInterop, Counted<FakeItemInterop> {
    SizeInt32 item_size{640, 360};
    HRESULT fail = S_OK;
    ComPtr<FakeItem> last_item;
    CAPTURE_DOUBLE_IUNKNOWN
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) override;
    HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) override;
};

struct FakePoolStatics final : IDirect3D11CaptureFramePoolStatics2, Counted<FakePoolStatics> {
    HRESULT fail = S_OK;
    ComPtr<ID3D11Texture2D> frame_on_start; // handed to each pool it makes
    ComPtr<FakePool> last_pool;
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IDirect3DDevice* device, DirectXPixelFormat format,
                                                 INT32 buffers, SizeInt32 size,
                                                 IDirect3D11CaptureFramePool** result) override;
};

// GraphicsCaptureSession's statics: IsSupported answers `supported`.
struct FakeSessionStatics final : IGraphicsCaptureSessionStatics, Counted<FakeSessionStatics> {
    boolean supported = 1;
    CAPTURE_DOUBLE_IINSPECTABLE
    HRESULT query(REFIID iid, void** object);
    HRESULT STDMETHODCALLTYPE IsSupported(boolean* result) override {
        *result = supported;
        return S_OK;
    }
};

extern FakeItemInterop* item_interop; // made by install(); stays alive (the capture never frees it)
extern FakePoolStatics* pool_statics;
extern FakeSessionStatics* session_statics;

// Points the capture's platform table at the doubles (activation factories, the device wrapper, DWM) and
// runs capture_init with `on_frame`. DWM answers come from `dwm_*` below.
void install(OnFrameFunction on_frame);

// The DWM double: frame bounds, and the window corner preference.
extern HRESULT dwm_bounds_result;
extern RECT dwm_bounds;
extern HRESULT dwm_corner_set_result; // what setting the corner preference answers (all calls counted)
extern uint32_t dwm_corner_value;
extern int dwm_corner_sets;

} // namespace capture_doubles
