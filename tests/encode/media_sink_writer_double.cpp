#include "encode/media_sink_writer_double.h"
#include "encode/encoder_property_double.h"
#include "support/counted.h"

#include <mferror.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>

// Copied into each writer when it is created, so a change here affects only writers made
// afterwards.
MediaSinkWriterOptions media_sink_writer_options;
// Replaced only by a successful create_media_sink_writer_double; a failed creation leaves the
// previous record here.
std::shared_ptr<MediaSinkWriterRecord> media_sink_writer_last;

// Takes the record's mutex itself, so a caller already holding it must push to violations
// directly, as on_event does.
void MediaSinkWriterRecord::violation(const std::string& text) {
    std::lock_guard hold(mutex);
    violations.push_back(text);
}

// One violation per line, each followed by a newline, so an empty result means nothing was
// recorded.
std::string MediaSinkWriterRecord::violations_text() {
    std::lock_guard hold(mutex);
    std::string all;
    for (const std::string& v : violations)
        all += v + "\n";
    return all;
}

namespace {

// Every conversion in the pattern must take an unsigned; arguments beyond the pattern's
// conversions are ignored, and text past 255 characters is cut off by snprintf.
std::string format(const char* pattern, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// The smallest presentation clock a sink can be given: it keeps its state sinks and tells them of
// Start, Stop and Pause; times come from the performance counter.
class MinimalClock final : public IMFPresentationClock {
  public:
    // IMFPresentationClock derives from IMFClock, which derives from IUnknown, so the one cast
    // pointer serves all three interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFClock) ||
            riid == __uuidof(IMFPresentationClock)) {
            *object = static_cast<IMFPresentationClock*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1, so whoever creates the clock owns that first reference; BeginWriting
    // attaches it without another AddRef.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetClockCharacteristics(DWORD* c) override {
        *c = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
        return S_OK;
    }
    // Both values come from the same counter reading, so clock time and system time are always
    // equal.
    HRESULT STDMETHODCALLTYPE GetCorrelatedTime(DWORD, LONGLONG* clock, MFTIME* system) override {
        *clock = *system = now();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetContinuityKey(DWORD* key) override {
        *key = 0;
        return S_OK;
    }
    // The state stays MFCLOCK_STATE_INVALID until the first Start, Stop or Pause.
    HRESULT STDMETHODCALLTYPE GetState(DWORD, MFCLOCK_STATE* state) override {
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetProperties(MFCLOCK_PROPERTIES*) override { return E_NOTIMPL; }
    // The time source is accepted and dropped, which is why GetTimeSource reports that there is
    // none.
    HRESULT STDMETHODCALLTYPE SetTimeSource(IMFPresentationTimeSource*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTimeSource(IMFPresentationTimeSource**) override {
        return MF_E_CLOCK_NO_TIME_SOURCE;
    }
    HRESULT STDMETHODCALLTYPE GetTime(MFTIME* time) override {
        *time = now();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddClockStateSink(IMFClockStateSink* sink) override {
        std::lock_guard hold(mutex_);
        // Duplicates are not checked, so a sink added twice is told of each state change twice.
        sinks_.emplace_back(sink);
        return S_OK;
    }
    // Removes only the first match; a sink that was never added still gets S_OK.
    HRESULT STDMETHODCALLTYPE RemoveClockStateSink(IMFClockStateSink* sink) override {
        std::lock_guard hold(mutex_);
        for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
            if (it->Get() == sink) {
                sinks_.erase(it);
                break;
            }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Start(LONGLONG offset) override {
        constexpr LONGLONG current_position = 0x7fffffffffffffff; // PRESENTATION_CURRENT_POSITION
        // A paused clock started at the current position resumes, so sinks get OnClockRestart; any
        // other start, BeginWriting's Start(0) included, gives OnClockStart with the offset.
        const bool restart = state_ == MFCLOCK_STATE_PAUSED && offset == current_position;
        // The state changes before the sinks are told, so a sink that calls GetState from its
        // callback already sees the new state.
        state_ = MFCLOCK_STATE_RUNNING;
        for (const auto& sink : snapshot())
            (void)(restart ? sink->OnClockRestart(now()) : sink->OnClockStart(now(), offset));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        state_ = MFCLOCK_STATE_STOPPED;
        for (const auto& sink : snapshot())
            (void)sink->OnClockStop(now());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Pause() override {
        state_ = MFCLOCK_STATE_PAUSED;
        for (const auto& sink : snapshot())
            (void)sink->OnClockPause(now());
        return S_OK;
    }

  private:
    static MFTIME now() {
        LARGE_INTEGER counter, frequency;
        QueryPerformanceCounter(&counter);
        QueryPerformanceFrequency(&frequency);
        // Converts counter ticks to 100-ns units: with a frequency of 10,000,000 Hz, a counter of
        // 25,000,000 is 2.5 s, which is 25,000,000 units.
        return static_cast<MFTIME>(counter.QuadPart * 10000000.0 / static_cast<double>(frequency.QuadPart));
    }
    // The sinks are called outside the lock: they may call back (RemoveClockStateSink).
    std::vector<ComPtr<IMFClockStateSink>> snapshot() {
        // The copy holds its own references, so a sink removed during notification stays alive
        // until the loop over it ends.
        std::lock_guard hold(mutex_);
        return sinks_;
    }
    std::atomic<ULONG> refs_{1};
    std::mutex mutex_;
    std::vector<ComPtr<IMFClockStateSink>> sinks_;
    MFCLOCK_STATE state_ = MFCLOCK_STATE_INVALID;
};

// One queued entry, a sample or, when the sample is null, a marker of the given type; tick_time is
// read only for TICK markers.
struct Item {
    ComPtr<IMFSample> sample; // null for a marker
    MFSTREAMSINK_MARKER_TYPE marker;
    LONGLONG tick_time;
};

// A sample handed to ProcessSample, kept referenced so that on_marker can later compare its count
// with baseline.
struct Sent {
    ComPtr<IMFSample> sample;
    ULONG baseline; // its references just before ProcessSample, ours included
};

// Per-stream state, guarded by Shared::mutex; pending holds, in writer order, what the sink has
// not been given yet.
struct StreamState {
    ComPtr<IMFStreamSink> sink;
    std::deque<Item> pending;
    // Raised by each MEStreamSinkRequestSample and lowered by each sample given; pump stops at a
    // sample while it is zero.
    uint32_t requests = 0; // outstanding
    bool started_since_clock_start = false;
    // markers_placed and sent_before_marker are pushed and popped together, so their fronts always
    // belong to the same marker.
    std::deque<uint32_t> markers_placed;              // ids awaiting their event
    std::deque<std::vector<Sent>> sent_before_marker; // per placed marker: the samples sent before it
    std::vector<Sent> sent;                           // since the last marker
    // Ids start at 1, so the 0 that on_marker reads from a context that is not VT_UI4 never
    // matches a placed marker.
    uint32_t next_marker = 1;
    // The highest sample time queued; a later sample with an earlier time, or with none, leaves it
    // unchanged.
    LONGLONG last_time = 0;
    uint64_t samples = 0, bytes = 0;
};

// The platform's presentation clock, looked up in mf.dll (System32) so that no program using this double
// needs mf's import library; false where it is missing or fails.
bool platform_clock(ComPtr<IMFPresentationClock>& clock) {
    // Static, so the DLL is loaded once per process and kept loaded; only System32 is searched.
    static const HMODULE mf = LoadLibraryExW(L"mf.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!mf) return false;
    const auto create_clock = reinterpret_cast<decltype(&MFCreatePresentationClock)>(
        reinterpret_cast<void*>(GetProcAddress(mf, "MFCreatePresentationClock")));
    const auto create_source = reinterpret_cast<decltype(&MFCreateSystemTimeSource)>(
        reinterpret_cast<void*>(GetProcAddress(mf, "MFCreateSystemTimeSource")));
    ComPtr<IMFPresentationTimeSource> source;
    // The clock needs the system time source before it can run; any failed step resets the clock
    // so the caller falls back to MinimalClock.
    if (!create_clock || !create_source || FAILED(create_clock(&clock)) || FAILED(create_source(&source)) ||
        FAILED(clock->SetTimeSource(source.Get()))) {
        clock.Reset();
        return false;
    }
    return true;
}

// Reads the current reference count: AddRef raises it and Release returns the count after undoing
// that, e.g. 3 becomes 4, then 3 is returned.
ULONG references(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// The writer's side, shared with the event callbacks (which may outlive the writer).
struct Shared {
    std::shared_ptr<MediaSinkWriterRecord> record;
    std::mutex mutex; // the stream states; held while calling ProcessSample and PlaceMarker, so the
                      // sink sees samples and markers in writer order
    std::condition_variable changed;
    // Indexed by writer stream; only the first `streams` entries of the record get a sink.
    StreamState streams[media_sink_writer_streams];

    // Under mutex: hands the front items to the sink, samples only against a request.
    void pump(DWORD i) {
        // Example: pending [S1, TICK, S2] with one request sends S1, places the TICK, then stops
        // at S2 until another request comes.
        StreamState& s = streams[i];
        while (!s.pending.empty()) {
            Item& item = s.pending.front();
            if (item.sample) {
                // Returning leaves the sample at the front, so the markers behind it wait too and
                // the sink still sees writer order.
                if (s.requests == 0) return;
                --s.requests;
                // Moved out before pop_front, which destroys the item.
                const ComPtr<IMFSample> sample = std::move(item.sample);
                s.pending.pop_front();
                // Counted while this local pointer holds one reference; the copy kept in sent
                // takes its place once the local dies, so a count back at baseline means the sink
                // has let the sample go.
                const ULONG baseline = references(sample.Get());
                const HRESULT hr = s.sink->ProcessSample(sample.Get());
                if (FAILED(hr)) {
                    std::lock_guard hold(record->mutex);
                    // Only the first failure is kept; the sample still counts as sent and joins
                    // the marker check.
                    if (SUCCEEDED(record->process_result)) record->process_result = hr;
                }
                s.sent.push_back({sample, baseline});
                // record->mutex is always taken inside Shared::mutex, never the other way round.
                std::lock_guard hold(record->mutex);
                ++record->samples_sent[i];
                continue;
            }
            // Copied before pop_front destroys the front item.
            const Item marker = item;
            s.pending.pop_front();
            const uint32_t id = s.next_marker++;
            // VT_UI4 and VT_I8 hold no resources, so neither variant needs PropVariantClear.
            PROPVARIANT context, value;
            PropVariantInit(&context);
            PropVariantInit(&value);
            context.vt = VT_UI4;
            context.ulVal = id;
            if (marker.marker == MFSTREAMSINK_MARKER_TICK) {
                value.vt = VT_I8;
                value.hVal.QuadPart = marker.tick_time;
            }
            // Recorded before PlaceMarker; the marker's event is handled under Shared::mutex,
            // which this thread holds, so on_marker always finds the entry.
            s.markers_placed.push_back(id);
            // The samples since the last marker become this marker's batch; sent is cleared after
            // the move because a moved-from vector's contents are unspecified.
            s.sent_before_marker.push_back(std::move(s.sent));
            s.sent.clear();
            const HRESULT hr = s.sink->PlaceMarker(
                marker.marker, marker.marker == MFSTREAMSINK_MARKER_TICK ? &value : nullptr, &context);
            if (FAILED(hr)) {
                record->violation(format("stream %u: PlaceMarker(%u) failed hr=0x%08X", i, marker.marker,
                                         static_cast<unsigned>(hr)));
                // A refused marker raises no event, so its entries are removed; the samples sent
                // before it are then no longer checked.
                s.markers_placed.pop_back();
                s.sent_before_marker.pop_back();
            }
            if (marker.marker == MFSTREAMSINK_MARKER_TICK) {
                std::lock_guard hold(record->mutex);
                // Counted whether or not PlaceMarker succeeded.
                ++record->ticks_sent[i];
            }
        }
    }

    // Under mutex: one event of stream i.
    void on_event(DWORD i, IMFMediaEvent* event) {
        // A failed GetType leaves MEUnknown, which falls to the default case.
        MediaEventType type = MEUnknown;
        (void)event->GetType(&type);
        StreamState& s = streams[i];
        {
            std::lock_guard hold(record->mutex);
            // Pushes directly because record->mutex is already held here and violation() would
            // lock it again.
            if (record->shut_down_seen)
                record->violations.push_back(format("stream %u: event %u after Shutdown", i, type));
        }
        switch (type) {
        case MEStreamSinkStarted:
            // The flag is cleared only by BeginWriting just before the clock starts, so a second
            // Started for that start is a break.
            if (s.started_since_clock_start)
                record->violation(format("stream %u: a second MEStreamSinkStarted for one clock start", i));
            s.started_since_clock_start = true;
            {
                std::lock_guard hold(record->mutex);
                ++record->started[i];
            }
            // Markers at the front of the queue need no request, so Started may let them through.
            pump(i);
            break;
        case MEStreamSinkStopped: {
            std::lock_guard hold(record->mutex);
            ++record->stopped[i];
            break;
        }
        case MEStreamSinkRequestSample:
            // A request before Started is recorded but still counted and served.
            if (!s.started_since_clock_start)
                record->violation(
                    format("stream %u: MEStreamSinkRequestSample before MEStreamSinkStarted", i));
            ++s.requests;
            {
                std::lock_guard hold(record->mutex);
                ++record->requests[i];
            }
            // Example: requests going from 0 to 1 with pending [S1] sends S1 at once.
            pump(i);
            break;
        case MEStreamSinkMarker: on_marker(i, event); break;
        default: break;
        }
    }

    void on_marker(DWORD i, IMFMediaEvent* event) {
        StreamState& s = streams[i];
        PROPVARIANT value;
        PropVariantInit(&value);
        (void)event->GetValue(&value);
        // A context that is not VT_UI4 reads as 0, which never matches a placed id.
        const uint32_t id = value.vt == VT_UI4 ? value.ulVal : 0;
        PropVariantClear(&value);
        {
            std::lock_guard hold(record->mutex);
            ++record->markers[i];
        }
        // The sink must answer markers in the order they were placed; on a mismatch the queues
        // stay as they are, so later answers are still compared with the same oldest id.
        if (s.markers_placed.empty() || s.markers_placed.front() != id) {
            record->violation(format("stream %u: MEStreamSinkMarker with context %u, expected %u", i, id,
                                     s.markers_placed.empty() ? 0u : s.markers_placed.front()));
            return;
        }
        // Answered only once every sample placed before it is processed: the sink keeps none of them.
        for (const Sent& sent : s.sent_before_marker.front())
            if (references(sent.sample.Get()) > sent.baseline)
                record->violation(format("stream %u: marker %u answered while the sink still held a sample "
                                         "placed before it",
                                         i, id));
        // Both queues are popped together, keeping their fronts paired.
        s.markers_placed.pop_front();
        s.sent_before_marker.pop_front();
    }

    // Waits up to ms for done under Shared::mutex, rechecking it on every notify_all from
    // EventCallback::Invoke; returns done's final value, so false means it timed out unmet.
    template <class Done>
    bool wait(DWORD ms, Done done) {
        std::unique_lock hold(mutex);
        return changed.wait_for(hold, std::chrono::milliseconds(ms), done);
    }
};

// Holds a shared_ptr to Shared, so the stream states stay alive while any callback is armed, even
// after the writer is gone.
class EventCallback final : public Counted<IMFAsyncCallback> {
  public:
    EventCallback(std::shared_ptr<Shared> shared, DWORD index) : shared_(std::move(shared)), index_(index) {}
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
        // Read without the lock; set_up stores every sink before any callback is armed, and it is
        // not changed afterwards.
        IMFStreamSink* stream = shared_->streams[index_].sink.Get();
        ComPtr<IMFMediaEvent> event;
        // On failure the loop is not re-armed, so that stream gets no further events.
        if (FAILED(stream->EndGetEvent(result, &event)) || !event) return S_OK; // shut down: the loop ends
        {
            std::lock_guard hold(shared_->mutex);
            shared_->on_event(index_, event.Get());
        }
        // Notified after the lock is released, so woken waiters can take the mutex at once.
        shared_->changed.notify_all();
        (void)stream->BeginGetEvent(this, nullptr);
        return S_OK;
    }

  private:
    std::shared_ptr<Shared> shared_;
    DWORD index_;
};

class FinalizeCallback final : public Counted<IMFAsyncCallback> {
  public:
    // A manual-reset event, initially unsignaled; it stays signaled after the first Invoke, so
    // every later wait returns at once.
    FinalizeCallback() : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~FinalizeCallback() { CloseHandle(done_); }
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) override {
        // Kept for EndFinalize, which needs the result passed to Invoke.
        result_ = result;
        calls_.fetch_add(1);
        SetEvent(done_);
        return S_OK;
    }
    bool wait(DWORD ms) { return WaitForSingleObject(done_, ms) == WAIT_OBJECT_0; }
    IMFAsyncResult* result() { return result_.Get(); }
    int calls() const { return calls_.load(); }

  private:
    HANDLE done_;
    ComPtr<IMFAsyncResult> result_;
    std::atomic<int> calls_{0};
};

class MediaSinkWriterDouble final : public Counted<IMFSinkWriter> {
  public:
    MediaSinkWriterDouble(IMFMediaSink* sink, std::shared_ptr<Shared> shared,
                          const MediaSinkWriterOptions& options)
        : sink_(sink), shared_(std::move(shared)), options_(options) {}
    ~MediaSinkWriterDouble() {
        DWORD characteristics = 0;
        MediaSinkWriterRecord& record = *shared_->record;
        // The owner must release the writer before shutting the sink down; MF_E_SHUTDOWN here
        // means it did so in the other order.
        if (sink_->GetCharacteristics(&characteristics) == MF_E_SHUTDOWN)
            record.violation("the sink was shut down before the sink writer was released");
        std::lock_guard hold(record.mutex);
        record.writer_released = true;
    }

    // A fixed sink refuses new streams; so does this writer then, with the sink's answer.
    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType* type, DWORD* index) override {
        if (!type || !index) return E_POINTER;
        ComPtr<IMFStreamSink> stream;
        // The id asked for is streams_, one past the last stream, so it cannot clash with an
        // existing stream's index.
        const HRESULT hr = sink_->AddStreamSink(streams_, type, &stream);
        return FAILED(hr) ? hr : MF_E_INVALIDREQUEST; // this double drives fixed sinks only
    }
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD index, IMFMediaType* type,
                                                IMFAttributes* parameters) override {
        // Types are fixed once writing has begun; an index past the last stream is refused.
        if (began_ || index >= streams_ || !type) return MF_E_INVALIDREQUEST;
        if (options_.encoders[index]) {
            // The stand-in encoder takes any input, and its properties as the platform's encoder does.
            EncoderPropertyDouble properties;
            // Each refusal is recorded as a violation, while the call itself still succeeds.
            properties.configure(parameters);
            for (const std::string& refused : properties.refusals)
                shared_->record->violation(format("stream %u: the encoder refused ", index) + refused);
            return S_OK;
        }
        // No encoder: the input must be what the stream sink takes.
        ComPtr<IMFMediaTypeHandler> handler;
        // Only a stream index below streams_ reaches here, and set_up stored a sink for each such
        // stream.
        HRESULT hr = shared_->streams[index].sink->GetMediaTypeHandler(&handler);
        if (SUCCEEDED(hr)) hr = handler->IsMediaTypeSupported(type, nullptr);
        // Any failure, the handler lookup included, is reported as MF_E_INVALIDMEDIATYPE.
        return FAILED(hr) ? MF_E_INVALIDMEDIATYPE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE BeginWriting() override;
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD index, IMFSample* sample) override;
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD index, LONGLONG timestamp) override {
        if (!began_ || finalized_ || index >= streams_) return MF_E_INVALIDREQUEST;
        return queue(index, {nullptr, MFSTREAMSINK_MARKER_TICK, timestamp});
    }
    // Always refused, whatever its arguments.
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void*) override {
        return MF_E_INVALIDREQUEST;
    } // needs a callback
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD index) override {
        if (!began_ || finalized_ || index >= streams_) return MF_E_INVALIDREQUEST;
        return queue(index, {nullptr, MFSTREAMSINK_MARKER_ENDOFSEGMENT, 0});
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD index) override;
    HRESULT STDMETHODCALLTYPE Finalize() override;
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD, REFGUID, REFIID, void** object) override {
        *object = nullptr;
        return MF_E_UNSUPPORTED_SERVICE;
    }
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD index, MF_SINK_WRITER_STATISTICS* stats) override {
        // cb must hold the exact size of the structure, or the call fails with E_INVALIDARG.
        if (index >= streams_ || !stats || stats->cb != sizeof *stats) return E_INVALIDARG;
        std::lock_guard hold(shared_->mutex);
        const StreamState& s = shared_->streams[index];
        stats->llLastTimestampProcessed = s.last_time;
        stats->qwNumSamplesProcessed = s.samples;
        stats->qwByteCountProcessed = s.bytes;
        return S_OK;
    }

