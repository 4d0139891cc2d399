// System audio: whole-system loopback of the default playback device, and application-local loopback of
// one process tree through the process-loopback activation.
#include "audio/audio.h"
#include "audio/capture_format.h"
#include "audio/process_loopback.h"

#include "core/trace.h"

#include <atomic>
#include <new>

using Microsoft::WRL::ComPtr;

namespace {

constexpr REFERENCE_TIME one_second = 10000000; // 100 ns units

// The completion handler of one process-loopback activation: each activation has its own, reference
// counted. The platform holds a reference until it has called ActivateCompleted and the waiting start
// holds another, so a completion that arrives after the start gave up only fills this object, which then
// goes away (with the interface it was given) when the platform lets go.
//
// ActivateAudioInterfaceAsync asks for an agile handler: besides IAgileObject it aggregates the
// free-threaded marshaler, so that the completion is never marshalled back to the starting thread's
// apartment (the user-interface thread's STA, which does not pump messages while it waits).
class ActivationHandler final : public IActivateAudioInterfaceCompletionHandler, public IAgileObject {
  public:
    // The free-threaded marshaler, aggregated with this object as its outer unknown.
    HRESULT aggregate_marshaler() noexcept {
        return CoCreateFreeThreadedMarshaler(static_cast<IActivateAudioInterfaceCompletionHandler*>(this),
                                             &marshaler_);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IActivateAudioInterfaceCompletionHandler) || riid == __uuidof(IUnknown)) {
            *object = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
        } else if (riid == __uuidof(IAgileObject)) {
            *object = static_cast<IAgileObject*>(this);
        } else if (riid == __uuidof(IMarshal) && marshaler_) {
            return marshaler_->QueryInterface(riid, object); // its references count on this object
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete this;
        return left;
    }
    // On a platform thread, once. Takes the activation's outcome, then wakes the waiting start.
    HRESULT STDMETHODCALLTYPE
    ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) noexcept override {
        HRESULT activation = E_FAIL;
        ComPtr<IUnknown> activated;
        const HRESULT hr = operation ? operation->GetActivateResult(&activation, &activated) : E_POINTER;
        result_call_ = hr;
        activation_ = activation;
        activated_ = std::move(activated);
        completed_.store(1); // publishes the three fields above to the start (seq_cst)
        WakeByAddressAll(&completed_);
        return S_OK;
    }

    // The start's thread: true once ActivateCompleted ran, waiting at most `timeout_ms`.
    bool wait(DWORD timeout_ms) {
        const ULONGLONG deadline = GetTickCount64() + timeout_ms;
        for (;;) {
            uint32_t zero = 0;
            if (completed_.load() != 0) return true;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return false;
            WaitOnAddress(&completed_, &zero, sizeof zero, static_cast<DWORD>(deadline - now));
        }
    }

    // Read only after wait() returned true (written by the platform's thread before completed_).
    HRESULT result_call() const { return result_call_; }
    HRESULT activation() const { return activation_; }
    ComPtr<IUnknown>& activated() { return activated_; }

  private:
    ~ActivationHandler() = default; // only Release deletes

    std::atomic<ULONG> refs_{1};
    ComPtr<IUnknown> marshaler_; // the aggregated marshaler's inner unknown
    std::atomic<uint32_t> completed_{0};
    HRESULT result_call_ = E_FAIL;
    HRESULT activation_ = E_FAIL;
    ComPtr<IUnknown> activated_;
};

bool failed(const wchar_t* event, const wchar_t* call, HRESULT hr) {
    trace_eventf(L"%ls call=%ls hr=0x%08lX", event, call, static_cast<unsigned long>(hr));
    note_audio_failure(call, hr);
    return false;
}

} // namespace

