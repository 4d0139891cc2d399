// The media sink over our MP4 writer: its streams, the clock's states, the samples and markers the
// streams hand over, finalisation and shutdown.
#include "encode/mp4_media_sink.h"

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <new>

#include "core/trace.h"
#include "encode/container_file_win.h"
#include "encode/mp4_media_sink_internal.h"

namespace {

// The writer's file calls, keeping the Win32 error of a failed one for the HRESULT the sink answers.
DWORD failure_code() {
    const DWORD error = GetLastError();
    return error ? error : ERROR_WRITE_FAULT;
}
// The writer's write call for the sink's file. The error is cleared first, so a failed call that
// sets no error is recorded as ERROR_WRITE_FAULT rather than as a code left by some earlier call.
// last_error is what write_error later turns into the sink's HRESULT.
bool slot_write(void* context, uint64_t offset, const uint8_t* data, size_t size) {
    auto* slot = static_cast<SinkFile*>(context);
    SetLastError(0);
    if (slot->file.write_at(slot->file.context, offset, data, size)) return true;
    slot->last_error = failure_code();
    return false;
}
// A failed read records nothing, so last_error keeps whatever an earlier write, flush or truncate
// left there.
bool slot_read(void* context, uint64_t offset, uint8_t* out, size_t size) {
    auto* slot = static_cast<SinkFile*>(context);
    return slot->file.read_at(slot->file.context, offset, out, size);
}
bool slot_flush(void* context) {
    auto* slot = static_cast<SinkFile*>(context);
    SetLastError(0);
    if (slot->file.flush(slot->file.context)) return true;
    slot->last_error = failure_code();
    return false;
}
bool slot_truncate(void* context, uint64_t size) {
    auto* slot = static_cast<SinkFile*>(context);
    SetLastError(0);
    if (slot->file.truncate(slot->file.context, size)) return true;
    slot->last_error = failure_code();
    return false;
}

// Only for traces. An enum value outside the five known ones gives "?".
const wchar_t* codec_name(ContainerCodec codec) {
    switch (codec) {
    case ContainerCodec::h264: return L"H264";
    case ContainerCodec::hevc: return L"HEVC";
    case ContainerCodec::av1: return L"AV1";
    case ContainerCodec::aac: return L"AAC";
    case ContainerCodec::flac: return L"FLAC";
    }
    return L"?";
}

// Once per stream and kind: the first sample, the first tick, and everything the platform's
// documentation leaves open, so a first run on Windows shows what the sink writer does.
bool first_time(Mp4StreamSink& stream, StreamTraced what) {
    // traced is a bit set per stream. Each bit is set on its first query, so every trace guarded
    // by first_time fires at most once per stream and kind.
    if (stream.traced & what) return false;
    stream.traced |= what;
    return true;
}

} // namespace

// The sink takes ownership of the handle. container_ routes every file call of the writer through
// the slot functions with &file_ as context. container_file_for_handle is given the address of
// file_.handle, so file_ must stay where it is for as long as the writer lives; the sink is always
// heap-allocated by mp4_media_sink_create.
Mp4MediaSink::Mp4MediaSink(HANDLE file) {
    InitializeCriticalSection(&lock);
    file_.handle = file;
    file_.file = container_file_for_handle(&file_.handle);
    file_.last_error = 0;
    container_ = ContainerFile{&file_, slot_write, slot_read, slot_flush, slot_truncate};
}

// The writer goes first because it still writes through file_. The handle is already
// INVALID_HANDLE_VALUE after Shutdown or abandon, so it is closed at most once.
Mp4MediaSink::~Mp4MediaSink() {
    writer_.reset();
    if (file_.handle != INVALID_HANDLE_VALUE) CloseHandle(file_.handle);
    DeleteCriticalSection(&lock);
}

