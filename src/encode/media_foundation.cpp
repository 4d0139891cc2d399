// Media Foundation entry points looked up at run time (see media_foundation.h).
#include "encode/media_foundation.h"

#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <atomic>

#include "core/trace.h"
#include "encode/mf_declarations.h"

namespace {

// One pointer per Media Foundation entry point. complete turns false at the first DLL or entry
// point not found, and missing and error then describe that first one.
struct Entries {
    decltype(&MFStartup) startup;
    decltype(&MFShutdown) shutdown;
    decltype(&MFCreateAttributes) create_attributes;
    decltype(&MFCreateMediaType) create_media_type;
    decltype(&MFCreateSample) create_sample;
    decltype(&MFCreateMemoryBuffer) create_memory_buffer;
    decltype(&MFCreateTrackedSample) create_tracked_sample;
    decltype(&MFCreateDXGIDeviceManager) create_dxgi_device_manager;
    decltype(&MFCreateDXGISurfaceBuffer) create_dxgi_surface_buffer;
    decltype(&MFInitMediaTypeFromWaveFormatEx) init_media_type_from_wave_format;
    decltype(&MFTEnum2) tenum2;
    decltype(&MFCreateEventQueue) create_event_queue;
    decltype(&MFCreateAsyncResult) create_async_result;
    decltype(&MFInvokeCallback) invoke_callback;
    decltype(&MFCreateSinkWriterFromURL) create_sink_writer_from_url;
    decltype(&MFCreateSinkWriterFromMediaSink) create_sink_writer_from_media_sink;
    decltype(&MFCreateVideoSampleFromSurface) create_video_sample_from_surface;
    bool complete;
    const wchar_t* missing; // the DLL or entry point not found
    DWORD error;            // its GetLastError
};

// Fills one pointer; on failure records what was missing and leaves the table incomplete.
template <typename F>
void find(Entries& e, HMODULE module, F& target, const char* name, const wchar_t* wide) {
    // After the first failure every later find returns at once. missing and error keep the first
    // failure, and the remaining pointers stay null.
    if (!e.complete) return;
    // GetProcAddress returns a generic procedure pointer; passing it through void* converts it to
    // the exact function type of the field.
    target = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
    if (!target) {
        e.complete = false;
        e.missing = wide;
        // Typically ERROR_PROC_NOT_FOUND when the DLL is present but lacks the export.
        e.error = GetLastError();
    }
}

HMODULE load(Entries& e, const wchar_t* dll) {
    // Once a load or lookup has failed, no further DLL is loaded and null is returned.
    if (!e.complete) return nullptr;
    // System32 only: never a DLL of the same name beside the exe or in the current folder.
    const HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) {
        e.complete = false;
        e.missing = dll;
        e.error = GetLastError();
    }
    // No FreeLibrary anywhere, so the pointers in the static table stay valid.
    return module; // kept loaded for the whole process
}

Entries load_entries() {
    Entries e{};
    e.complete = true;
    // Loaded in this order, so the first absent DLL is the one reported.
    const HMODULE mfplat = load(e, L"mfplat.dll");
    const HMODULE mfreadwrite = load(e, L"mfreadwrite.dll");
    const HMODULE evr = load(e, L"evr.dll");
// The macro stringizes the name twice: narrow for GetProcAddress and wide for the message. For
// example, MFStartup becomes "MFStartup" and L"MFStartup".
#define VORLITH_FIND(module, field, name) find(e, module, e.field, #name, L## #name)
    VORLITH_FIND(mfplat, startup, MFStartup);
    VORLITH_FIND(mfplat, shutdown, MFShutdown);
    VORLITH_FIND(mfplat, create_attributes, MFCreateAttributes);
    VORLITH_FIND(mfplat, create_media_type, MFCreateMediaType);
    VORLITH_FIND(mfplat, create_sample, MFCreateSample);
    VORLITH_FIND(mfplat, create_memory_buffer, MFCreateMemoryBuffer);
    VORLITH_FIND(mfplat, create_tracked_sample, MFCreateTrackedSample);
    VORLITH_FIND(mfplat, create_dxgi_device_manager, MFCreateDXGIDeviceManager);
    VORLITH_FIND(mfplat, create_dxgi_surface_buffer, MFCreateDXGISurfaceBuffer);
    VORLITH_FIND(mfplat, init_media_type_from_wave_format, MFInitMediaTypeFromWaveFormatEx);
    VORLITH_FIND(mfplat, tenum2, MFTEnum2);
    VORLITH_FIND(mfplat, create_event_queue, MFCreateEventQueue);
    VORLITH_FIND(mfplat, create_async_result, MFCreateAsyncResult);
    VORLITH_FIND(mfplat, invoke_callback, MFInvokeCallback);
    VORLITH_FIND(mfreadwrite, create_sink_writer_from_url, MFCreateSinkWriterFromURL);
    VORLITH_FIND(mfreadwrite, create_sink_writer_from_media_sink, MFCreateSinkWriterFromMediaSink);
    VORLITH_FIND(evr, create_video_sample_from_surface, MFCreateVideoSampleFromSurface);
#undef VORLITH_FIND
    return e;
}