    HRESULT set_up();

  private:
    // Returns the first failed ProcessSample of any stream, so once one has failed every later
    // queue call reports it.
    HRESULT queue(DWORD index, Item item) {
        {
            std::lock_guard hold(shared_->mutex);
            shared_->streams[index].pending.push_back(std::move(item));
            shared_->pump(index);
        }
        std::lock_guard hold(shared_->record->mutex);
        return shared_->record->process_result;
    }
    HRESULT queue_outputs(DWORD index, std::vector<ComPtr<IMFSample>>& outputs);
    bool all_streams(DWORD ms, bool (*done)(const StreamState&, const MediaSinkWriterRecord&, DWORD));

    ComPtr<IMFMediaSink> sink_;
    std::shared_ptr<Shared> shared_;
    MediaSinkWriterOptions options_;
    ComPtr<IMFPresentationClock> clock_;
    DWORD streams_ = 0;
    // The writer's own calls come from one thread at a time (the encoder's worker).
    bool began_ = false, finalized_ = false;
};

// Accepts only sinks with fixed streams and between one and media_sink_writer_streams of them;
// each stream sink and type handler is stored before streams_ is set.
HRESULT MediaSinkWriterDouble::set_up() {
    DWORD characteristics = 0, count = 0;
    HRESULT hr = sink_->GetCharacteristics(&characteristics);
    if (SUCCEEDED(hr)) hr = sink_->GetStreamSinkCount(&count);
    if (FAILED(hr)) return hr;
    // Example: a sink with 5 streams is refused, as is one with 0.
    if (!(characteristics & MEDIASINK_FIXED_STREAMS) || count == 0 || count > media_sink_writer_streams)
        return MF_E_INVALIDREQUEST; // this double drives fixed sinks with one or two streams only
    MediaSinkWriterRecord& record = *shared_->record;
    record.sink = sink_;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IMFStreamSink> stream;
        ComPtr<IMFMediaTypeHandler> handler;
        hr = sink_->GetStreamSinkByIndex(i, &stream);
        if (SUCCEEDED(hr)) hr = stream->GetMediaTypeHandler(&handler);
        if (FAILED(hr)) return hr;
        // Stored in the record too, so verify_after_shutdown can still reach them after the writer
        // is released.
        shared_->streams[i].sink = stream;
        record.stream_sinks[i] = stream;
        record.handlers[i] = handler;
    }
    streams_ = record.streams = count;
    return S_OK;
}