// IUnknown, IMFMediaSink and IMFFinalizableMediaSink all resolve to the same
// IMFFinalizableMediaSink base. iid_mp4_media_sink hands out the object itself, which is how
// mp4_media_sink_stats recognises a sink as one of ours. Every successful answer adds one
// reference for the caller.
HRESULT Mp4MediaSink::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFMediaSink) ||
        riid == __uuidof(IMFFinalizableMediaSink))
        *object = static_cast<IMFFinalizableMediaSink*>(this);
    else if (riid == __uuidof(IMFClockStateSink))
        *object = static_cast<IMFClockStateSink*>(this);
    else if (riid == iid_mp4_media_sink)
        *object = this;
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

// The count is copied before any delete, because no member may be read once the object is gone.
ULONG Mp4MediaSink::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT Mp4MediaSink::GetCharacteristics(DWORD* characteristics) {
    if (!characteristics) return E_POINTER;
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    *characteristics = MEDIASINK_FIXED_STREAMS | MEDIASINK_RATELESS;
    return S_OK;
}

// The streams are fixed when the sink is made (add_stream in mp4_media_sink_create), so adding or
// removing always fails. The output is still nulled first.
HRESULT Mp4MediaSink::AddStreamSink(DWORD, IMFMediaType*, IMFStreamSink** stream) {
    if (stream) *stream = nullptr;
    SinkLock hold(lock);
    return shut_down ? MF_E_SHUTDOWN : MF_E_STREAMSINKS_FIXED;
}

HRESULT Mp4MediaSink::RemoveStreamSink(DWORD) {
    SinkLock hold(lock);
    return shut_down ? MF_E_SHUTDOWN : MF_E_STREAMSINKS_FIXED;
}

HRESULT Mp4MediaSink::GetStreamSinkCount(DWORD* count) {
    if (!count) return E_POINTER;
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    *count = stream_count_;
    return S_OK;
}

// Index 0 is the video stream; indices 1 and up are the audio streams in the order they were given
// to mp4_media_sink_create.
HRESULT Mp4MediaSink::GetStreamSinkByIndex(DWORD index, IMFStreamSink** stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    if (index >= stream_count_) return MF_E_INVALIDINDEX;
    *stream = streams_[index].Get();
    (*stream)->AddRef();
    return S_OK;
}

// Ids equal indices in this sink (video 0, audio 1..), but the search goes by each stream's id
// rather than assuming that.
HRESULT Mp4MediaSink::GetStreamSinkById(DWORD id, IMFStreamSink** stream) {
    if (!stream) return E_POINTER;
    *stream = nullptr;
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    for (DWORD i = 0; i < stream_count_; ++i)
        if (streams_[i]->id == id) {
            *stream = streams_[i].Get();
            (*stream)->AddRef();
            return S_OK;
        }
    return MF_E_INVALIDSTREAMNUMBER;
}

// The clock is called outside the lock: it may call the sink back while it holds its own.
HRESULT Mp4MediaSink::SetPresentationClock(IMFPresentationClock* clock) {
    // The old clock is read under the lock, and the lock is dropped before RemoveClockStateSink
    // and AddClockStateSink. Giving the same clock again returns at once, so the sink never
    // registers twice with one clock. A null clock only detaches the old one.
    ComPtr<IMFPresentationClock> previous;
    {
        SinkLock hold(lock);
        if (shut_down) return MF_E_SHUTDOWN;
        previous = clock_;
        if (previous.Get() == clock) return S_OK;
    }
    if (previous) (void)previous->RemoveClockStateSink(this);
    if (clock) {
        if (const HRESULT hr = clock->AddClockStateSink(this); FAILED(hr)) {
            trace_call_failed_hr(L"mp4sink.clock_failed", L"AddClockStateSink", hr);
            SinkLock hold(lock);
            // By now the previous clock no longer has this sink as a state sink, so clock_ is
            // cleared rather than left naming it.
            clock_.Reset();
            return hr;
        }
    }
    SinkLock hold(lock);
    if (!clock_set_ && clock) trace_eventf(L"mp4sink.clock_set thread=%lu", GetCurrentThreadId());
    // clock_set_ stays true once any clock was given, even if the clock is later set to null; the
    // stats report it that way.
    clock_set_ = clock_set_ || clock != nullptr;
    clock_ = clock;
    return S_OK;
}

