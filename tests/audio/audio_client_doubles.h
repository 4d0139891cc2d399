#pragma once
// Doubles for the platform side of the capture clients, written from what the WASAPI documentation
// promises: an enumerator with one default device, audio clients (capture and render) with their
// services, and the process-loopback activation. Each counts its references so a test can check that
// everything was released.
#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <wrl/client.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "support/counted.h"

// A new object in a ComPtr that holds its only reference (MinGW's ComPtr::Attach adds one of its own).
template <class T>
Microsoft::WRL::ComPtr<T> make_double() {
    Microsoft::WRL::ComPtr<T> pointer;
    *pointer.GetAddressOf() = new T;
    return pointer;
}
template <class T, class Argument>
Microsoft::WRL::ComPtr<T> make_double(Argument argument) {
    Microsoft::WRL::ComPtr<T> pointer;
    *pointer.GetAddressOf() = new T(argument);
    return pointer;
}

struct FakePacket {
    UINT32 frames;
    DWORD flags;
    UINT64 device_position;
    UINT64 qpc_position;
    std::vector<float> samples; // stereo float
};

// Set once a call of an audio client or of a service taken from it answered AUDCLNT_E_DEVICE_INVALIDATED,
// AUDCLNT_E_RESOURCES_INVALIDATED or AUDCLNT_E_SERVICE_NOT_RUNNING: as documented, every later call of
// them answers the same until the client is released and a new one is made. Shared by a client and its
// services.
using StreamFault = std::shared_ptr<std::atomic<HRESULT>>;
bool invalidates_stream(HRESULT hr);

class FakeCaptureClient : public Counted<IAudioCaptureClient> {
  public:
    StreamFault fault = std::make_shared<std::atomic<HRESULT>>(S_OK); // its client's
    std::deque<FakePacket> packets;                                   // filled before Start
    // Once the packets are out, GetBuffer answers this (S_OK: an empty buffer), e.g.
    // AUDCLNT_E_DEVICE_INVALIDATED as when the device went away.
    HRESULT fail_when_empty = S_OK;
    // As the engine does: each packet's performance-counter position is when GetBuffer hands it out.
    bool stamp_arrival = false;
    HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                                        UINT64* qpc_position) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override;
    HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override;
};

class FakeRenderClient : public Counted<IAudioRenderClient> {
  public:
    std::vector<BYTE> buffer;
    UINT32 got_frames = 0, released_frames = 0;
    DWORD released_flags = 0;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT32 frames, BYTE** data) override;
    HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames, DWORD flags) override;
};

class FakeAudioClient : public Counted<IAudioClient> {
  public:
    explicit FakeAudioClient(bool render);
    StreamFault fault; // shared with its services
    // What the test sets up.
    HRESULT initialize_result = S_OK;
    HRESULT service_result = S_OK; // e.g. AUDCLNT_E_WRONG_ENDPOINT_TYPE, as Wine answers for loopback
    HRESULT start_result = S_OK;
    Microsoft::WRL::ComPtr<FakeCaptureClient> capture;
    Microsoft::WRL::ComPtr<FakeRenderClient> render;
    // What the client under test did.
    bool initialized = false;
    DWORD stream_flags = 0;
    REFERENCE_TIME buffer_duration = 0;
    std::vector<BYTE> format; // the format passed to Initialize
    HANDLE event = nullptr;
    int starts = 0, stops = 0;

    HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE, DWORD flags, REFERENCE_TIME duration,
                                         REFERENCE_TIME, const WAVEFORMATEX* format, LPCGUID) override;
    HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override;
    HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME*) override { return failed_or(E_NOTIMPL); }
    HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32*) override { return failed_or(E_NOTIMPL); }
    HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*,
                                                WAVEFORMATEX**) override {
        return failed_or(E_NOTIMPL);
    }
    HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override;
    HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* default_period,
                                              REFERENCE_TIME* minimum_period) override;
    HRESULT STDMETHODCALLTYPE Start() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Reset() override { return failed_or(S_OK); }
    HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE handle) override;
    HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** service) override;

  private:
    HRESULT failed_or(HRESULT hr) const { return FAILED(fault->load()) ? fault->load() : hr; }
    bool render_;
};

class FakeDevice : public Counted<IMMDevice> {
  public:
    std::deque<Microsoft::WRL::ComPtr<FakeAudioClient>> clients; // handed out by Activate in order
    std::function<void()> on_activate; // called first by each Activate (on the caller's thread)
    HRESULT STDMETHODCALLTYPE Activate(REFIID riid, DWORD, PROPVARIANT*, void** object) override;
    HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetId(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(DWORD*) override { return E_NOTIMPL; }
};

class FakeEnumerator : public Counted<IMMDeviceEnumerator> {
  public:
    Microsoft::WRL::ComPtr<FakeDevice> device;
    EDataFlow asked_flow = eAll;
    HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** endpoint) override;
    HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
    // The one registered notification client (holding a reference), null when none: a second
    // registration or unregistering one that is not registered is refused.
    std::atomic<IMMNotificationClient*> notified{nullptr};
    HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* client) override;
    HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override;
};

class FakeActivation : public Counted<IActivateAudioInterfaceAsyncOperation> {
  public:
    HRESULT call_result = S_OK; // GetActivateResult's own answer once completed
    HRESULT activate_result = S_OK;
    Microsoft::WRL::ComPtr<IUnknown> activated;
    std::atomic<bool> completed{false}; // before this, GetActivateResult answers E_ILLEGAL_METHOD_CALL
    std::atomic<bool> delivered{false}; // ActivateCompleted returned and the handler was released
    HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* result, IUnknown** object) override;
};

// The process-loopback activation double: how it behaves and what it saw. As the platform does, it holds
// a reference to the handler until it has called ActivateCompleted (`later`, after delay_ms on a thread
// of its own); `never` keeps that reference in `handler`.
struct ActivationScript {
    enum class Completion { later, never, refuse } completion = Completion::later;
    DWORD delay_ms = 30;
    Microsoft::WRL::ComPtr<FakeActivation> operation;
    Microsoft::WRL::ComPtr<IActivateAudioInterfaceCompletionHandler> handler; // the last one given
    std::wstring path;
    IID iid{};
    std::vector<BYTE> blob;
    VARTYPE variant_type = 0;
    bool handler_is_agile = false;
    bool handler_is_free_threaded = false; // aggregates the free-threaded marshaler
    std::function<void()> on_activate;     // called first by each activation (on the caller's thread)
};
extern ActivationScript activation_script;
extern FakeEnumerator* enumerator_double; // handed out by fake_create_enumerator

HRESULT fake_create_enumerator(IMMDeviceEnumerator** enumerator);
HRESULT WINAPI fake_activate_async(LPCWSTR path, REFIID riid, PROPVARIANT* parameters,
                                   IActivateAudioInterfaceCompletionHandler* handler,
                                   IActivateAudioInterfaceAsyncOperation** operation);
