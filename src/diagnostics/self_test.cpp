// The self-test's run and its own check groups: Windows and Media Foundation, the Direct3D 11 device and
// formats, Windows.Graphics.Capture and audio. The GPU stages and the encoders are self_test_gpu.cpp and
// self_test_encode.cpp.
#include "diagnostics/self_test.h"

#include <windows.h>
#include <avrt.h>
#include <dxgi.h>
#include <mfapi.h>
#include <winstring.h>

#include <atomic>
#include <initializer_list>

#include "audio/audio.h"
#include "audio/capture_format.h"
#include "base/windows_version.h"
#include "capture/capture.h"
#include "core/app.h"
#include "core/settings.h"
#include "core/text_format.h"
#include "encode/media_foundation.h"

using Microsoft::WRL::ComPtr;

namespace {

// How long the capture check waits for the first frame before it reports a timeout.
constexpr DWORD first_frame_wait_ms = 2000;
// How long the loopback check polls for the first audio packet; the same wait appears in that
// check's "2 s" text.
constexpr DWORD audio_packet_wait_ms = 2000;

// The name of the group that is running, set by self_test_run around each group and cleared at the
// end. It is atomic because self_test_current_group may read it from another thread.
std::atomic<const wchar_t*> current_group{L""};

// Every check result goes through here as one line; `needed` marks a line whose failure matters
// for the current settings.
void add(SelfTest& run, CheckStatus status, const wchar_t* check, std::wstring detail, bool needed) {
    run.lines.push_back({status, check, std::move(detail), needed});
}

// A failed call: its status from the code, and the call and code as the detail.
void add_failure(SelfTest& run, const wchar_t* check, const wchar_t* call, HRESULT hr, bool needed,
                 const std::wstring& before = {}) {
    // Keeps a "failed" line from carrying a success code, which status_for_hresult would otherwise
    // classify as a pass.
    if (SUCCEEDED(hr)) hr = E_FAIL; // a call that failed without saying why
    // `before` is put in front of the standard call-and-code text, so a reason such as a timeout
    // reads first; a missing call name still gives a readable line.
    add(run, status_for_hresult(hr), check, before + call_failed_text(call ? call : L"(unknown call)", hr),
        needed);
}

// Formats into a 512-character buffer and returns it as a string; used for the detail texts below.
std::wstring formatted(const wchar_t* format, ...) {
    wchar_t text[512];
    va_list args;
    va_start(args, format);
    format_text_v(text, 512, format, args);
    va_end(args);
    return text;
}

// --- Windows and Media Foundation ---

std::wstring edition_id(HRESULT& hr) {
    wchar_t value[128] = {};
    // RegGetValueW takes the buffer size in bytes, not characters, so this is 256 bytes for 128
    // wide characters.
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"EditionID",
                     RRF_RT_REG_SZ, nullptr, value, &size);
    // The registry status is kept as an HRESULT so the caller can name the failing call with its
    // code when the edition is unknown.
    hr = HRESULT_FROM_WIN32(status);
    return status == ERROR_SUCCESS ? value : L"";
}

void check_windows(SelfTest& run) {
    WindowsVersion version{};
    // Without a version nothing else can be judged, so this line is the failure and is always
    // needed.
    if (!read_windows_version(version)) {
        add_failure(run, L"windows.version", L"RtlGetVersion", E_FAIL, true);
        return;
    }
    HRESULT edition_hr = S_OK;
    const std::wstring edition = edition_id(edition_hr);
    std::wstring detail = formatted(L"Windows %u.%u build %u", version.major, version.minor, version.build);
    if (edition.empty())
        detail += L", edition unknown (" + call_failed_text(L"RegGetValueW(EditionID)", edition_hr) + L")";
    else
        detail += L", edition " + edition;
    // The N-edition note is added to either outcome below, supported or not.
    if (edition_is_n(edition))
        detail += L" (an N edition: Media Foundation comes with the Media Feature Pack)";
    // An unsupported version is reported as missing rather than failed: the call worked, but the
    // system lacks what recording needs.
    if (!windows_version_supported(version.major, version.build)) {
        add(run, CheckStatus::missing, L"windows.version",
            detail + L"; recording needs Windows 10 version 1903 (build 18362) or newer", true);
        return;
    }
    add(run, CheckStatus::ok, L"windows.version", detail, true);
}