bool activate_process_loopback(DWORD process_id, ComPtr<IAudioClient>& client) {
    AUDIOCLIENT_ACTIVATION_PARAMS parameters{};
    parameters.ActivationType = AUDIOCLIENT_ACTIVATION_TYPE_PROCESS_LOOPBACK;
    parameters.ProcessLoopbackParams.TargetProcessId = process_id;
    parameters.ProcessLoopbackParams.ProcessLoopbackMode = PROCESS_LOOPBACK_MODE_INCLUDE_TARGET_PROCESS_TREE;
    PROPVARIANT variant;
    PropVariantInit(&variant);
    variant.vt = VT_BLOB;
    variant.blob.cbSize = sizeof parameters;
    variant.blob.pBlobData = reinterpret_cast<BYTE*>(&parameters);

    ComPtr<ActivationHandler> handler;
    *handler.GetAddressOf() = new (std::nothrow) ActivationHandler; // holds its first reference
    if (!handler) return failed(L"audio.app_loopback_failed", L"new", E_OUTOFMEMORY);
    HRESULT hr = handler->aggregate_marshaler();
    if (FAILED(hr)) return failed(L"audio.app_loopback_failed", L"CoCreateFreeThreadedMarshaler", hr);
    ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
    hr = audio_platform.activate_async(VIRTUAL_AUDIO_DEVICE_PROCESS_LOOPBACK, __uuidof(IAudioClient),
                                       &variant, handler.Get(), &operation);
    if (FAILED(hr) || !operation)
        return failed(L"audio.app_loopback_failed", L"ActivateAudioInterfaceAsync", hr);
    if (!handler->wait(audio_platform.activation_timeout_ms)) {
        trace_eventf(L"audio.app_loopback_failed call=ActivateAudioInterfaceAsync timeout_ms=%lu",
                     audio_platform.activation_timeout_ms);
        note_audio_failure(L"ActivateAudioInterfaceAsync", HRESULT_FROM_WIN32(WAIT_TIMEOUT));
        return false;
    }
    operation.Reset();
    if (FAILED(handler->result_call()))
        return failed(L"audio.app_loopback_failed", L"GetActivateResult", handler->result_call());
    if (FAILED(handler->activation()))
        return failed(L"audio.app_loopback_failed", L"ActivateCompleted", handler->activation());
    ComPtr<IUnknown> activated = std::move(handler->activated());
    if (!activated) return failed(L"audio.app_loopback_failed", L"GetActivateResult", E_POINTER);
    hr = activated.As(&client);
    if (FAILED(hr)) return failed(L"audio.app_loopback_failed", L"QueryInterface", hr);
    return true;
}

bool open_application_client(DWORD process_id, const WAVEFORMATEX& format, OpenedClient& out) {
    ComPtr<IAudioClient> client;
    if (!activate_process_loopback(process_id, client)) return false;
    HRESULT hr =
        client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                           AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY |
                               AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                           one_second, 0, &format, nullptr);
    if (FAILED(hr)) return failed(L"audio.app_loopback_failed", L"Initialize", hr);
    ComPtr<IAudioCaptureClient> capture_client;
    hr = client->GetService(IID_PPV_ARGS(&capture_client));
    if (FAILED(hr) || !capture_client)
        return failed(L"audio.app_loopback_failed", L"GetService", FAILED(hr) ? hr : E_POINTER);
    out.client = std::move(client);
    out.capture_client = std::move(capture_client);
    return true;
}

namespace {

bool start_application_loopback(AudioCapture& capture, HWND app_window) {
    DWORD process_id = 0;
    GetWindowThreadProcessId(app_window, &process_id);
    if (process_id == 0)
        return failed(L"audio.app_loopback_failed", L"GetWindowThreadProcessId",
                      HRESULT_FROM_WIN32(GetLastError()));
    TaskFormat format = allocate_float_format();
    if (!format) return failed(L"audio.app_loopback_failed", L"CoTaskMemAlloc", E_OUTOFMEMORY);
    OpenedClient opened;
    if (!open_application_client(process_id, *format, opened)) return false;

    capture.client = std::move(opened.client);
    capture.capture_client = std::move(opened.capture_client);
    capture.format = format.release();
    capture.base_position = 0;
    capture.use_qpc_time = true; // the engine's timestamps, always
    capture.first_packet = false;
    capture.reopen_as = ReopenAs::application;
    capture.process_id = process_id;
    capture.device_id.clear();
    return start_capture_thread(capture);
}

// Queues one second of silence on a playback stream of `device` and starts it, so the engine keeps
// running (and the loopback delivers packets) while nothing else plays.
bool start_silence_player(IMMDevice* device, ComPtr<IAudioClient>& player) {
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void**>(player.GetAddressOf()));
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"Activate", hr);
    WAVEFORMATEX* raw_mix = nullptr;
    hr = player->GetMixFormat(&raw_mix);
    const TaskFormat mix(raw_mix);
    if (FAILED(hr) || !mix) return failed(L"audio.loopback_failed", L"GetMixFormat", hr);
    hr = player->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, one_second, 0, mix.get(), nullptr);
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"Initialize", hr);
    ComPtr<IAudioRenderClient> render;
    hr = player->GetService(IID_PPV_ARGS(&render));
    if (FAILED(hr) || !render)
        return failed(L"audio.loopback_failed", L"GetService", FAILED(hr) ? hr : E_POINTER);
    BYTE* buffer = nullptr;
    hr = render->GetBuffer(mix->nSamplesPerSec, &buffer);
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"GetBuffer", hr);
    hr = render->ReleaseBuffer(mix->nSamplesPerSec, AUDCLNT_BUFFERFLAGS_SILENT);
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"ReleaseBuffer", hr);
    hr = player->Start();
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"Start", hr);
    return true;
}