HRESULT Mp4MediaSink::GetPresentationClock(IMFPresentationClock** clock) {
    if (!clock) return E_POINTER;
    *clock = nullptr;
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    if (!clock_) return MF_E_NO_CLOCK;
    *clock = clock_.Get();
    (*clock)->AddRef();
    return S_OK;
}

// The caller holds the lock.
void Mp4MediaSink::raise_all(MediaEventType type) {
    for (DWORD i = 0; i < stream_count_; ++i)
        streams_[i]->raise(type);
}

// started_ is only ever set here and never cleared, so the stats show whether the clock started at
// least once. Each stream raises MEStreamSinkStarted before its sample requests, which is the
// order in which the header says the contract hands them out.
HRESULT Mp4MediaSink::OnClockStart(MFTIME, LONGLONG start_offset) {
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    if (!started_)
        trace_eventf(L"mp4sink.clock_start offset=%lld thread=%lu", static_cast<long long>(start_offset),
                     GetCurrentThreadId());
    started_ = true;
    clock_state_ = ClockState::started;
    for (DWORD i = 0; i < stream_count_; ++i) {
        streams_[i]->raise(MEStreamSinkStarted);
        streams_[i]->request_samples(mp4_sink_requests_outstanding);
    }
    return S_OK;
}

// Zeroing outstanding means that after a stop, a start asks for the full number of requests again
// instead of counting ones the stopped pipeline has dropped.
HRESULT Mp4MediaSink::OnClockStop(MFTIME) {
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    clock_state_ = ClockState::stopped;
    for (DWORD i = 0; i < stream_count_; ++i) {
        streams_[i]->raise(MEStreamSinkStopped);
        streams_[i]->outstanding = 0; // a stopped pipeline forgets its requests
    }
    return S_OK;
}

// Unlike a stop, a pause keeps each stream's outstanding count. No new requests go out, because
// process_sample only tops requests up while the clock is started.
HRESULT Mp4MediaSink::OnClockPause(MFTIME) {
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    clock_state_ = ClockState::paused;
    raise_all(MEStreamSinkPaused);
    return S_OK;
}

// The same as a start for the streams, but started_ is already true and nothing is traced.
HRESULT Mp4MediaSink::OnClockRestart(MFTIME) {
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    clock_state_ = ClockState::started;
    for (DWORD i = 0; i < stream_count_; ++i) {
        streams_[i]->raise(MEStreamSinkStarted);
        streams_[i]->request_samples(mp4_sink_requests_outstanding);
    }
    return S_OK;
}

HRESULT Mp4MediaSink::OnClockSetRate(MFTIME, float) {
    SinkLock hold(lock);
    return shut_down ? MF_E_SHUTDOWN : S_OK; // rateless: every rate is the same to a file
}

// Called only from mp4_media_sink_create, before anyone else holds the sink, which is why it takes
// no lock. Id 0 must carry a video codec and every other id an audio codec: for example, an AAC
// type given as id 0 gives MF_E_INVALIDMEDIATYPE.
HRESULT Mp4MediaSink::add_stream(DWORD id, IMFMediaType* type, const char* name) {
    ContainerCodec codec{};
    if (!codec_of_type(type, codec) || container_codec_is_video(codec) != (id == 0))
        return MF_E_INVALIDMEDIATYPE;
    ComPtr<IMFMediaEventQueue> queue;
    if (const HRESULT hr = MFCreateEventQueue(&queue); FAILED(hr)) {
        trace_call_failed_hr(L"mp4sink.create_failed", L"MFCreateEventQueue", hr);
        return hr;
    }
    ComPtr<Mp4StreamSink> stream;
    stream.Attach(new (std::nothrow) Mp4StreamSink(this, id, queue.Get()));
    if (!stream) return E_OUTOFMEMORY;
    if (const HRESULT hr = stream->take_type(type); FAILED(hr)) return hr;
    stream->name = name;
    (void)stream_prep_set_type(stream->prep, facts_of_type(type, codec), false);
    const StreamTypeFacts& f = stream->prep.facts;
    trace_eventf(L"mp4sink.stream id=%lu subtype=%ls private=%u config=%hs", id, codec_name(codec),
                 static_cast<unsigned>(f.sequence_header.size() + f.user_data.size()),
                 config_source_name(stream->prep.source));
    // streams_ holds the video stream plus up to mp4_sink_max_audio_streams audio streams. The
    // caller has already bounded audio_count, so this index stays in range.
    streams_[stream_count_++] = stream;
    return S_OK;
}