void check_media_foundation(SelfTest& run) {
    unsigned long error = 0;
    if (const wchar_t* missing = media_foundation_missing_part(error)) {
        const size_t length = wcslen(missing);
        // A missing part ending in ".dll" could not be loaded; anything else is an export that
        // could not be found. The check length > 4 keeps a bare ".dll" from counting as a library.
        const bool dll = length > 4 && _wcsicmp(missing + length - 4, L".dll") == 0;
        const std::wstring call =
            std::wstring(dll ? L"LoadLibraryExW(" : L"GetProcAddress(") + missing + L")";
        add_failure(run, L"media_foundation", call.c_str(), hresult_from_win32(error), true);
        return;
    }
    // Runs only once every library and export has been found, so a failure here is MFStartup's
    // own.
    const HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE); // the encoder group works on this start
    if (FAILED(hr)) {
        add_failure(run, L"media_foundation", L"MFStartup", hr, true);
        return;
    }
    add(run, CheckStatus::ok, L"media_foundation",
        L"mfplat.dll, mfreadwrite.dll and evr.dll found; MFStartup ok", true);
}

// --- The Direct3D 11 device and the formats the stages use ---

std::wstring adapter_name(ID3D11Device* device) {
    ComPtr<IDXGIDevice> dxgi_device;
    ComPtr<IDXGIAdapter> adapter;
    DXGI_ADAPTER_DESC desc{};
    // The || chain stops at the first failing step, so later steps never run on a null pointer;
    // any failure gives the same "adapter unknown" text.
    if (FAILED(device->QueryInterface(IID_PPV_ARGS(&dxgi_device))) ||
        FAILED(dxgi_device->GetAdapter(&adapter)) || FAILED(adapter->GetDesc(&desc)))
        return L"adapter unknown";
    return formatted(L"%ls (vendor 0x%04X, device 0x%04X)", desc.Description, desc.VendorId, desc.DeviceId);
}

// One format a stage uses and the support it needs: D3D11_FORMAT_SUPPORT bits, and for the formats the
// shaders write through typed views, D3D11_FORMAT_SUPPORT2 bits too.
struct FormatNeed {
    DXGI_FORMAT format;
    const wchar_t* name;
    UINT support;
    UINT support2;
};

// Short names for the support bits, which keep the need tables below readable.
constexpr UINT texture = D3D11_FORMAT_SUPPORT_TEXTURE2D;
constexpr UINT typed_uav = D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW;
constexpr UINT load = D3D11_FORMAT_SUPPORT_SHADER_LOAD;
constexpr UINT store = D3D11_FORMAT_SUPPORT2_UAV_TYPED_STORE;

// The P010 output texture's formats (its views are made in check_output_views), the scaling textures (R8G8B8A8_TYPELESS, written as R32_UINT, read as R8G8B8A8) and the staging
// texture the captured B8G8R8A8 picture is copied into.
constexpr FormatNeed p010_needs[] = {{DXGI_FORMAT_P010, L"P010", texture | typed_uav, 0},
                                     {DXGI_FORMAT_R16_UNORM, L"R16_UNORM", typed_uav, store},
                                     {DXGI_FORMAT_R16G16_UNORM, L"R16G16_UNORM", typed_uav | load, store}};
// The scaling textures as the stages use them: R8G8B8A8_TYPELESS written through R32_UINT views
// and read through both R8G8B8A8 views.
constexpr FormatNeed scale_needs[] = {{DXGI_FORMAT_R8G8B8A8_TYPELESS, L"R8G8B8A8_TYPELESS", texture, 0},
                                      {DXGI_FORMAT_R32_UINT, L"R32_UINT", typed_uav, store},
                                      {DXGI_FORMAT_R8G8B8A8_UNORM, L"R8G8B8A8_UNORM", load, 0},
                                      {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, L"R8G8B8A8_UNORM_SRGB", load, 0}};