// The order matters: completed types, clock, event loops armed, Started flags cleared, clock
// started, then a wait for every Started.
HRESULT MediaSinkWriterDouble::BeginWriting() {
    if (began_) return MF_E_INVALIDREQUEST;
    began_ = true;
    MediaSinkWriterRecord& record = *shared_->record;
    for (DWORD i = 0; i < streams_; ++i) {
        // Streams without a completed type keep whatever type their handler already has.
        if (!options_.completed_types[i]) continue;
        if (const HRESULT hr = record.handlers[i]->SetCurrentMediaType(options_.completed_types[i].Get());
            FAILED(hr))
            record.violation(format("stream %u: SetCurrentMediaType of the completed type hr=0x%08X", i,
                                    static_cast<unsigned>(hr)));
    }
    // own_clock skips the platform clock; a failed platform clock falls back to MinimalClock.
    record.platform_clock = !options_.own_clock && platform_clock(clock_);
    // Attach takes over MinimalClock's initial reference, with no extra AddRef.
    if (!record.platform_clock) clock_.Attach(new MinimalClock);
    if (const HRESULT hr = sink_->SetPresentationClock(clock_.Get()); FAILED(hr)) return hr;
    for (DWORD i = 0; i < streams_; ++i) {
        auto* callback = new EventCallback(shared_, i);
        // Armed before the clock starts, so no MEStreamSinkStarted can be raised before its
        // listener exists.
        const HRESULT hr = shared_->streams[i].sink->BeginGetEvent(callback, nullptr);
        callback->Release(); // the queue holds it while armed
        if (FAILED(hr)) return hr;
    }
    {
        // Cleared under the lock because the event callbacks are already running.
        std::lock_guard hold(shared_->mutex);
        for (StreamState& s : shared_->streams)
            s.started_since_clock_start = false;
    }
    if (const HRESULT hr = clock_->Start(0); FAILED(hr)) return hr;
    // A missing Started is only recorded; BeginWriting still returns S_OK.
    if (!all_streams(5000, [](const StreamState& s, const MediaSinkWriterRecord&, DWORD) {
            return s.started_since_clock_start;
        }))
        record.violation(
            "BeginWriting: a stream raised no MEStreamSinkStarted within 5 s of the clock's start");
    return S_OK;
}

