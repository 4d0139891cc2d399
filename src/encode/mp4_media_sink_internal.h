#pragma once
// The media sink's two objects (mp4_media_sink.cpp, mp4_stream_sink.cpp); not for other files.
//
// References: the sink holds its streams until Shutdown; each stream holds the sink for its whole life,
// so a stream someone still holds after Shutdown can always reach the sink's lock and learn that it
// was shut down. Shutdown breaks the cycle by dropping the sink's side.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <atomic>
#include <memory>

#include "container/mp4_writer.h"
#include "encode/mp4_media_sink.h"
#include "encode/mp4_sample_prep.h"

using Microsoft::WRL::ComPtr;

class Mp4MediaSink;

// The sink's file: the handle, its table (container_file_for_handle), and the Win32 error of the last
// failed call, which becomes the HRESULT a failed write answers.
struct SinkFile {
    HANDLE handle;
    ContainerFile file;
    DWORD last_error;
};

// Holds a CRITICAL_SECTION for one scope.
class SinkLock {
  public:
    explicit SinkLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~SinkLock() { LeaveCriticalSection(&section_); }
    SinkLock(const SinkLock&) = delete;
    SinkLock& operator=(const SinkLock&) = delete;

  private:
    CRITICAL_SECTION& section_;
};

// The codec a media type describes; false for a type the sink cannot write.
bool codec_of_type(IMFMediaType* type, ContainerCodec& codec);
// The type's attributes in plain values.
StreamTypeFacts facts_of_type(IMFMediaType* type, ContainerCodec codec);

// One stream sink and its media type handler (one object, as both live and die together).
class Mp4StreamSink final : public IMFStreamSink, public IMFMediaTypeHandler {
  public:
    Mp4StreamSink(Mp4MediaSink* sink, DWORD id, IMFMediaEventQueue* queue);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;
    // IMFMediaEventGenerator: straight to the event queue, never under the sink's lock.
    HRESULT STDMETHODCALLTYPE GetEvent(DWORD flags, IMFMediaEvent** event) override;
    HRESULT STDMETHODCALLTYPE BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT STDMETHODCALLTYPE EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) override;
    HRESULT STDMETHODCALLTYPE QueueEvent(MediaEventType type, REFGUID extended, HRESULT status,
                                         const PROPVARIANT* value) override;
    // IMFStreamSink
    HRESULT STDMETHODCALLTYPE GetMediaSink(IMFMediaSink** sink) override;
    HRESULT STDMETHODCALLTYPE GetIdentifier(DWORD* id) override;
    HRESULT STDMETHODCALLTYPE GetMediaTypeHandler(IMFMediaTypeHandler** handler) override;
    HRESULT STDMETHODCALLTYPE ProcessSample(IMFSample* sample) override;
    HRESULT STDMETHODCALLTYPE PlaceMarker(MFSTREAMSINK_MARKER_TYPE type, const PROPVARIANT* value,
                                          const PROPVARIANT* context) override;
    HRESULT STDMETHODCALLTYPE Flush() override;
    // IMFMediaTypeHandler
    HRESULT STDMETHODCALLTYPE IsMediaTypeSupported(IMFMediaType* type, IMFMediaType** closest) override;
    HRESULT STDMETHODCALLTYPE GetMediaTypeCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetMediaTypeByIndex(DWORD index, IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE SetCurrentMediaType(IMFMediaType* type) override;
    HRESULT STDMETHODCALLTYPE GetCurrentMediaType(IMFMediaType** type) override;
    HRESULT STDMETHODCALLTYPE GetMajorType(GUID* major) override;

    // Under the sink's lock, by the sink.
    HRESULT take_type(IMFMediaType* type); // a copy of `type` becomes the current type
    void raise(MediaEventType type, HRESULT status = S_OK, const PROPVARIANT* value = nullptr);
    void request_samples(uint32_t target); // MEStreamSinkRequestSample until `target` are outstanding

    const DWORD id;
    const ComPtr<IMFMediaEventQueue> queue; // set once; thread-safe by itself
    // Under the sink's lock:
    ComPtr<IMFMediaType> type;
    StreamPrep prep{};
    int track = -1;           // the writer's track; -1 before the writer exists
    const char* name = "";    // the track's name in the file (static text), set by add_stream
    uint32_t outstanding = 0; // requests raised and not yet answered by a sample
    bool written = false;     // a sample of this stream is in the file: its configuration is fixed
    int64_t next_time = 0;    // 100 ns: where the last sample ended (for a sample without a time)
    uint32_t traced = 0;      // the trace_once bits below

  private:
    ~Mp4StreamSink() = default;
    std::atomic<ULONG> refs_{1};
    const ComPtr<Mp4MediaSink> sink_; // for the whole life (see the file comment)
};