// B8G8R8A8 also needs render-target support, unlike the formats in the other tables.
constexpr FormatNeed bgra_needs[] = {
    {DXGI_FORMAT_B8G8R8A8_UNORM, L"B8G8R8A8_UNORM", texture | load | D3D11_FORMAT_SUPPORT_RENDER_TARGET, 0},
    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, L"B8G8R8A8_UNORM_SRGB", load, 0}};

template <size_t N>
void check_formats(SelfTest& run, ID3D11Device* device, const wchar_t* check, const FormatNeed (&needs)[N],
                   bool needed) {
    std::wstring found;
    // Formats are checked in table order and the first one that fails ends the group with its own
    // line, so a group yields exactly one line and later formats go unchecked.
    for (const FormatNeed& need : needs) {
        UINT support = 0;
        HRESULT hr = device->CheckFormatSupport(need.format, &support);
        Verdict verdict = format_support_verdict(L"CheckFormatSupport", need.name, hr, support, need.support);
        // The second query runs only when the first passed and the table asks for SUPPORT2 bits. A
        // zero support2 means that part of the check is skipped.
        if (verdict.status == CheckStatus::ok && need.support2 != 0) {
            D3D11_FEATURE_DATA_FORMAT_SUPPORT2 data{need.format, 0};
            hr = device->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT2, &data, sizeof data);
            verdict = format_support_verdict(L"CheckFeatureSupport", need.name, hr, data.OutFormatSupport2,
                                             need.support2);
        }
        if (verdict.status != CheckStatus::ok) {
            add(run, verdict.status, check, verdict.detail, needed);
            return;
        }
        // On success, the line lists every format name, for example "B8G8R8A8_UNORM,
        // B8G8R8A8_UNORM_SRGB".
        found += (found.empty() ? L"" : L", ") + std::wstring(need.name);
    }
    add(run, CheckStatus::ok, check, found, needed);
}

// The output texture as the conversion writes it: the support bits of R8 and R8G8 in general do not
// say that a device makes those views on an NV12 texture's planes, so a small one is made with them.
void check_output_views(SelfTest& run, ID3D11Device* device, const wchar_t* check, bool p010, bool needed) {
    // failed_step starts at -1 (no step failed), and hr is overwritten below. The 16x16 size is
    // the test texture's width and height.
    OutputViewSteps steps{p010 ? L"P010" : L"NV12",
                          p010 ? L"R16_UNORM" : L"R8_UNORM",
                          p010 ? L"R16G16_UNORM" : L"R8G8_UNORM",
                          16,
                          16,
                          -1,
                          0};
    const DXGI_FORMAT luma = p010 ? DXGI_FORMAT_R16_UNORM : DXGI_FORMAT_R8_UNORM;
    const DXGI_FORMAT chroma = p010 ? DXGI_FORMAT_R16G16_UNORM : DXGI_FORMAT_R8G8_UNORM;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = steps.width;
    desc.Height = steps.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = p010 ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    // The views as the stages make them: the view format picks the plane, mip 0.
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.Format = chroma;
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MipLevels = 1;
    D3D11_UNORDERED_ACCESS_VIEW_DESC chroma_uav{}, luma_uav{};
    chroma_uav.Format = chroma;
    chroma_uav.ViewDimension = luma_uav.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    luma_uav.Format = luma;
    ComPtr<ID3D11Texture2D> made;
    ComPtr<ID3D11ShaderResourceView> chroma_read;
    ComPtr<ID3D11UnorderedAccessView> chroma_write, luma_write;
    // Each step runs only when every earlier one succeeded, and failed_step records which one
    // broke: 0 texture, 1 chroma read view, 2 chroma write view, 3 luma write view.
    HRESULT hr = device->CreateTexture2D(&desc, nullptr, &made);
    if (FAILED(hr)) steps.failed_step = 0;
    if (SUCCEEDED(hr) && FAILED(hr = device->CreateShaderResourceView(made.Get(), &srv, &chroma_read)))
        steps.failed_step = 1;
    if (SUCCEEDED(hr) &&
        FAILED(hr = device->CreateUnorderedAccessView(made.Get(), &chroma_uav, &chroma_write)))
        steps.failed_step = 2;
    if (SUCCEEDED(hr) && FAILED(hr = device->CreateUnorderedAccessView(made.Get(), &luma_uav, &luma_write)))
        steps.failed_step = 3;
    // hr is the result of the last step that ran, so for a failure it is the failing call's code.
    steps.hr = hr;
    const Verdict verdict = output_views_verdict(steps);
    add(run, verdict.status, check, verdict.detail, needed);
}