// True once done holds for each of the first streams_ streams at the same moment; false if the
// time runs out first.
bool MediaSinkWriterDouble::all_streams(DWORD ms, bool (*done)(const StreamState&,
                                                               const MediaSinkWriterRecord&, DWORD)) {
    const DWORD count = streams_;
    Shared& shared = *shared_;
    return shared.wait(ms, [&] {
        for (DWORD i = 0; i < count; ++i)
            if (!done(shared.streams[i], *shared.record, i)) return false;
        return true;
    });
}

// The statistics count outputs as they are queued, before the sink gets them; each output is moved
// from and left null.
HRESULT MediaSinkWriterDouble::queue_outputs(DWORD index, std::vector<ComPtr<IMFSample>>& outputs) {
    {
        std::lock_guard hold(shared_->mutex);
        StreamState& s = shared_->streams[index];
        for (ComPtr<IMFSample>& output : outputs) {
            LONGLONG time = 0;
            DWORD length = 0;
            // last_time only ever rises; a sample without a time leaves it unchanged.
            if (SUCCEEDED(output->GetSampleTime(&time)) && time > s.last_time) s.last_time = time;
            if (SUCCEEDED(output->GetTotalLength(&length))) s.bytes += length;
            ++s.samples;
            s.pending.push_back({std::move(output), MFSTREAMSINK_MARKER_DEFAULT, 0});
        }
        shared_->pump(index);
    }
    std::lock_guard hold(shared_->record->mutex);
    return shared_->record->process_result;
}

