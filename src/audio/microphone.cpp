// The microphone client: a capture endpoint in shared mode, converted to the wanted format.
#include "audio/audio.h"
#include "audio/capture_format.h"

#include "core/trace.h"

using Microsoft::WRL::ComPtr;

namespace {

// Logs the failing call and its HRESULT, records them through note_audio_failure, and returns
// false so that callers can return its result directly.
bool failed(const wchar_t* call, HRESULT hr) {
    trace_eventf(L"audio.microphone_failed call=%ls hr=0x%08lX", call, static_cast<unsigned long>(hr));
    note_audio_failure(call, hr);
    return false;
}

} // namespace

// `out` is written only once every step has succeeded, so on failure it keeps whatever it held
// before.
bool open_microphone_client(const wchar_t* device_id, const WAVEFORMATEX& format, OpenedClient& out) {
    ComPtr<IMMDeviceEnumerator> enumerator;
    HRESULT hr = audio_platform.create_enumerator(&enumerator);
    if (FAILED(hr) || !enumerator) return failed(L"CoCreateInstance", FAILED(hr) ? hr : E_POINTER);
    ComPtr<IMMDevice> device;
    if (device_id && device_id[0])
        hr = enumerator->GetDevice(device_id, &device);
    else
        hr = enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device);
    // A failure from either lookup is reported as GetDevice, and a success that returns no device
    // is reported as E_POINTER.
    if (FAILED(hr) || !device) return failed(L"GetDevice", FAILED(hr) ? hr : E_POINTER);
    ComPtr<IAudioClient> client;
    hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                          reinterpret_cast<void**>(client.GetAddressOf()));
    if (FAILED(hr)) return failed(L"Activate", hr);
    // The buffer is 10000000 units of 100 ns, which is one second. AUTOCONVERTPCM lets a shared
    // stream accept `format` even when it differs from the engine's mix format.
    hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                            AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY |
                                AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                            10000000, 0, &format, nullptr);
    if (FAILED(hr)) return failed(L"Initialize", hr);
    ComPtr<IAudioCaptureClient> capture_client;
    hr = client->GetService(IID_PPV_ARGS(&capture_client));
    if (FAILED(hr) || !capture_client) return failed(L"GetService", FAILED(hr) ? hr : E_POINTER);
    out.client = std::move(client);
    out.capture_client = std::move(capture_client);
    return true;
}

bool start_microphone(AudioCapture& capture, const wchar_t* device_id, const WAVEFORMATEX* format) {
    if (!claim_capture_record(capture)) return false;
    // `captured` owns the allocation until release() hands it to the record, so every early return
    // frees it.
    TaskFormat captured = format ? copy_format(*format) : allocate_float_format();
    if (!captured) return failed(L"CoTaskMemAlloc", E_OUTOFMEMORY);
    OpenedClient opened;
    if (!open_microphone_client(device_id, *captured, opened)) return false;
    capture.client = std::move(opened.client);
    capture.capture_client = std::move(opened.capture_client);
    capture.format = captured.release();
    // Only the playback loopback uses a silence player, so any player left from an earlier
    // loopback is released here.
    capture.silence_player.Reset();
    capture.base_position = 0;
    capture.use_qpc_time = true;
    capture.first_packet = true;
    capture.reopen_as = ReopenAs::microphone;
    // An empty id means the default capture endpoint, matching how open_microphone_client treats
    // it.
    capture.device_id = device_id ? device_id : L"";
    return start_capture_thread(capture);
}