// Any level not listed here, whether lower or not, is printed as "below 11_0".
const wchar_t* feature_level_name(D3D_FEATURE_LEVEL level) {
    switch (level) {
    case D3D_FEATURE_LEVEL_12_1: return L"12_1";
    case D3D_FEATURE_LEVEL_12_0: return L"12_0";
    case D3D_FEATURE_LEVEL_11_1: return L"11_1";
    case D3D_FEATURE_LEVEL_11_0: return L"11_0";
    default: return L"below 11_0";
    }
}

// --- Windows.Graphics.Capture ---

// The first frame of the self-test's capture, written by the frame-arrived handler (a system thread) and
// read by the self-test's thread after `arrived` was signalled.
struct FirstFrame {
    // Set by the first handler call that gets through, so only one frame is recorded per run.
    std::atomic<bool> taken;
    std::atomic<int64_t> frame_time; // SystemRelativeTime as the frame states it
    std::atomic<int64_t> arrival;    // the performance counter when the handler ran
    std::atomic<int32_t> width, height;
    // A manual-reset event, created once and reset before each capture.
    HANDLE arrived;
};
FirstFrame first_frame;

bool on_self_test_frame(Capture&, const CapturedFrame* frame) {
    // exchange returns the previous value, so every frame after the first, and every null frame,
    // returns at once without touching the stored values.
    if (!frame || first_frame.taken.exchange(true)) return true;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    winrt_abi::TimeSpan time{};
    // Without a frame object the time stays 0, and frame_time_verdict judges that 0.
    if (frame->frame) (void)frame->frame->get_SystemRelativeTime(&time);
    first_frame.frame_time.store(time.Duration);
    first_frame.arrival.store(now.QuadPart);
    first_frame.width.store(frame->content_size.Width);
    first_frame.height.store(frame->content_size.Height);
    // The values are stored before the event is set, so the waiting thread reads complete values
    // once the wait succeeds.
    SetEvent(first_frame.arrived);
    return true;
}

void check_capture_supported(SelfTest& run) {
    HSTRING_HEADER header;
    HSTRING name = nullptr;
    const wchar_t* class_name = winrt_abi::graphics_capture_session_class;
    ComPtr<winrt_abi::IGraphicsCaptureSessionStatics> statics;
    // A string reference over the static class name; `header` must outlive `name`, which holds for
    // the whole function.
    HRESULT hr =
        WindowsCreateStringReference(class_name, static_cast<UINT32>(wcslen(class_name)), &header, &name);
    if (SUCCEEDED(hr))
        hr =
            capture_platform.get_activation_factory(name, __uuidof(winrt_abi::IGraphicsCaptureSessionStatics),
                                                    reinterpret_cast<void**>(statics.GetAddressOf()));
    // A null factory with a success code is still a failure, and add_failure then reports it as
    // E_FAIL.
    if (FAILED(hr) || !statics) {
        add_failure(run, L"capture.supported", L"RoGetActivationFactory(GraphicsCaptureSession)", hr, true);
        return;
    }
    boolean supported = 0;
    hr = statics->IsSupported(&supported);
    if (FAILED(hr)) {
        add_failure(run, L"capture.supported", L"IsSupported", hr, true);
        return;
    }
    // A false answer is reported as missing, not failed: the query worked and says capture is
    // unavailable.
    add(run, supported ? CheckStatus::ok : CheckStatus::missing, L"capture.supported",
        supported ? L"GraphicsCaptureSession.IsSupported: true"
                  : L"GraphicsCaptureSession.IsSupported: false",
        true);
}

} // namespace

// Returns "" outside a run, and between runs.
const wchar_t* self_test_current_group() {
    return current_group.load();
}