// Undoes a failed creation. Streams, queues and writer are released, and the file is marked for
// deletion through the sink's own handle, so it disappears when that handle closes. shut_down is
// set so any later call answers MF_E_SHUTDOWN.
void Mp4MediaSink::abandon() {
    SinkLock hold(lock);
    writer_.reset();
    for (DWORD i = 0; i < stream_count_; ++i)
        (void)streams_[i]->queue->Shutdown();
    // Deleted through the handle this sink created: never a path that may name something else by now.
    FILE_DISPOSITION_INFO gone{TRUE};
    if (!SetFileInformationByHandle(file_.handle, FileDispositionInfo, &gone, sizeof gone))
        trace_call_failed(L"mp4sink.delete_failed", L"SetFileInformationByHandle", GetLastError());
    CloseHandle(file_.handle);
    file_.handle = INVALID_HANDLE_VALUE;
    shut_down = true;
    for (auto& stream : streams_)
        stream.Reset();
    stream_count_ = 0;
}

// Gives the Win32 error recorded by the slot callbacks, or ERROR_WRITE_FAULT when none was
// recorded. For example, ERROR_DISK_FULL (112) becomes 0x80070070.
HRESULT Mp4MediaSink::write_error() const {
    return HRESULT_FROM_WIN32(file_.last_error ? file_.last_error : ERROR_WRITE_FAULT);
}

// The writer starts with the first sample to write, by when the sink writer has set every stream's
// type it is going to set; a video track may still lack its configuration (it comes with a key frame).
bool Mp4MediaSink::ensure_writer() {
    // The writer is made lazily and only once. A failed mp4_writer_create is never retried. A
    // failed mp4_writer_add_track leaves writer_ set but marked failed, so write_prepared answers
    // write_error() in that case and E_FAIL only when no writer exists at all. Tracks are added in
    // stream order, video first.
    if (writer_) return !writer_failed_;
    if (writer_failed_) return false;
    writer_ = mp4_writer_create(container_);
    if (!writer_) {
        writer_failed_ = true;
        trace_event(L"mp4sink.writer_failed call=mp4_writer_create");
        return false;
    }
    for (DWORD i = 0; i < stream_count_; ++i) {
        Mp4StreamSink& s = *streams_[i].Get();
        s.track = mp4_writer_add_track(*writer_, stream_prep_track_info(s.prep, s.name));
        if (s.track < 0) {
            writer_failed_ = true;
            trace_eventf(L"mp4sink.writer_failed call=mp4_writer_add_track stream=%lu", s.id);
            return false;
        }
    }
    return true;
}

// The configuration reaches the writer only before the stream's first written sample; after that,
// a change is only traced. If no writer exists yet, ensure_writer picks the configuration up from
// the prep instead.
void Mp4MediaSink::note_config(Mp4StreamSink& s) {
    trace_eventf(L"mp4sink.config stream=%lu source=%hs bytes=%u size=%ux%u", s.id,
                 config_source_name(s.prep.source), static_cast<unsigned>(s.prep.config.size()), s.prep.width,
                 s.prep.height);
    if (writer_ && s.track >= 0 && !s.written)
        mp4_writer_set_config(*writer_, s.track, s.prep.config, s.prep.width, s.prep.height);
}

