/*
 * Hand-written declarations of the capture interfaces, laid out so that each virtual call lands on
 * the right vtable slot. The capture item is made for an HWND or HMONITOR by the
 * IGraphicsCaptureItemInterop factory. A free-threaded frame pool is made by the Statics2 factory
 * from an IDirect3DDevice, a pixel format, a buffer count and a size. The pool then makes the
 * session for the item. FrameArrived reaches an IFramePoolHandler with the pool as sender. Each
 * frame's surface leads to the Direct3D texture through IDirect3DDxgiInterfaceAccess, and the
 * item's Closed event reaches an IItemClosedHandler.
 */
#pragma once
// The Windows.Graphics.Capture and WinRT Direct3D 11 interop ABI, declared by hand: MinGW-w64 has no
// header for them, and its windows.foundation.h does not compile as C++. IIDs, method order and the
// by-value structs follow the Windows SDK's ABI; every method is __stdcall and returns an HRESULT.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <inspectable.h>
#include <eventtoken.h>

#include <cstdint>

namespace winrt_abi {

// Passed by value to Recreate and CreateFreeThreaded, so it must stay exactly two packed 32-bit
// integers, as the Windows ABI lays it out.
struct SizeInt32 {
    int32_t Width;
    int32_t Height;
};
// The type of SystemRelativeTime: one second is 10,000,000 units.
struct TimeSpan {
    int64_t Duration; // 100-ns units
};
// These structs and the event token cross the ABI by value (remove_Closed and remove_FrameArrived
// take the token itself). A different size would shift every later argument of those calls.
static_assert(sizeof(SizeInt32) == 8 && sizeof(TimeSpan) == 8 && sizeof(EventRegistrationToken) == 8);

using DirectXPixelFormat = int32_t;
// Crosses the ABI as a plain int32, so the value must equal the DirectXPixelFormat enumeration's
// own numbering; capture.h describes the captured surfaces as B8G8R8A8.
inline constexpr DirectXPixelFormat pixel_format_b8g8r8a8_unorm = 87;

// Windows.Foundation.IClosable
MIDL_INTERFACE("30D5A829-7FA4-4026-83BB-D75BAE4EA99E")
IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DDevice (not the Direct3D 8/9 type of the same name)
MIDL_INTERFACE("A37624AB-8D5F-4650-9D3E-9EAE3D9BC670")
IDirect3DDevice : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Trim() = 0;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DSurface; its description is not used here.
MIDL_INTERFACE("0BF4A146-13C1-4694-BEE3-7ABF15EAF586")
IDirect3DSurface : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Description(void* value) = 0;
};

// Derives from IUnknown, not IInspectable. It is queried from an IDirect3DSurface, and
// GetInterface with the IID of the wanted Direct3D interface, such as ID3D11Texture2D, returns the
// object behind the WinRT wrapper.
MIDL_INTERFACE("A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1")
IDirect3DDxgiInterfaceAccess : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** p) = 0;
};

// Declared ahead because the handler interfaces below name them as the sender types of Invoke.
struct IGraphicsCaptureItem;
struct IDirect3D11CaptureFramePool;
struct IGraphicsCaptureSession;

// TypedEventHandler<Direct3D11CaptureFramePool, Object>
MIDL_INTERFACE("51A947F7-79CF-5A3E-A3A5-1289CFA6DFE8")
IFramePoolHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IDirect3D11CaptureFramePool * sender, IInspectable * args) = 0;
};

// TypedEventHandler<GraphicsCaptureItem, Object>
MIDL_INTERFACE("E9C610C0-A68C-5BD9-8021-8589346EEEE2")
IItemClosedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IGraphicsCaptureItem * sender, IInspectable * args) = 0;
};

// Method order is vtable order after IInspectable's three methods: moving or dropping a
// declaration shifts every later slot and calls the wrong method. add_Closed's token is what
// remove_Closed later needs.
MIDL_INTERFACE("79C3F95B-31F7-4EC2-A464-632EF5D30760")
IGraphicsCaptureItem : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING * value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32 * value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Closed(IItemClosedHandler * handler,
                                                 EventRegistrationToken * token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;
};