bool open_loopback_stream(IMMDevice* device, const WAVEFORMATEX* wanted, ComPtr<IAudioClient>& client,
                          ComPtr<IAudioCaptureClient>& capture_client, TaskFormat& format) {
    HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                  reinterpret_cast<void**>(client.GetAddressOf()));
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"Activate", hr);
    DWORD flags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
    if (wanted) {
        format = copy_format(*wanted);
        if (!format) return failed(L"audio.loopback_failed", L"CoTaskMemAlloc", E_OUTOFMEMORY);
        flags |= AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
    } else {
        WAVEFORMATEX* raw_mix = nullptr;
        hr = client->GetMixFormat(&raw_mix);
        format.reset(raw_mix);
        if (FAILED(hr) || !format) return failed(L"audio.loopback_failed", L"GetMixFormat", hr);
    }
    REFERENCE_TIME default_period = 0, minimum_period = 0;
    hr = client->GetDevicePeriod(&default_period, &minimum_period);
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"GetDevicePeriod", hr);
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, default_period, 0, format.get(), nullptr);
    if (FAILED(hr)) return failed(L"audio.loopback_failed", L"Initialize", hr);
    hr = client->GetService(IID_PPV_ARGS(&capture_client));
    if (FAILED(hr) || !capture_client)
        return failed(L"audio.loopback_failed", L"GetService", FAILED(hr) ? hr : E_POINTER);
    return true;
}

} // namespace

namespace {

// The loopback of the current default playback device, with its silence player started.
bool open_default_loopback(const WAVEFORMATEX* format, OpenedClient& out, TaskFormat& captured) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = audio_platform.create_enumerator(&enumerator);
    if (FAILED(hr) || !enumerator)
        return failed(L"audio.loopback_failed", L"CoCreateInstance", FAILED(hr) ? hr : E_POINTER);
    ComPtr<IMMDevice> device;
    hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
    if (FAILED(hr) || !device)
        return failed(L"audio.loopback_failed", L"GetDefaultAudioEndpoint", FAILED(hr) ? hr : E_POINTER);
    ComPtr<IAudioClient> player;
    if (!start_silence_player(device.Get(), player)) return false;
    if (!open_loopback_stream(device.Get(), format, out.client, out.capture_client, captured)) {
        (void)player->Stop(); // released right after; its result changes nothing
        out = {};
        return false;
    }
    out.player = std::move(player);
    return true;
}

} // namespace

bool open_loopback_client(const WAVEFORMATEX& format, OpenedClient& out) {
    TaskFormat captured; // the given format, kept by the caller's record
    return open_default_loopback(&format, out, captured);
}

bool open_loopback(AudioCapture& capture, const WAVEFORMATEX* format) {
    if (!claim_capture_record(capture)) return false;
    OpenedClient opened;
    TaskFormat captured;
    if (!open_default_loopback(format, opened, captured)) return false;
    capture.silence_player = std::move(opened.player);
    capture.client = std::move(opened.client);
    capture.capture_client = std::move(opened.capture_client);
    capture.format = captured.release();
    capture.base_position = 0;
    capture.use_qpc_time = true;
    capture.first_packet = true;
    capture.reopen_as = ReopenAs::default_render;
    capture.device_id.clear();
    return true;
}

bool start_system_audio(AudioCapture& capture, HWND app_window) {
    if (!claim_capture_record(capture)) return false;
    if (app_window) return start_application_loopback(capture, app_window);
    return open_loopback(capture, nullptr) && start_capture_thread(capture);
}