// A later type may complete the stream's type but may not change its codec. s.written is passed
// on, so preparation knows whether samples of this stream are already in the file.
HRESULT Mp4MediaSink::set_stream_type(Mp4StreamSink& s, IMFMediaType* type) {
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    ContainerCodec codec{};
    if (!codec_of_type(type, codec) || codec != s.prep.facts.codec) return MF_E_INVALIDMEDIATYPE;
    if (const HRESULT hr = s.take_type(type); FAILED(hr)) return hr;
    const bool changed = stream_prep_set_type(s.prep, facts_of_type(type, codec), s.written);
    const StreamTypeFacts& f = s.prep.facts;
    // When the completed type arrives (at which call, and whether at all) is not documented.
    trace_eventf(L"mp4sink.type_set stream=%lu subtype=%ls private=%u written=%u", s.id, codec_name(codec),
                 static_cast<unsigned>(f.sequence_header.size() + f.user_data.size()), s.written ? 1u : 0u);
    if (changed) note_config(s);
    return S_OK;
}

// The caller holds the lock. A negative duration is written as 0. next_time is where a following
// sample that has no time is placed: time 1000000 with duration 333333 gives next_time 1333333.
HRESULT Mp4MediaSink::write_prepared(Mp4StreamSink& s, const PreparedSample& prepared, int64_t time,
                                     int64_t duration) {
    if (!ensure_writer()) return writer_ ? write_error() : E_FAIL;
    const ContainerSample sample{prepared.bytes.data(), prepared.bytes.size(), sample_time_or_zero(time),
                                 duration < 0 ? 0 : duration, prepared.sync};
    if (!mp4_writer_write_sample(*writer_, s.track, sample)) {
        writer_failed_ = true;
        const HRESULT hr = write_error();
        trace_eventf(L"mp4sink.write_failed stream=%lu hr=0x%08X", s.id, static_cast<unsigned>(hr));
        return hr;
    }
    s.written = true;
    s.next_time = sample.time + sample.duration;
    return S_OK;
}

// The checks run in this order: shut down, then null sample, then finalizing. A sample that came
// without an outstanding request is still written; only the count and a trace differ.
HRESULT Mp4MediaSink::process_sample(Mp4StreamSink& s, IMFSample* sample) {
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    if (!sample) return E_POINTER;
    if (finalizing_) return MF_E_INVALIDREQUEST;
    if (first_time(s, traced_first_sample))
        trace_eventf(L"mp4sink.first_sample stream=%lu thread=%lu clock=%u started=%u", s.id,
                     GetCurrentThreadId(), clock_set_ ? 1u : 0u, started_ ? 1u : 0u);
    if (s.outstanding > 0)
        --s.outstanding;
    else if (first_time(s, traced_no_request))
        trace_eventf(L"mp4sink.sample_without_request stream=%lu", s.id);
    // A missing or stopped clock refuses nothing: an archive loses no sample over the clock's state.
    if (clock_state_ != ClockState::started && first_time(s, traced_not_started))
        trace_eventf(L"mp4sink.sample_while_not_started stream=%lu clock=%u", s.id, clock_set_ ? 1u : 0u);

    // After an earlier write failure, the sample is not read at all and the stored error is
    // returned. More requests still go out while the clock runs.
    HRESULT hr = writer_failed_ ? write_error() : S_OK;
    if (SUCCEEDED(hr)) {
        LONGLONG time = 0, duration = 0;
        if (FAILED(sample->GetSampleTime(&time))) {
            time = s.next_time;
            if (first_time(s, traced_no_time)) trace_eventf(L"mp4sink.sample_without_time stream=%lu", s.id);
        }
        if (FAILED(sample->GetSampleDuration(&duration))) duration = 0;
        const bool clean_point = MFGetAttributeUINT32(sample, MFSampleExtension_CleanPoint, 0) != 0;
        ComPtr<IMFMediaBuffer> buffer;
        BYTE* data = nullptr;
        DWORD length = 0;
        hr = sample->ConvertToContiguousBuffer(&buffer);
        if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, &length);
        if (FAILED(hr)) {
            trace_eventf(L"mp4sink.sample_failed stream=%lu hr=0x%08X", s.id, static_cast<unsigned>(hr));
        } else {
            PreparedSample prepared;
            const PrepResult result =
                stream_prep_sample(s.prep, data, length, clean_point, s.written, prepared);
            (void)buffer->Unlock();
            if (prepared.config_changed) note_config(s);
            // Which form H.265 (and H.264) samples come in is not documented: Annex B is expected.
            if (prepared.length_prefixed && first_time(s, traced_length_prefixed))
                trace_eventf(L"mp4sink.length_prefixed_samples stream=%lu", s.id);
            if (prepared.sync_disagrees && first_time(s, traced_sync_disagrees))
                trace_eventf(L"mp4sink.sync_disagrees stream=%lu cleanpoint=%u bitstream=%u", s.id,
                             clean_point ? 1u : 0u, prepared.sync ? 1u : 0u);
            // Only PrepResult::write touches the file. A header-only sample, a video sample before
            // any configuration, and a malformed sample are all answered with S_OK; the last two
            // are only counted for the stats.
            switch (result) {
            case PrepResult::write: hr = write_prepared(s, prepared, time, duration); break;
            case PrepResult::header_only: break;
            case PrepResult::no_config:
                ++dropped_before_config_;
                if (first_time(s, traced_no_config))
                    trace_eventf(L"mp4sink.dropped_before_config stream=%lu", s.id);
                break;
            case PrepResult::malformed:
                ++dropped_malformed_;
                if (first_time(s, traced_malformed))
                    trace_eventf(L"mp4sink.dropped_malformed stream=%lu bytes=%lu", s.id, length);
                break;
            }
        }
    }
    // One more request for each sample taken, while the clock runs.
    if (clock_state_ == ClockState::started) s.request_samples(mp4_sink_requests_outstanding);
    return hr;
}