// What a stream traced once already.
enum StreamTraced : uint32_t {
    traced_first_sample = 1u << 0,
    traced_no_config = 1u << 1,
    traced_malformed = 1u << 2,
    traced_sync_disagrees = 1u << 3,
    traced_no_time = 1u << 4,
    traced_first_tick = 1u << 5,
    traced_tick_value = 1u << 6,
    traced_end_of_segment = 1u << 7,
    traced_not_started = 1u << 8,
    traced_no_request = 1u << 9,
    traced_length_prefixed = 1u << 10,
};

// {6C3E2A59-0F4B-4C8D-9E71-2B5A8D0C4F13}: QueryInterface for it answers the sink's own object.
inline constexpr GUID iid_mp4_media_sink = {
    0x6c3e2a59, 0x0f4b, 0x4c8d, {0x9e, 0x71, 0x2b, 0x5a, 0x8d, 0x0c, 0x4f, 0x13}};

class Mp4MediaSink final : public IMFFinalizableMediaSink, public IMFClockStateSink {
  public:
    explicit Mp4MediaSink(HANDLE file);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;
    // IMFMediaSink
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* characteristics) override;
    HRESULT STDMETHODCALLTYPE AddStreamSink(DWORD id, IMFMediaType* type, IMFStreamSink** stream) override;
    HRESULT STDMETHODCALLTYPE RemoveStreamSink(DWORD id) override;
    HRESULT STDMETHODCALLTYPE GetStreamSinkCount(DWORD* count) override;
    HRESULT STDMETHODCALLTYPE GetStreamSinkByIndex(DWORD index, IMFStreamSink** stream) override;
    HRESULT STDMETHODCALLTYPE GetStreamSinkById(DWORD id, IMFStreamSink** stream) override;
    HRESULT STDMETHODCALLTYPE SetPresentationClock(IMFPresentationClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetPresentationClock(IMFPresentationClock** clock) override;
    HRESULT STDMETHODCALLTYPE Shutdown() override;
    // IMFFinalizableMediaSink
    HRESULT STDMETHODCALLTYPE BeginFinalize(IMFAsyncCallback* callback, IUnknown* state) override;
    HRESULT STDMETHODCALLTYPE EndFinalize(IMFAsyncResult* result) override;
    // IMFClockStateSink
    HRESULT STDMETHODCALLTYPE OnClockStart(MFTIME system_time, LONGLONG start_offset) override;
    HRESULT STDMETHODCALLTYPE OnClockStop(MFTIME system_time) override;
    HRESULT STDMETHODCALLTYPE OnClockPause(MFTIME system_time) override;
    HRESULT STDMETHODCALLTYPE OnClockRestart(MFTIME system_time) override;
    HRESULT STDMETHODCALLTYPE OnClockSetRate(MFTIME system_time, float rate) override;

    // Set-up, before the sink is handed out: a stream of `type` with identifier `id`.
    HRESULT add_stream(DWORD id, IMFMediaType* type, const char* name);
    // A failed set-up: the file is deleted through its handle and closed.
    void abandon();

    // The streams' work, each under the lock.
    HRESULT process_sample(Mp4StreamSink& stream, IMFSample* sample);
    HRESULT place_marker(Mp4StreamSink& stream, MFSTREAMSINK_MARKER_TYPE type, const PROPVARIANT* value,
                         const PROPVARIANT* context);
    HRESULT set_stream_type(Mp4StreamSink& stream, IMFMediaType* type);
    Mp4MediaSinkStats stats();
    // A duplicate of the file's handle with DELETE access, or null (mp4_media_sink_file.cpp).
    HANDLE duplicate_file();

    CRITICAL_SECTION lock;  // the one lock: streams, writer, file, clock state
    bool shut_down = false; // under lock

  private:
    ~Mp4MediaSink();
    bool ensure_writer();
    HRESULT write_prepared(Mp4StreamSink& stream, const PreparedSample& prepared, int64_t time,
                           int64_t duration);
    HRESULT write_error() const;
    void note_config(Mp4StreamSink& stream);
    void raise_all(MediaEventType type);

    std::atomic<ULONG> refs_{1};
    SinkFile file_;
    ContainerFile container_;     // the writer's table over file_
    Mp4WriterStats last_stats_{}; // kept when the writer goes (finalisation, shutdown)
    std::unique_ptr<Mp4Writer, void (*)(Mp4Writer*)> writer_{nullptr, nullptr};
    bool writer_failed_ = false;
    ComPtr<Mp4StreamSink> streams_[1 + mp4_sink_max_audio_streams];
    DWORD stream_count_ = 0;
    ComPtr<IMFPresentationClock> clock_;
    enum class ClockState : uint8_t { stopped, started, paused } clock_state_ = ClockState::stopped;
    bool clock_set_ = false, started_ = false, finalizing_ = false, finalized_ = false;
    HRESULT finalize_result_ = S_OK;
    uint64_t dropped_before_config_ = 0, dropped_malformed_ = 0;
};

// How many sample requests each stream keeps outstanding while the clock runs.
inline constexpr uint32_t mp4_sink_requests_outstanding = 3;