// An empty output list still pumps and returns the recorded ProcessSample result.
HRESULT MediaSinkWriterDouble::WriteSample(DWORD index, IMFSample* sample) {
    if (!began_ || finalized_ || index >= streams_ || !sample) return MF_E_INVALIDREQUEST;
    std::vector<ComPtr<IMFSample>> outputs;
    if (options_.encoders[index]) {
        // The encoder may add no outputs while it holds input back for later.
        if (const HRESULT hr = options_.encoders[index](sample, outputs); FAILED(hr)) return hr;
    } else {
        // Without an encoder the input itself goes to the sink, with the ComPtr adding a
        // reference.
        outputs.emplace_back(sample);
    }
    return queue_outputs(index, outputs);
}

// MF_SINK_WRITER_ALL_STREAMS flushes every stream; an index that matches no stream flushes nothing
// and still returns S_OK.
HRESULT MediaSinkWriterDouble::Flush(DWORD index) {
    if (!began_ || finalized_) return MF_E_INVALIDREQUEST;
    for (DWORD i = 0; i < streams_; ++i) {
        if (index != MF_SINK_WRITER_ALL_STREAMS && index != i) continue;
        std::lock_guard hold(shared_->mutex);
        StreamState& s = shared_->streams[i];
        // Queued samples are dropped but markers kept, so each marker still reaches the sink and
        // gets its event.
        for (auto it = s.pending.begin(); it != s.pending.end();)
            it = it->sample ? s.pending.erase(it) : it + 1;
        (void)s.sink->Flush();
        // Outstanding requests are kept, so the next samples can go out without a new request.
        s.pending.push_back({nullptr, MFSTREAMSINK_MARKER_ENDOFSEGMENT, 0});
        shared_->pump(i);
    }
    return S_OK;
}