void self_test_system(SelfTest& run) {
    check_windows(run);
    check_media_foundation(run);
}

ComPtr<ID3D11Device> self_test_device(SelfTest& run) {
    ComPtr<ID3D11Device> device;
    // S_FALSE is a marker for "video support not asked for", which the branch below reads. Other
    // values are results from make_graphics_device.
    HRESULT video = S_FALSE;
    const HRESULT hr = make_graphics_device(device, video);
    if (FAILED(hr) || !device) {
        add_failure(run, L"d3d11.device", L"D3D11CreateDevice", hr, true);
        // Returns null, and self_test_run takes this line's detail as the reason that the capture
        // checks cannot run.
        return nullptr;
    }
    add(run, CheckStatus::ok, L"d3d11.device",
        adapter_name(device.Get()) + L", feature level " + feature_level_name(device->GetFeatureLevel()),
        true);
    // The GPU encoder's device manager wants a device made with video support; without it a recording
    // with the GPU encoder is refused (there is no fallback on that device), so the line is needed
    // whenever the settings use the GPU encoder. The checks below run on the device made without it.
    if (video == S_FALSE) {
        add(run, CheckStatus::ok, L"d3d11.video",
            L"not asked for: the hardware encoder is off in the settings", false);
    } else if (FAILED(video)) {
        add(run, status_for_hresult(video), L"d3d11.video",
            call_failed_text(L"D3D11CreateDevice(D3D11_CREATE_DEVICE_VIDEO_SUPPORT)", video) +
                L"; a recording with the GPU encoder is refused (turn off GPU Encoder to record with the "
                L"software encoder)",
            true);
    } else {
        ComPtr<ID3D11VideoDevice> video_device;
        const HRESULT qi = device.As(&video_device);
        if (FAILED(qi))
            add_failure(run, L"d3d11.video", L"QueryInterface(ID3D11VideoDevice)", qi, false);
        else
            add(run, CheckStatus::ok, L"d3d11.video", L"the device has video support", false);
    }
    check_formats(run, device.Get(), L"d3d11.format.bgra", bgra_needs, true);
    check_formats(run, device.Get(), L"d3d11.format.scale", scale_needs, true);
    check_output_views(run, device.Get(), L"d3d11.format.nv12", false, true);
    // The P010 formats are needed only when the settings record with the 10-bit profile, and are
    // still checked otherwise.
    check_formats(run, device.Get(), L"d3d11.format.p010", p010_needs,
                  settings.VideoProfile == profile_main10);
    return device;
}