// An IUnknown interface, obtained as the activation factory of the item class. Passing
// IGraphicsCaptureItem's IID as riid makes the Create methods return that interface.
MIDL_INTERFACE("3628E81B-3CAC-4C60-B7F4-23CE0E0C3356")
IGraphicsCaptureItemInterop : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID riid, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID riid, void** result) = 0;
};

// get_Surface yields the wrapper that IDirect3DDxgiInterfaceAccess opens. ContentSize is the
// item's size for this frame, which can differ from the size the pool was made with.
MIDL_INTERFACE("FA50C623-38DA-4B32-ACF3-FA9734AD800E")
IDirect3D11CaptureFrame : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IDirect3DSurface * *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan * value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32 * value) = 0;
};

// Only StartCapture is declared. Closing the session goes through a separate QueryInterface for
// IClosable.
MIDL_INTERFACE("814E42A9-F70F-4AD7-939B-FDDCC6EB880D")
IGraphicsCaptureSession : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};

// Session2 and Session3 are separate interfaces reached by QueryInterface on the session. A failed
// query means this Windows lacks that option.
MIDL_INTERFACE("2C39AE40-7D2E-5044-804E-8B6799D4CF9E")
IGraphicsCaptureSession2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean * value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) = 0;
};

// boolean is the one-byte MIDL type, not the four-byte BOOL, so values are 0 or 1 in a single
// byte.
MIDL_INTERFACE("F2CDD966-22AE-5EA1-9596-3A289344C3BE")
IGraphicsCaptureSession3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean * value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) = 0;
};

// Recreate takes the arguments of CreateFreeThreaded without the result, resizing the existing
// pool in place. TryGetNextFrame can succeed with a null frame when none is waiting.
MIDL_INTERFACE("24EB6D22-1975-422E-82E7-780DBD8DDF24")
IDirect3D11CaptureFramePool : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Recreate(IDirect3DDevice * device, DirectXPixelFormat pixel_format,
                                               INT32 number_of_buffers, SizeInt32 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame * *result) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IFramePoolHandler * handler,
                                                       EventRegistrationToken * token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem * item,
                                                           IGraphicsCaptureSession * *result) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(void** value) = 0; // not used
};

// The free-threaded factory: FrameArrived fires on system threads instead of a dispatcher queue,
// so handlers need no message loop.
MIDL_INTERFACE("589B103F-6BBC-5DF5-A991-02E28B3B66D5")
IDirect3D11CaptureFramePoolStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(
        IDirect3DDevice * device, DirectXPixelFormat pixel_format, INT32 number_of_buffers, SizeInt32 size,
        IDirect3D11CaptureFramePool * *result) = 0;
};

// The session's statics: whether this Windows supports capture at all.
MIDL_INTERFACE("2224A540-5974-49AA-B232-0882536F4CB5")
IGraphicsCaptureSessionStatics : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE IsSupported(boolean * result) = 0;
};

// These class names become the HSTRINGs given to the activation-factory call. The session class
// answers IGraphicsCaptureSessionStatics (IsSupported), the item class the interop factory, and
// the pool class the Statics2 factory.
inline constexpr wchar_t graphics_capture_session_class[] =
    L"Windows.Graphics.Capture.GraphicsCaptureSession";
inline constexpr wchar_t graphics_capture_item_class[] = L"Windows.Graphics.Capture.GraphicsCaptureItem";
inline constexpr wchar_t capture_frame_pool_class[] = L"Windows.Graphics.Capture.Direct3D11CaptureFramePool";

// d3d11.dll export, looked up at run time (absent on Wine): wraps a DXGI device for WinRT.
using CreateDirect3D11DeviceFromDXGIDeviceFn = HRESULT(WINAPI*)(IDXGIDevice* dxgi_device,
                                                                IInspectable** graphics_device);

} // namespace winrt_abi

