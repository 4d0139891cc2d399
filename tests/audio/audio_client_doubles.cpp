/*
 * Implements the platform doubles declared in audio_client_doubles.h. A capture client shares one
 * StreamFault with its FakeCaptureClient service, so an invalidating error stored by the service
 * makes every later call of the client and the service answer it. A test queues FakeAudioClients
 * on a FakeDevice, points enumerator_double at a FakeEnumerator and fills activation_script. The
 * code under test then reaches these objects through fake_create_enumerator and
 * fake_activate_async. Capture packets are queued before Start; GetBuffer hands out the front
 * packet, and ReleaseBuffer removes it only when the frame count matches.
 */
#include "audio/audio_client_doubles.h"

#include <cstring>
#include <thread>

// Every fake_activate_async call reads its behaviour from here and overwrites what it records, so
// only the last activation's request and handler remain.
ActivationScript activation_script;
// Holds no reference of its own: fake_create_enumerator adds one for each caller, and while it is
// null, creation answers REGDB_E_CLASSNOTREG.
FakeEnumerator* enumerator_double = nullptr;

namespace {

// COM objects are called only from threads that initialised COM: a thread that merely runs in the
// process's implicit multithreaded apartment (or in none) did not.
bool caller_initialised_com() {
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && qualifier != APTTYPEQUALIFIER_IMPLICIT_MTA;
}

// The handler is agile in COM's sense: it aggregates the free-threaded marshaler, whose unmarshal class
// for this process is CLSID_InProcFreeMarshaler ({0000033A-0000-0000-C000-000000000046}).
bool aggregates_free_threaded_marshaler(IUnknown* handler) {
    constexpr CLSID in_proc_free_marshaler = {0x0000033a, 0, 0, {0xc0, 0, 0, 0, 0, 0, 0, 0x46}};
    Microsoft::WRL::ComPtr<IMarshal> marshal;
    CLSID clsid{};
    // A handler without IMarshal fails at the first test; one that aggregates the free-threaded
    // marshaler answers with that marshaler's unmarshal class for an in-process, normal marshal.
    return SUCCEEDED(handler->QueryInterface(IID_PPV_ARGS(&marshal))) && marshal &&
           SUCCEEDED(marshal->GetUnmarshalClass(__uuidof(IActivateAudioInterfaceCompletionHandler), handler,
                                                MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL, &clsid)) &&
           clsid == in_proc_free_marshaler;
}

} // namespace

// Only these three errors are stored in a StreamFault; any other failure, such as a
// fail_when_empty of E_FAIL, is answered once and not remembered.
bool invalidates_stream(HRESULT hr) {
    return hr == AUDCLNT_E_DEVICE_INVALIDATED || hr == AUDCLNT_E_RESOURCES_INVALIDATED ||
           hr == AUDCLNT_E_SERVICE_NOT_RUNNING;
}

// Checks run in this order: COM on the calling thread, then the stored fault, then the queue. The
// front packet stays queued, so a second GetBuffer without a ReleaseBuffer hands out the same
// packet again.
HRESULT FakeCaptureClient::GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* device_position,
                                     UINT64* qpc_position) {
    if (!caller_initialised_com()) return CO_E_NOTINITIALIZED;
    *frames = 0;
    if (FAILED(fault->load())) return fault->load();
    if (packets.empty()) {
        // Storing the error makes ReleaseBuffer and every client call fail the same way from now
        // on; a succeeding fail_when_empty always yields AUDCLNT_S_BUFFER_EMPTY instead.
        if (invalidates_stream(fail_when_empty)) fault->store(fail_when_empty);
        return FAILED(fail_when_empty) ? fail_when_empty : AUDCLNT_S_BUFFER_EMPTY;
    }
    FakePacket& p = packets.front();
    if (stamp_arrival) {
        LARGE_INTEGER counter, frequency;
        QueryPerformanceCounter(&counter);
        QueryPerformanceFrequency(&frequency);
        // Converts counter ticks to 100 ns units by splitting into whole seconds and a remainder,
        // keeping counter times 10^7 from overflowing. Example: frequency 3,000,000 and counter
        // 4,500,000 give 1 × 10^7 + 1,500,000 × 10^7 / 3,000,000 = 15,000,000 (1.5 s). The result
        // overwrites the packet's stored position on each call.
        p.qpc_position =
            static_cast<UINT64>(counter.QuadPart / frequency.QuadPart * 10000000 +
                                counter.QuadPart % frequency.QuadPart * 10000000 / frequency.QuadPart);
    }
    *data = reinterpret_cast<BYTE*>(p.samples.data());
    *frames = p.frames;
    *flags = p.flags;
    *device_position = p.device_position;
    *qpc_position = p.qpc_position;
    return S_OK;
}

HRESULT FakeCaptureClient::ReleaseBuffer(UINT32 frames) {
    if (!caller_initialised_com()) return CO_E_NOTINITIALIZED;
    if (FAILED(fault->load())) return fault->load();
    // Releasing a different frame count than handed out, or releasing with nothing queued, is
    // refused and leaves the packet at the front.
    if (packets.empty() || packets.front().frames != frames) return AUDCLNT_E_INVALID_SIZE;
    packets.pop_front();
    return S_OK;
}