void self_test_capture(SelfTest& run, ID3D11Device* device, const std::wstring& device_failure) {
    check_capture_supported(run);
    // A check that cannot run repeats what stopped it, so that every line names a call and its code.
    const auto cannot_run = [&run](std::initializer_list<const wchar_t*> checks, CheckStatus status,
                                   const std::wstring& why) {
        // Each skipped check gets its own line with the same status and reason.
        for (const wchar_t* check : checks)
            add(run, status, check, why, true);
    };
    if (!device) {
        cannot_run({L"capture.item", L"capture.first_frame", L"capture.frame_time"}, CheckStatus::missing,
                   L"no Direct3D 11 device: " + device_failure);
        return;
    }
    // The program's own capture, on the primary monitor, with a handler that notes the first frame.
    if (!first_frame.arrived) first_frame.arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(first_frame.arrived);
    // Both are reset before capture_init installs the handler, so a frame from an earlier run
    // cannot count as this run's first frame.
    first_frame.taken.store(false);
    capture_init(on_self_test_frame);
    // Cleared so that failed_call and failed_result reflect only the create and start calls below.
    capture.failed_call = nullptr;
    capture.failed_result = S_OK;
    // MONITOR_DEFAULTTOPRIMARY makes this the primary monitor even when no monitor contains (0,
    // 0).
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (!capture_create_for_monitor(device, primary, nullptr)) {
        add_failure(run, L"capture.item", capture.failed_call, capture.failed_result, true);
        // The dependent lines copy the status and detail of the line that was just added, so they
        // name the same call and code.
        cannot_run({L"capture.first_frame", L"capture.frame_time"}, run.lines.back().status,
                   L"no capture item: " + run.lines.back().detail);
        return;
    }
    add(run, CheckStatus::ok, L"capture.item",
        formatted(L"primary monitor, %dx%d", capture.pool_size.Width, capture.pool_size.Height), true);

    // Taken before capture_start, so the reported delay includes the start itself.
    const int64_t started = performance_counter();
    if (!capture_start(false, false)) {
        add_failure(run, L"capture.first_frame", capture.failed_call, capture.failed_result, true);
        cannot_run({L"capture.frame_time"}, run.lines.back().status, L"no frame: " + run.lines.back().detail);
        capture_stop();
        return;
    }
    const bool arrived = WaitForSingleObject(first_frame.arrived, first_frame_wait_ms) == WAIT_OBJECT_0;
    // Stopped before the result is checked, so the capture ends on both the timeout path and the
    // success path.
    capture_stop();
    if (!arrived) {
        add_failure(run, L"capture.first_frame", L"FrameArrived", HRESULT_FROM_WIN32(WAIT_TIMEOUT), true,
                    L"no frame within 2 s: ");
        add(run, CheckStatus::failed, L"capture.frame_time",
            formatted(L"counter %lld Hz; no frame to compare: ", static_cast<long long>(qpc_frequency)) +
                call_failed_text(L"FrameArrived", HRESULT_FROM_WIN32(WAIT_TIMEOUT)),
            true);
        return;
    }
    const int64_t arrival = first_frame.arrival.load();
    add(run, CheckStatus::ok, L"capture.first_frame",
        formatted(L"after %lld ms, %dx%d", static_cast<long long>((arrival - started) * 1000 / qpc_frequency),
                  first_frame.width.load(), first_frame.height.load()),
        true);
    // Compares the frame's own SystemRelativeTime with the counter value taken when the handler
    // ran.
    const Verdict verdict = frame_time_verdict(first_frame.frame_time.load(), arrival, qpc_frequency);
    add(run, verdict.status, L"capture.frame_time", verdict.detail, true);
}