HRESULT MediaSinkWriterDouble::Finalize() {
    if (!began_ || finalized_) return MF_E_INVALIDREQUEST;
    // Set first so the writing calls are refused from here on; queue itself checks no flag, so
    // Finalize's own queueing still proceeds.
    finalized_ = true;
    MediaSinkWriterRecord& record = *shared_->record;
    for (DWORD i = 0; i < streams_; ++i) {
        std::vector<ComPtr<IMFSample>> outputs;
        // A null input tells the encoder to hand over what it still holds.
        if (options_.encoders[i]) (void)options_.encoders[i](nullptr, outputs); // drain
        (void)queue_outputs(i, outputs);
        (void)queue(i, {nullptr, MFSTREAMSINK_MARKER_ENDOFSEGMENT, 0});
    }
    // A timeout is only recorded; the clock is still stopped and the sink finalized.
    if (!all_streams(10000, [](const StreamState& s, const MediaSinkWriterRecord&, DWORD) {
            return s.pending.empty() && s.markers_placed.empty();
        })) {
        std::lock_guard hold(shared_->mutex);
        // Reports every stream, including those that completed, with their counts at this moment.
        for (DWORD i = 0; i < streams_; ++i)
            record.violation(
                format("Finalize: stream %u: %u items never taken, %u markers unanswered after 10 s", i,
                       static_cast<unsigned>(shared_->streams[i].pending.size()),
                       static_cast<unsigned>(shared_->streams[i].markers_placed.size())));
    }
    // Counts from before Stop, so only a new MEStreamSinkStopped counts: a stream at 0 must reach
    // 1.
    uint32_t stopped_before[media_sink_writer_streams];
    {
        std::lock_guard hold(record.mutex);
        for (DWORD i = 0; i < streams_; ++i)
            stopped_before[i] = record.stopped[i];
    }
    (void)clock_->Stop();
    // The predicate locks record.mutex while wait holds Shared::mutex, the same order pump uses.
    if (!shared_->wait(5000, [&] {
            std::lock_guard hold(record.mutex);
            for (DWORD i = 0; i < streams_; ++i)
                if (record.stopped[i] == stopped_before[i]) return false;
            return true;
        }))
        record.violation("Finalize: a stream raised no MEStreamSinkStopped within 5 s of the clock's stop");

    ComPtr<IMFFinalizableMediaSink> finalizable;
    HRESULT hr = S_OK;
    // A sink that is not finalizable skips this step, and Finalize returns S_OK.
    if (SUCCEEDED(sink_.As(&finalizable))) {
        auto* callback = new FinalizeCallback;
        hr = finalizable->BeginFinalize(callback, nullptr);
        if (SUCCEEDED(hr)) {
            // A timeout is recorded and turned into MF_E_INVALIDREQUEST, without calling
            // EndFinalize.
            if (!callback->wait(30000)) {
                record.violation("BeginFinalize: the callback was not invoked within 30 s");
                hr = MF_E_INVALIDREQUEST;
            } else {
                hr = finalizable->EndFinalize(callback->result());
                // Checked only at this moment, so an extra Invoke after this point goes unseen.
                if (callback->calls() != 1)
                    record.violation("BeginFinalize: the callback was invoked more than once");
            }
        }
        // Drops the creation reference; the sink may still hold its own.
        callback->Release();
    }
    std::lock_guard hold(record.mutex);
    record.finalized = true;
    // hr is S_OK when the sink is not finalizable, else the BeginFinalize or EndFinalize result or
    // the timeout's error.
    record.finalize_result = hr;
    return hr;
}