HRESULT FakeCaptureClient::GetNextPacketSize(UINT32* frames) {
    // Unlike GetBuffer and ReleaseBuffer, this does not check that the caller initialised COM.
    if (FAILED(fault->load())) return fault->load();
    *frames = packets.empty() ? 0 : packets.front().frames;
    return S_OK;
}

HRESULT FakeRenderClient::GetBuffer(UINT32 frames, BYTE** data) {
    got_frames = frames;
    // Eight bytes a frame, the block align GetMixFormat reports (two 32-bit floats); the contents
    // are replaced with 0xCD bytes on each call.
    buffer.assign(static_cast<size_t>(frames) * 8, 0xCD);
    *data = buffer.data();
    return S_OK;
}

HRESULT FakeRenderClient::ReleaseBuffer(UINT32 frames, DWORD flags) {
    released_frames = frames;
    released_flags = flags;
    return S_OK;
}

// A render client gets a fault of its own that its render service never sees. A capture client
// adopts its service's fault, so errors that GetBuffer stores reach the client's calls.
FakeAudioClient::FakeAudioClient(bool render) : render_(render) {
    if (render) {
        this->render = make_double<FakeRenderClient>();
        fault = std::make_shared<std::atomic<HRESULT>>(S_OK);
    } else {
        capture = make_double<FakeCaptureClient>();
        fault = capture->fault;
    }
}

// flags and duration are recorded even when initialize_result fails. initialized follows
// initialize_result, so a failure leaves GetBufferSize, Start and GetService answering
// AUDCLNT_E_NOT_INITIALIZED. The format copy includes the cbSize extension bytes.
HRESULT FakeAudioClient::Initialize(AUDCLNT_SHAREMODE, DWORD flags, REFERENCE_TIME duration, REFERENCE_TIME,
                                    const WAVEFORMATEX* f, LPCGUID) {
    if (FAILED(fault->load())) return fault->load();
    stream_flags = flags;
    buffer_duration = duration;
    format.assign(reinterpret_cast<const BYTE*>(f),
                  reinterpret_cast<const BYTE*>(f) + sizeof(WAVEFORMATEX) + f->cbSize);
    initialized = SUCCEEDED(initialize_result);
    return initialize_result;
}

// The frame count (one second at 48 kHz) is written even when the answer is
// AUDCLNT_E_NOT_INITIALIZED.
HRESULT FakeAudioClient::GetBufferSize(UINT32* frames) {
    if (FAILED(fault->load())) return fault->load();
    *frames = 48000;
    return initialized ? S_OK : AUDCLNT_E_NOT_INITIALIZED;
}

// The caller owns the CoTaskMemAlloc block. Here 384000 bytes a second is 48000 frames times the
// 8-byte block align, and cbSize 0 means there is no extension.
HRESULT FakeAudioClient::GetMixFormat(WAVEFORMATEX** f) {
    if (FAILED(fault->load())) return fault->load();
    // 48 kHz float stereo, as a typical shared-mode mix format (tag 3 keeps it simple).
    auto* mix = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
    if (!mix) return E_OUTOFMEMORY;
    *mix = WAVEFORMATEX{WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 384000, 8, 32, 0};
    *f = mix;
    return S_OK;
}

HRESULT FakeAudioClient::GetDevicePeriod(REFERENCE_TIME* default_period, REFERENCE_TIME* minimum_period) {
    if (FAILED(fault->load())) return fault->load();
    if (default_period) *default_period = 100000; // 10 ms
    // 30000 units of 100 ns is 3 ms; null out pointers are skipped.
    if (minimum_period) *minimum_period = 30000;
    return S_OK;
}

HRESULT FakeAudioClient::Start() {
    if (FAILED(fault->load())) return fault->load();
    if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (FAILED(start_result)) return start_result;
    // starts counts only calls that passed every check.
    ++starts;
    // Signals at once so an event-driven reader wakes for packets queued before Start; render
    // clients never signal here.
    if (event && capture && !capture->packets.empty()) SetEvent(event); // data is ready
    return S_OK;
}

HRESULT FakeAudioClient::Stop() {
    if (FAILED(fault->load())) return fault->load();
    // Counted even when the client was never initialised or started.
    ++stops;
    return S_OK;
}

HRESULT FakeAudioClient::SetEventHandle(HANDLE handle) {
    if (FAILED(fault->load())) return fault->load();
    event = handle;
    return S_OK;
}

HRESULT FakeAudioClient::GetService(REFIID riid, void** service) {
    if (!service) return E_POINTER;
    *service = nullptr;
    if (FAILED(fault->load())) return fault->load();
    if (!initialized) return AUDCLNT_E_NOT_INITIALIZED;
    if (FAILED(service_result)) return service_result;
    if (riid == __uuidof(IAudioCaptureClient) && !render_) return capture->QueryInterface(riid, service);
    if (riid == __uuidof(IAudioRenderClient) && render_) return render->QueryInterface(riid, service);
    return E_NOINTERFACE;
}