const Entries& entries() {
    // Function-local static initialisation runs once even when several threads call at the same
    // time, and later calls just return the table.
    static const Entries loaded = load_entries(); // once, on the first call from any thread
    return loaded;
}

// Returned by every wrapper when the table is incomplete, whichever DLL or entry point was the one
// missing.
constexpr HRESULT missing = HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);

// media_foundation_start's MFStartup result: written on the user-interface thread, read by any thread
// (the encoder set-up, the self-test).
std::atomic<HRESULT> startup_result{S_OK};
// Lets media_foundation_stop call MFShutdown only after a successful start.
bool started = false; // user-interface thread only: MFStartup succeeded and MFShutdown is owed

long platform_startup(unsigned long version, unsigned long flags) {
    // MFStartup here is the wrapper defined below, which forwards to the loaded entry point.
    return MFStartup(version, flags);
}
long platform_shutdown() {
    return MFShutdown();
}

} // namespace

const MediaFoundationLifetime media_foundation_lifetime_product = {platform_startup, platform_shutdown};
// start and stop call through this writable copy, so it can be replaced while the product pair
// stays unchanged.
MediaFoundationLifetime media_foundation_lifetime = media_foundation_lifetime_product;

bool media_foundation_available() {
    // startup_result starts as S_OK, so before any start this is true whenever all entry points
    // were found.
    return entries().complete && SUCCEEDED(startup_result.load());
}

const wchar_t* media_foundation_missing_part(unsigned long& error) {
    const Entries& e = entries();
    // Both outputs are zero or null when everything was found.
    error = e.complete ? 0 : e.error;
    return e.complete ? nullptr : e.missing;
}

bool media_foundation_start() {
    const Entries& e = entries();
    if (!e.complete) {
        trace_eventf(L"startup.media_foundation_missing name=%ls error=%lu", e.missing, e.error);
        return false;
    }
    // A second call after success returns without calling startup again. After a failure started
    // stays false, so the next call tries again and overwrites startup_result.
    if (started) return true; // started once per process
    const HRESULT hr = media_foundation_lifetime.startup(MF_VERSION, MFSTARTUP_LITE);
    // Stored before the check so that media_foundation_available also reports a failed start.
    startup_result = hr;
    if (FAILED(hr)) {
        // Nothing can be recorded: a recording attempt says what the user can install.
        trace_call_failed_hr(L"startup.media_foundation_failed", L"MFStartup", hr);
        return false;
    }
    started = true;
    return true;
}

void media_foundation_stop() {
    if (!started) return; // MFShutdown only balances a successful MFStartup
    // Cleared before shutdown, so repeated stop calls shut down at most once per successful start,
    // even when MFShutdown fails.
    started = false;
    if (const HRESULT hr = media_foundation_lifetime.shutdown(); FAILED(hr))
        trace_call_failed_hr(L"shutdown.media_foundation_failed", L"MFShutdown", hr);
}