// The outcome reaches the pipeline as the status of the MEStreamSinkMarker event, while the call
// itself returns S_OK. A failed fragment flush marks the writer failed, so later samples answer
// the write error.
HRESULT Mp4MediaSink::place_marker(Mp4StreamSink& s, MFSTREAMSINK_MARKER_TYPE type, const PROPVARIANT* value,
                                   const PROPVARIANT* context) {
    SinkLock hold(lock);
    if (shut_down) return MF_E_SHUTDOWN;
    // Every earlier sample of this stream is written already (ProcessSample writes before it returns), so
    // the marker is handled and answered now, in order.
    HRESULT status = S_OK;
    if (type == MFSTREAMSINK_MARKER_TICK) {
        // A tick means no sample at that time; whether the next sample carries a discontinuity is
        // disputed, so nothing here depends on it.
        if (value && value->vt == VT_I8) {
            if (first_time(s, traced_first_tick))
                trace_eventf(L"mp4sink.first_tick stream=%lu time=%lld", s.id,
                             static_cast<long long>(value->hVal.QuadPart));
            // Ticks are dropped while no writer exists yet, for a track that failed to be added,
            // and during finalisation.
            if (writer_ && s.track >= 0 && !finalizing_)
                mp4_writer_tick(*writer_, s.track, value->hVal.QuadPart);
        } else if (first_time(s, traced_tick_value)) {
            trace_eventf(L"mp4sink.tick_without_time stream=%lu vt=%u", s.id, value ? value->vt : 0u);
        }
    } else if (type == MFSTREAMSINK_MARKER_ENDOFSEGMENT) {
        if (first_time(s, traced_end_of_segment)) trace_eventf(L"mp4sink.end_of_segment stream=%lu", s.id);
        if (writer_ && !writer_failed_ && !finalizing_ && !mp4_writer_flush_fragment(*writer_)) {
            writer_failed_ = true;
            status = write_error();
        }
    }
    PROPVARIANT copy;
    PropVariantInit(&copy);
    if (context) {
        // If the caller's context cannot be copied, no marker event is raised at all and the
        // copy's error is returned.
        if (const HRESULT hr = PropVariantCopy(&copy, context); FAILED(hr)) return hr;
    }
    s.raise(MEStreamSinkMarker, status, &copy);
    PropVariantClear(&copy);
    return S_OK;
}