void self_test_audio(SelfTest& run) {
    const bool system_audio = settings.CaptureAudio != 0;
    // Application-local audio counts as needed only when system audio is also on.
    const bool per_app = system_audio && settings.ApplicationLocalAudio != 0;

    // Whole-system loopback of the default playback device, with the program's capture thread and ring;
    // silence counts as packets (the silence player keeps the engine running).
    static AudioCapture loopback; // one record for the process: it holds atomics and a thread
    // The failure record is cleared before each attempt, so last_audio_failure reports this
    // attempt only.
    note_audio_failure(nullptr, S_OK);
    if (!start_system_audio(loopback, nullptr)) {
        const AudioFailure failure = last_audio_failure();
        add_failure(run, L"audio.loopback", failure.call, failure.hr, system_audio);
    } else {
        const int64_t started = performance_counter();
        bool delivered = false;
        // Polls every 20 ms up to 2000 ms waited, which is at most 101 checks. Any advance of
        // write_pos counts as a packet.
        for (DWORD waited = 0; waited <= audio_packet_wait_ms && !delivered; waited += 20) {
            delivered = loopback.write_pos.load() > 0;
            if (!delivered) Sleep(20);
        }
        const int64_t elapsed_ms = (performance_counter() - started) * 1000 / qpc_frequency;
        // The format is read before the streams stop; without one, the rate and channel count
        // print as 0.
        const uint32_t rate = loopback.format ? loopback.format->nSamplesPerSec : 0;
        const uint32_t channels = loopback.format ? loopback.format->nChannels : 0;
        stop_capture_streams(loopback);
        stop_audio_capture(loopback);
        if (delivered)
            add(run, CheckStatus::ok, L"audio.loopback",
                formatted(L"default playback device, %u Hz, %u channels, packets after %lld ms", rate,
                          channels, static_cast<long long>(elapsed_ms)),
                system_audio);
        else
            add_failure(run, L"audio.loopback", L"GetBuffer", HRESULT_FROM_WIN32(WAIT_TIMEOUT), system_audio,
                        L"no packet within 2 s: ");
    }

    // The microphone of the settings (the default one when none is chosen): opened, not started.
    {
        const bool needed = settings.CaptureMicrophone != 0;
        const TaskFormat format = allocate_float_format();
        OpenedClient opened;
        note_audio_failure(nullptr, S_OK);
        if (!format) {
            add_failure(run, L"audio.microphone", L"CoTaskMemAlloc", E_OUTOFMEMORY, needed);
        } else if (!open_microphone_client(settings.MicrophoneDeviceId, *format, opened)) {
            const AudioFailure failure = last_audio_failure();
            // A "not found" code gets a "no microphone: " prefix; any other code is reported as it
            // is.
            add_failure(run, L"audio.microphone", failure.call, failure.hr, needed,
                        failure.hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND) ? L"no microphone: " : L"");
        } else {
            add(run, CheckStatus::ok, L"audio.microphone",
                settings.MicrophoneDeviceId[0] ? L"the chosen microphone opens"
                                               : L"the default microphone opens",
                needed);
        }
    }

    // Application-local audio: the process-loopback activation, on the self-test's own process.
    WindowsVersion version{};
    const bool have_version = read_windows_version(version);
    // When the version cannot be read, the activation is tried anyway instead of being judged by
    // build.
    if (have_version && !windows_build_19041_or_newer(version.major, version.build)) {
        add(run, CheckStatus::missing, L"audio.process_loopback",
            formatted(L"Windows build %u has no process loopback (build 19041 or newer has it)",
                      version.build),
            per_app);
    } else {
        ComPtr<IAudioClient> client;
        note_audio_failure(nullptr, S_OK);
        if (!activate_process_loopback(GetCurrentProcessId(), client)) {
            const AudioFailure failure = last_audio_failure();
            // The activation names a virtual device; "not found" means this audio stack has none.
            if (failure.hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
                add(run, CheckStatus::missing, L"audio.process_loopback",
                    L"no process-loopback device: " + call_failed_text(failure.call, failure.hr), per_app);
            else
                add_failure(run, L"audio.process_loopback", failure.call, failure.hr, per_app);
        } else {
            add(run, CheckStatus::ok, L"audio.process_loopback", L"activated for this process", per_app);
        }
    }

    // The capture threads ask the multimedia scheduler for "Pro Audio"; they run without it when refused.
    DWORD task_index = 0;
    // Tried on the self-test's own thread and reverted straight away; the line is never needed,
    // because capture runs without it.
    const HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
    if (!task) {
        add_failure(run, L"audio.mmcss", L"AvSetMmThreadCharacteristicsW", hresult_from_win32(GetLastError()),
                    false);
    } else {
        AvRevertMmThreadCharacteristics(task);
        add(run, CheckStatus::ok, L"audio.mmcss", formatted(L"Pro Audio, task index %lu", task_index), false);
    }
}

void self_test_run(SelfTest& run, void (*group_done)(const SelfTest& run)) {
    // The counter frequency is read only once, on the first run; the elapsed-time sums above
    // divide by it.
    if (qpc_frequency == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        qpc_frequency = frequency.QuadPart;
    }
    // Each group publishes its name, runs, and then lets the caller see the lines gathered so far.
    const auto group = [&](const wchar_t* name, auto&& body) {
        current_group.store(name);
        body();
        if (group_done) group_done(run);
    };
    ComPtr<ID3D11Device> device;
    group(L"system", [&] { self_test_system(run); });
    // The index of the first line the device group adds, which is always d3d11.device, whether it
    // passed or failed.
    const size_t device_line = run.lines.size();
    group(L"device", [&] { device = self_test_device(run); });
    group(L"gpu", [&] { self_test_gpu(run, device.Get()); });
    // Read only when there is no device; at that index the line is the D3D11CreateDevice failure.
    const std::wstring device_failure = device ? L"" : run.lines[device_line].detail;
    group(L"capture", [&] { self_test_capture(run, device.Get(), device_failure); });
    group(L"encode", [&] { self_test_encode(run, device.Get()); });
    group(L"audio", [&] { self_test_audio(run); });
    // Clears the name so a reader sees no group once the run has ended.
    current_group.store(L"");
}