// __uuidof for the hand-declared interfaces (MIDL_INTERFACE gives them the attribute GCC reads).
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(winrt_abi::IClosable, 0x30d5a829, 0x7fa4, 0x4026, 0x83, 0xbb, 0xd7, 0x5b, 0xae, 0x4e, 0xa9,
                0x9e)
__CRT_UUID_DECL(winrt_abi::IDirect3DDevice, 0xa37624ab, 0x8d5f, 0x4650, 0x9d, 0x3e, 0x9e, 0xae, 0x3d, 0x9b,
                0xc6, 0x70)
__CRT_UUID_DECL(winrt_abi::IDirect3DSurface, 0x0bf4a146, 0x13c1, 0x4694, 0xbe, 0xe3, 0x7a, 0xbf, 0x15, 0xea,
                0xf5, 0x86)
__CRT_UUID_DECL(winrt_abi::IDirect3DDxgiInterfaceAccess, 0xa9b3d012, 0x3df2, 0x4ee3, 0xb8, 0xd1, 0x86, 0x95,
                0xf4, 0x57, 0xd3, 0xc1)
__CRT_UUID_DECL(winrt_abi::IFramePoolHandler, 0x51a947f7, 0x79cf, 0x5a3e, 0xa3, 0xa5, 0x12, 0x89, 0xcf, 0xa6,
                0xdf, 0xe8)
__CRT_UUID_DECL(winrt_abi::IItemClosedHandler, 0xe9c610c0, 0xa68c, 0x5bd9, 0x80, 0x21, 0x85, 0x89, 0x34, 0x6e,
                0xee, 0xe2)
__CRT_UUID_DECL(winrt_abi::IGraphicsCaptureItem, 0x79c3f95b, 0x31f7, 0x4ec2, 0xa4, 0x64, 0x63, 0x2e, 0xf5,
                0xd3, 0x07, 0x60)
__CRT_UUID_DECL(winrt_abi::IGraphicsCaptureItemInterop, 0x3628e81b, 0x3cac, 0x4c60, 0xb7, 0xf4, 0x23, 0xce,
                0x0e, 0x0c, 0x33, 0x56)
__CRT_UUID_DECL(winrt_abi::IDirect3D11CaptureFrame, 0xfa50c623, 0x38da, 0x4b32, 0xac, 0xf3, 0xfa, 0x97, 0x34,
                0xad, 0x80, 0x0e)
__CRT_UUID_DECL(winrt_abi::IGraphicsCaptureSession, 0x814e42a9, 0xf70f, 0x4ad7, 0x93, 0x9b, 0xfd, 0xdc, 0xc6,
                0xeb, 0x88, 0x0d)
__CRT_UUID_DECL(winrt_abi::IGraphicsCaptureSession2, 0x2c39ae40, 0x7d2e, 0x5044, 0x80, 0x4e, 0x8b, 0x67, 0x99,
                0xd4, 0xcf, 0x9e)
__CRT_UUID_DECL(winrt_abi::IGraphicsCaptureSession3, 0xf2cdd966, 0x22ae, 0x5ea1, 0x95, 0x96, 0x3a, 0x28, 0x93,
                0x44, 0xc3, 0xbe)
__CRT_UUID_DECL(winrt_abi::IDirect3D11CaptureFramePool, 0x24eb6d22, 0x1975, 0x422e, 0x82, 0xe7, 0x78, 0x0d,
                0xbd, 0x8d, 0xdf, 0x24)
__CRT_UUID_DECL(winrt_abi::IDirect3D11CaptureFramePoolStatics2, 0x589b103f, 0x6bbc, 0x5df5, 0xa9, 0x91, 0x02,
                0xe2, 0x8b, 0x3b, 0x66, 0xd5)
__CRT_UUID_DECL(winrt_abi::IGraphicsCaptureSessionStatics, 0x2224a540, 0x5974, 0x49aa, 0xb2, 0x32, 0x08, 0x82,
                0x53, 0x6f, 0x4c, 0xb5)
#endif