// Finalisation runs synchronously under the lock; only the callback is left for after it.
// finalizing_ stays set even when finishing fails, so a second call answers MF_E_INVALIDREQUEST
// and later samples are refused. If no sample ever came, ensure_writer makes the writer here. If
// even mp4_writer_create fails, writer_ is null and the answer is MF_E_SINK_NO_SAMPLES_PROCESSED.
HRESULT Mp4MediaSink::BeginFinalize(IMFAsyncCallback* callback, IUnknown* state) {
    HRESULT hr = S_OK;
    {
        SinkLock hold(lock);
        if (shut_down) return MF_E_SHUTDOWN;
        if (finalizing_) return MF_E_INVALIDREQUEST;
        finalizing_ = true;
        const bool ok = ensure_writer() && mp4_writer_finish(*writer_);
        // A finish that wrote nothing and failed no write: no sample ever reached the file.
        hr = ok                                                           ? S_OK
             : writer_ && (writer_failed_ || mp4_writer_failed(*writer_)) ? write_error()
                                                                          : MF_E_SINK_NO_SAMPLES_PROCESSED;
        finalize_result_ = hr;
        finalized_ = true;
        if (writer_) last_stats_ = mp4_writer_stats(*writer_);
        const Mp4WriterStats& st = last_stats_;
        trace_eventf(L"mp4sink.finalized hr=0x%08X fragments=%llu samples=%llu,%llu bytes=%llu "
                     L"dropped_before_config=%llu",
                     static_cast<unsigned>(hr), static_cast<unsigned long long>(st.fragments),
                     static_cast<unsigned long long>(st.samples[0]),
                     static_cast<unsigned long long>(st.samples[1]),
                     static_cast<unsigned long long>(st.bytes),
                     static_cast<unsigned long long>(dropped_before_config_));
    }
    // With a callback, the return value only says whether the callback could be invoked; the
    // finalisation result itself is read back through EndFinalize.
    if (!callback) return hr;
    // The result reaches the caller through its callback, on a Media Foundation work queue thread.
    ComPtr<IMFAsyncResult> result;
    HRESULT made = MFCreateAsyncResult(nullptr, callback, state, &result);
    if (SUCCEEDED(made)) made = result->SetStatus(hr);
    if (SUCCEEDED(made)) made = MFInvokeCallback(result.Get());
    if (FAILED(made)) trace_call_failed_hr(L"mp4sink.finalize_callback_failed", L"MFInvokeCallback", made);
    return made;
}

// Returns the status that BeginFinalize stored in the async result.
HRESULT Mp4MediaSink::EndFinalize(IMFAsyncResult* result) {
    if (!result) return E_INVALIDARG;
    {
        SinkLock hold(lock);
        if (shut_down) return MF_E_SHUTDOWN;
    }
    return result->GetStatus();
}

// Streams and clock are moved into locals, so their last release and RemoveClockStateSink happen
// after the lock is dropped. A second call answers MF_E_SHUTDOWN. last_stats_ keeps the writer's
// counts for stats once the writer is gone.
HRESULT Mp4MediaSink::Shutdown() {
    ComPtr<IMFPresentationClock> clock;
    ComPtr<Mp4StreamSink> streams[1 + mp4_sink_max_audio_streams];
    {
        SinkLock hold(lock);
        if (shut_down) return MF_E_SHUTDOWN;
        shut_down = true;
        // Shut down unfinalised (the owner gave up on the recording): what the writer holds becomes one
        // more fragment, and the file stays a crash-safe fragmented MP4 that start-up recovery finishes.
        if (writer_ && !finalized_ && !writer_failed_) {
            trace_event(L"mp4sink.shutdown_unfinalized");
            (void)mp4_writer_close_fragmented(*writer_);
        }
        if (writer_) last_stats_ = mp4_writer_stats(*writer_);
        writer_.reset();
        if (file_.handle != INVALID_HANDLE_VALUE) CloseHandle(file_.handle);
        file_.handle = INVALID_HANDLE_VALUE;
        for (DWORD i = 0; i < stream_count_; ++i) {
            (void)streams_[i]->queue->Shutdown();
            streams[i] = std::move(streams_[i]);
        }
        stream_count_ = 0;
        clock = std::move(clock_);
    }
    if (clock) (void)clock->RemoveClockStateSink(this);
    return S_OK;
}