// The platform's functions, by their own names (declared by the Windows headers).

HRESULT WINAPI MFStartup(ULONG version, DWORD flags) {
    // Each wrapper forwards to its loaded pointer only when the whole table is complete. If any
    // entry was missing, even one that was found returns missing without calling anything.
    return entries().complete ? entries().startup(version, flags) : missing;
}
HRESULT WINAPI MFShutdown() {
    return entries().complete ? entries().shutdown() : missing;
}
HRESULT WINAPI MFCreateAttributes(IMFAttributes** attributes, UINT32 size) {
    return entries().complete ? entries().create_attributes(attributes, size) : missing;
}
HRESULT WINAPI MFCreateMediaType(IMFMediaType** type) {
    return entries().complete ? entries().create_media_type(type) : missing;
}
HRESULT WINAPI MFCreateSample(IMFSample** sample) {
    return entries().complete ? entries().create_sample(sample) : missing;
}
HRESULT WINAPI MFCreateMemoryBuffer(DWORD max_length, IMFMediaBuffer** buffer) {
    return entries().complete ? entries().create_memory_buffer(max_length, buffer) : missing;
}
HRESULT WINAPI MFCreateTrackedSample(IMFTrackedSample** sample) {
    return entries().complete ? entries().create_tracked_sample(sample) : missing;
}
HRESULT WINAPI MFCreateDXGIDeviceManager(UINT* reset_token, IMFDXGIDeviceManager** manager) {
    return entries().complete ? entries().create_dxgi_device_manager(reset_token, manager) : missing;
}
HRESULT WINAPI MFCreateDXGISurfaceBuffer(REFIID riid, IUnknown* surface, UINT subresource, WINBOOL bottom_up,
                                         IMFMediaBuffer** buffer) {
    return entries().complete
               ? entries().create_dxgi_surface_buffer(riid, surface, subresource, bottom_up, buffer)
               : missing;
}
HRESULT WINAPI MFInitMediaTypeFromWaveFormatEx(IMFMediaType* type, const WAVEFORMATEX* format, UINT32 size) {
    return entries().complete ? entries().init_media_type_from_wave_format(type, format, size) : missing;
}
HRESULT WINAPI MFTEnum2(GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO* input,
                        const MFT_REGISTER_TYPE_INFO* output, IMFAttributes* attributes,
                        IMFActivate*** activates, UINT32* count) {
    // The arguments pass through unchanged, and the caller owns and frees the activates array
    // exactly as with the platform function.
    return entries().complete ? entries().tenum2(category, flags, input, output, attributes, activates, count)
                              : missing;
}
HRESULT WINAPI MFCreateEventQueue(IMFMediaEventQueue** queue) {
    return entries().complete ? entries().create_event_queue(queue) : missing;
}
HRESULT WINAPI MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state,
                                   IMFAsyncResult** result) {
    return entries().complete ? entries().create_async_result(object, callback, state, result) : missing;
}
HRESULT WINAPI MFInvokeCallback(IMFAsyncResult* result) {
    return entries().complete ? entries().invoke_callback(result) : missing;
}
HRESULT WINAPI MFCreateSinkWriterFromMediaSink(IMFMediaSink* sink, IMFAttributes* attributes,
                                               IMFSinkWriter** writer) {
    return entries().complete ? entries().create_sink_writer_from_media_sink(sink, attributes, writer)
                              : missing;
}
HRESULT WINAPI MFCreateSinkWriterFromURL(const WCHAR* url, IMFByteStream* stream, IMFAttributes* attributes,
                                         IMFSinkWriter** writer) {
    return entries().complete ? entries().create_sink_writer_from_url(url, stream, attributes, writer)
                              : missing;
}
HRESULT WINAPI MFCreateVideoSampleFromSurface(IUnknown* surface, IMFSample** sample) {
    // This entry point comes from evr.dll, so a missing evr.dll also makes every mfplat wrapper
    // return missing.
    return entries().complete ? entries().create_video_sample_from_surface(surface, sample) : missing;
}