// The documented answer after Shutdown, for one call.
void expect_shutdown(MediaSinkWriterRecord& record, const char* call, HRESULT hr) {
    // Any answer other than MF_E_SHUTDOWN is recorded, with the call's name and the value it
    // returned.
    if (hr != MF_E_SHUTDOWN)
        record.violation(std::string(call) +
                         format(" after Shutdown answered 0x%08X", static_cast<unsigned>(hr)));
}

} // namespace

// The attributes are ignored; the options in effect when this is called are copied into the
// writer.
HRESULT create_media_sink_writer_double(IMFMediaSink* sink, IMFAttributes*, IMFSinkWriter** writer) {
    if (!sink || !writer) return E_POINTER;
    *writer = nullptr;
    auto shared = std::make_shared<Shared>();
    shared->record = std::make_shared<MediaSinkWriterRecord>();
    auto* made = new MediaSinkWriterDouble(sink, shared, media_sink_writer_options);
    // On a failed set-up the writer is released and media_sink_writer_last keeps its previous
    // record.
    if (const HRESULT hr = made->set_up(); FAILED(hr)) {
        made->Release();
        return hr;
    }
    media_sink_writer_last = shared->record;
    *writer = made;
    return S_OK;
}

void verify_after_shutdown(MediaSinkWriterRecord& record, DWORD settle_ms) {
    // Recorded but not fatal; the probing still runs.
    if (!record.writer_released) record.violation("verify_after_shutdown before the writer was released");
    IMFMediaSink* sink = record.sink.Get();
    // No sink is stored unless set_up reached that step.
    if (!sink) return;
    DWORD value = 0;
    ComPtr<IMFStreamSink> stream;
    ComPtr<IMFPresentationClock> clock;
    // A video type for the calls that take one; its contents do not matter, since each call must
    // answer MF_E_SHUTDOWN.
    ComPtr<IMFMediaType> type;
    (void)MFCreateMediaType(&type);
    (void)type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    (void)type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_H264);
    expect_shutdown(record, "GetCharacteristics", sink->GetCharacteristics(&value));
    expect_shutdown(record, "AddStreamSink", sink->AddStreamSink(7, type.Get(), &stream));
    expect_shutdown(record, "RemoveStreamSink", sink->RemoveStreamSink(0));
    expect_shutdown(record, "GetStreamSinkCount", sink->GetStreamSinkCount(&value));
    expect_shutdown(record, "GetStreamSinkByIndex", sink->GetStreamSinkByIndex(0, &stream));
    expect_shutdown(record, "GetStreamSinkById", sink->GetStreamSinkById(0, &stream));
    expect_shutdown(record, "SetPresentationClock", sink->SetPresentationClock(nullptr));
    expect_shutdown(record, "GetPresentationClock", sink->GetPresentationClock(&clock));
    expect_shutdown(record, "Shutdown", sink->Shutdown());
    ComPtr<IMFClockStateSink> clock_sink;
    // The clock-state methods are probed only when the sink exposes IMFClockStateSink.
    if (SUCCEEDED(sink->QueryInterface(IID_PPV_ARGS(&clock_sink)))) {
        expect_shutdown(record, "OnClockStart", clock_sink->OnClockStart(0, 0));
        expect_shutdown(record, "OnClockStop", clock_sink->OnClockStop(0));
        expect_shutdown(record, "OnClockPause", clock_sink->OnClockPause(0));
        expect_shutdown(record, "OnClockRestart", clock_sink->OnClockRestart(0));
    }
    ComPtr<IMFFinalizableMediaSink> finalizable;
    if (SUCCEEDED(sink->QueryInterface(IID_PPV_ARGS(&finalizable))))
        expect_shutdown(record, "BeginFinalize", finalizable->BeginFinalize(nullptr, nullptr));
    ComPtr<IMFSample> sample;
    (void)MFCreateSample(&sample);
    // Uses the stream sinks and handlers kept at set-up, since the sink can no longer hand them
    // out.
    for (DWORD i = 0; i < record.streams; ++i) {
        IMFStreamSink* s = record.stream_sinks[i].Get();
        IMFMediaTypeHandler* h = record.handlers[i].Get();
        ComPtr<IMFMediaSink> owner;
        ComPtr<IMFMediaTypeHandler> handler;
        ComPtr<IMFMediaEvent> event;
        ComPtr<IMFMediaType> current;
        GUID major = GUID_NULL;
        expect_shutdown(record, "IMFStreamSink::GetMediaSink", s->GetMediaSink(&owner));
        expect_shutdown(record, "IMFStreamSink::GetIdentifier", s->GetIdentifier(&value));
        expect_shutdown(record, "IMFStreamSink::GetMediaTypeHandler", s->GetMediaTypeHandler(&handler));
        expect_shutdown(record, "IMFStreamSink::ProcessSample", s->ProcessSample(sample.Get()));
        expect_shutdown(record, "IMFStreamSink::PlaceMarker",
                        s->PlaceMarker(MFSTREAMSINK_MARKER_DEFAULT, nullptr, nullptr));
        expect_shutdown(record, "IMFStreamSink::Flush", s->Flush());
        expect_shutdown(record, "IMFMediaEventGenerator::GetEvent (no wait)",
                        s->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event));
        expect_shutdown(record, "IsMediaTypeSupported", h->IsMediaTypeSupported(type.Get(), nullptr));
        expect_shutdown(record, "GetMediaTypeCount", h->GetMediaTypeCount(&value));
        expect_shutdown(record, "GetMediaTypeByIndex", h->GetMediaTypeByIndex(0, &current));
        expect_shutdown(record, "SetCurrentMediaType", h->SetCurrentMediaType(type.Get()));
        expect_shutdown(record, "GetCurrentMediaType", h->GetCurrentMediaType(&current));
        expect_shutdown(record, "GetMajorType", h->GetMajorType(&major));
    }
    {
        std::lock_guard hold(record.mutex);
        // Set under the record's lock so on_event, reading it under the same lock, records any
        // event handled from here on.
        record.shut_down_seen = true;
    }
    // Events from callbacks still armed would come in during this wait and be recorded as breaks.
    Sleep(settle_ms); // a late event would show now
}