// Live writer counts while a writer exists; otherwise the ones saved at finalisation or shutdown,
// which are zero when there never was a writer.
Mp4MediaSinkStats Mp4MediaSink::stats() {
    SinkLock hold(lock);
    Mp4MediaSinkStats st{};
    st.clock_set = clock_set_;
    st.started = started_;
    st.finalized = finalized_;
    st.finalize_result = finalize_result_;
    st.shut_down = shut_down;
    st.dropped_before_config = dropped_before_config_;
    st.dropped_malformed = dropped_malformed_;
    st.writer = writer_ ? mp4_writer_stats(*writer_) : last_stats_;
    return st;
}

// The audio entry is built even when audio_type is null; a count of 0 means it is never read.
HRESULT mp4_media_sink_create(const wchar_t* path, IMFMediaType* video_type, IMFMediaType* audio_type,
                              IMFMediaSink** sink) {
    const Mp4SinkAudioStream audio{audio_type, "Audio"};
    return mp4_media_sink_create(path, video_type, &audio, audio_type ? 1 : 0, sink);
}

// Every argument is checked before CreateFileW, so a bad call leaves no file behind.
// FILE_SHARE_READ lets others read the file while it is recording, but not write or delete it.
HRESULT mp4_media_sink_create(const wchar_t* path, IMFMediaType* video_type, const Mp4SinkAudioStream* audio,
                              uint32_t audio_count, IMFMediaSink** sink) {
    if (!sink) return E_POINTER;
    *sink = nullptr;
    if (!path || !video_type || audio_count > mp4_sink_max_audio_streams || (audio_count && !audio))
        return E_INVALIDARG;
    for (uint32_t i = 0; i < audio_count; ++i)
        if (!audio[i].type || !audio[i].name) return E_INVALIDARG;
    // CREATE_NEW: an existing file or a link at the path is never opened. Read access for the finishing
    // step, which reads the fragments' records back only if it must.
    // DELETE: a sink whose set-up fails deletes the file it made through this handle.
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        trace_call_failed(L"mp4sink.create_failed", L"CreateFileW", error);
        return HRESULT_FROM_WIN32(error);
    }
    ComPtr<Mp4MediaSink> made;
    made.Attach(new (std::nothrow) Mp4MediaSink(file));
    // No sink exists to own the handle, so the file is marked for deletion and closed here.
    if (!made) {
        FILE_DISPOSITION_INFO gone{TRUE};
        (void)SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone);
        CloseHandle(file);
        return E_OUTOFMEMORY;
    }
    HRESULT hr = made->add_stream(0, video_type, "Video");
    for (uint32_t i = 0; SUCCEEDED(hr) && i < audio_count; ++i)
        hr = made->add_stream(1 + i, audio[i].type, audio[i].name);
    // abandon deletes the file; made then drops the last reference on return, and the destructor
    // finds the handle already closed.
    if (FAILED(hr)) {
        trace_eventf(L"mp4sink.create_failed call=add_stream hr=0x%08X", static_cast<unsigned>(hr));
        made->abandon();
        return hr;
    }
    *sink = static_cast<IMFFinalizableMediaSink*>(made.Detach());
    return S_OK;
}

// The private IID yields the object with one added reference, which is released once the stats are
// copied. Any other sink refuses that IID, and the answer is false.
bool mp4_media_sink_stats(IMFMediaSink* sink, Mp4MediaSinkStats& stats) {
    if (!sink) return false;
    Mp4MediaSink* own = nullptr;
    if (FAILED(sink->QueryInterface(iid_mp4_media_sink, reinterpret_cast<void**>(&own))) || !own)
        return false;
    stats = own->stats();
    own->Release();
    return true;
}