HRESULT FakeDevice::Activate(REFIID riid, DWORD, PROPVARIANT*, void** object) {
    // The hook runs before any check, so it also runs for activations that fail.
    if (on_activate) on_activate();
    if (riid != __uuidof(IAudioClient) || clients.empty()) return E_NOINTERFACE;
    *object = static_cast<IAudioClient*>(clients.front().Detach());
    clients.pop_front();
    return S_OK;
}

HRESULT FakeEnumerator::GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** endpoint) {
    // The flow is recorded even when no device is set.
    asked_flow = flow;
    if (!device) return E_NOTFOUND;
    return device->QueryInterface(__uuidof(IMMDevice), reinterpret_cast<void**>(endpoint));
}

HRESULT FakeEnumerator::RegisterEndpointNotificationCallback(IMMNotificationClient* client) {
    if (!client) return E_POINTER;
    IMMNotificationClient* none = nullptr;
    // Succeeds only when no client is registered yet; the reference taken below is held until
    // unregistration.
    if (!notified.compare_exchange_strong(none, client)) return E_INVALIDARG;
    client->AddRef();
    return S_OK;
}

HRESULT FakeEnumerator::UnregisterEndpointNotificationCallback(IMMNotificationClient* client) {
    if (!client) return E_POINTER;
    IMMNotificationClient* expected = client;
    if (!notified.compare_exchange_strong(expected, nullptr)) return E_INVALIDARG;
    client->Release();
    return S_OK;
}

// E_ILLEGAL_METHOD_CALL of the Windows SDK's winerror.h, which MinGW's lacks: the answer before completion.
constexpr HRESULT illegal_method_call = static_cast<HRESULT>(0x8000000EL);

HRESULT FakeActivation::GetActivateResult(HRESULT* result, IUnknown** object) {
    *result = E_FAIL;
    *object = nullptr;
    // Both outputs already hold failure values, so an early return leaves nothing for the caller
    // to release.
    if (!completed.load()) return illegal_method_call;
    if (FAILED(call_result)) return call_result;
    *result = activate_result;
    if (SUCCEEDED(activate_result) && activated)
        activated->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(object));
    return S_OK;
}

HRESULT fake_create_enumerator(IMMDeviceEnumerator** enumerator) {
    if (!enumerator_double) return REGDB_E_CLASSNOTREG;
    enumerator_double->AddRef();
    *enumerator = enumerator_double;
    return S_OK;
}

HRESULT WINAPI fake_activate_async(LPCWSTR path, REFIID riid, PROPVARIANT* parameters,
                                   IActivateAudioInterfaceCompletionHandler* handler,
                                   IActivateAudioInterfaceAsyncOperation** operation) {
    ActivationScript& s = activation_script;
    if (s.on_activate) s.on_activate();
    s.path = path;
    s.iid = riid;
    // With no parameters the recorded type is 0 (VT_EMPTY); the blob is copied only for VT_BLOB.
    s.variant_type = parameters ? parameters->vt : 0;
    if (parameters && parameters->vt == VT_BLOB)
        s.blob.assign(parameters->blob.pBlobData, parameters->blob.pBlobData + parameters->blob.cbSize);
    Microsoft::WRL::ComPtr<IAgileObject> agile;
    s.handler_is_agile = SUCCEEDED(handler->QueryInterface(IID_PPV_ARGS(&agile))) && agile;
    s.handler_is_free_threaded = aggregates_free_threaded_marshaler(handler);
    // Recorded before the refusal check, so a refused activation still keeps its handler here,
    // replacing the previous one.
    s.handler = handler;
    if (s.completion == ActivationScript::Completion::refuse) return E_ACCESSDENIED;
    s.operation->AddRef();
    *operation = s.operation.Get();
    // A handler without the free-threaded marshaler is called back in the caller's apartment: for a
    // single-threaded one, only through its message loop, which does not run while the start waits.
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const bool single_threaded =
        SUCCEEDED(CoGetApartmentType(&type, &qualifier)) && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
    // `never` also reaches S_OK below without starting a thread, so the operation never completes.
    if (single_threaded && !s.handler_is_free_threaded) return S_OK; // the double keeps the handler
    if (s.completion == ActivationScript::Completion::later) {
        // The platform completes on one of its own threads, later, holding the handler until then.
        Microsoft::WRL::ComPtr<FakeActivation> op = s.operation;
        handler->AddRef();
        std::thread([handler, op, delay = s.delay_ms] {
            Sleep(delay);
            // completed is set before the callback so GetActivateResult works inside
            // ActivateCompleted; delivered is set only after the thread's handler reference is
            // gone.
            op->completed = true;
            handler->ActivateCompleted(op.Get());
            handler->Release();
            op->delivered = true;
        }).detach();
    }
    return S_OK;
}
