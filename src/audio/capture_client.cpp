// What every capture client shares: formats, the ring and the capture thread, and the stop.
#include "audio/audio.h"
#include "audio/capture_format.h"
#include "audio/ring_mapping.h"

#include "core/app.h"
#include "core/trace.h"

#include <avrt.h>

#include <cstring>

AudioCapture system_capture, mic_capture, fallback_capture;

namespace {
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT as MinGW's ksmedia.h declares it (whose definition needs a GUID library
// that MinGW does not ship).
constexpr GUID subtype_ieee_float = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
} // namespace

TaskFormat allocate_float_format() {
    TaskFormat format(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEXTENSIBLE))));
    if (!format) return format;
    auto* f = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(format.get());
    memset(f, 0, sizeof *f);
    f->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    f->Format.nChannels = 2;
    f->Format.nSamplesPerSec = 48000;
    f->Format.nAvgBytesPerSec = 384000;
    f->Format.nBlockAlign = 8;
    f->Format.wBitsPerSample = 32;
    f->Format.cbSize = 22;
    f->Samples.wValidBitsPerSample = 32;
    f->dwChannelMask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    f->SubFormat = subtype_ieee_float;
    return format;
}

TaskFormat copy_format(const WAVEFORMATEX& format) {
    const size_t bytes = sizeof(WAVEFORMATEX) + format.cbSize;
    TaskFormat copy(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(bytes)));
    if (copy) memcpy(copy.get(), &format, bytes);
    return copy;
}

SampleFormat sample_format_from(const WAVEFORMATEX& format) {
    SampleFormat s{format.wFormatTag,  format.nChannels,      format.nSamplesPerSec, format.nAvgBytesPerSec,
                   format.nBlockAlign, format.wBitsPerSample, format.cbSize,         {}};
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22)
        memcpy(s.sub_format, &reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat, 16);
    return s;
}

float sample_magnitude(const WAVEFORMATEX* format, const void* sample) {
    return format ? sample_magnitude(sample_format_from(*format), sample) : 0.0f;
}

namespace {

// The capture thread: copies every packet the engine delivers into the ring. Wakes only on the
// engine's event (or the stop's); takes no lock and allocates nothing.
DWORD WINAPI capture_thread(void* parameter) noexcept {
    AudioCapture& capture = *static_cast<AudioCapture*>(parameter);
    // The capture client is a COM object: this thread joins the multithreaded apartment to call it.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(com))
        trace_eventf(L"audio.com_failed call=CoInitializeEx hr=0x%08lX", static_cast<unsigned long>(com));
    DWORD task_index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task_index);
    if (!task)
        trace_eventf(L"audio.mmcss_failed call=AvSetMmThreadCharacteristicsW error=%lu", GetLastError());
    // Unbounded: stop_audio_capture sets `stop` and then signals the event, so this always wakes.
    while (WaitForSingleObject(capture.event.get(), INFINITE) == WAIT_OBJECT_0 && !capture.stop.load()) {
        BYTE* data = nullptr;
        UINT32 frames = 0;
        DWORD flags = 0;
        UINT64 device_position = 0, qpc_position = 0;
        // A failing GetBuffer ends this round; the next event tries again.
        while (SUCCEEDED(capture.capture_client->GetBuffer(&data, &frames, &flags, &device_position,
                                                           &qpc_position)) &&
               frames > 0) {
            // The first packet's arrival times counted frames when the engine's time is not used.
            if (capture.first_arrival.load(std::memory_order_relaxed) == 0)
                capture.first_arrival.store(performance_counter(), std::memory_order_relaxed);
            const bool silent = (flags & AUDCLNT_BUFFERFLAGS_SILENT) != 0 || !data;
            ring_write_packet(capture, frames, device_position, qpc_position, silent ? nullptr : data);
            if (!silent) ring_note_peak(capture, data, frames);
            (void)capture.capture_client->ReleaseBuffer(frames); // a failure shows in the next GetBuffer
        }
    }
    if (task) AvRevertMmThreadCharacteristics(task);
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

// Ends the thread of a record whose start went wrong or that is being stopped.
void end_capture_thread(AudioCapture& capture) {
    if (!capture.thread) return;
    capture.stop.store(true);
    SetEvent(capture.event.get());
    WaitForSingleObject(capture.thread.get(), INFINITE); // the thread only waits on its event
    capture.thread.reset();
}

} // namespace

bool start_capture_thread(AudioCapture& capture) {
    if (!capture.client || !capture.format) return false;
    const auto fail = [&capture](const wchar_t* call, DWORD error) {
        trace_eventf(L"audio.capture_start_failed call=%ls error=0x%08lX", call, error);
        if (capture.silence_player) (void)capture.silence_player->Stop(); // result irrelevant: released next
        stop_audio_capture(capture);
        return false;
    };
    capture.sample_format = sample_format_from(*capture.format);
    capture.ring_size = ring_size_for(capture.format->nAvgBytesPerSec);
    capture.ring = map_mirrored_ring(capture.ring_size, audio_platform.allow_placeholder_rings, nullptr);
    if (!capture.ring) return fail(L"map_mirrored_ring", GetLastError());
    ring_reset(capture);
    capture.stop.store(false);
    capture.event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!capture.event) return fail(L"CreateEventW", GetLastError());
    capture.thread.reset(CreateThread(nullptr, 0, capture_thread, &capture, 0, nullptr));
    if (!capture.thread) return fail(L"CreateThread", GetLastError());
    HRESULT hr = capture.client->SetEventHandle(capture.event.get());
    if (FAILED(hr)) return fail(L"SetEventHandle", static_cast<DWORD>(hr));
    hr = capture.client->Start();
    if (FAILED(hr)) return fail(L"Start", static_cast<DWORD>(hr));
    LARGE_INTEGER counter, frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    capture.start_counter = counter.QuadPart;
    capture.counter_frequency = frequency.QuadPart;
    return true;
}

void stop_audio_capture(AudioCapture& capture) {
    end_capture_thread(capture);
    capture.event.reset();
    unmap_mirrored_ring(capture.ring, capture.ring_size);
    capture.ring = nullptr;
    capture.ring_size = 0;
    ring_reset(capture);
    CoTaskMemFree(capture.format);
    capture.format = nullptr;
    capture.silence_player.Reset();
    capture.capture_client.Reset();
    capture.client.Reset();
    capture.sample_format = {};
    capture.start_counter = 0;
    capture.counter_frequency = 0;
    capture.base_position = 0;
    capture.base_time = 0;
    capture.use_qpc_time = false;
    capture.first_packet = false;
    capture.stop.store(false);
}
