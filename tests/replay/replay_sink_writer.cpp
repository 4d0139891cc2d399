#include "replay/replay_sink_writer.h"

#include <mferror.h>
#include <wrl/client.h>

#include <cstdio>
#include <string>
#include <utility>

#include "encode/media_sink_writer_double.h"
#include "replay/replay_stand_in_encoders.h"
#include "support/counted.h"

using Microsoft::WRL::ComPtr;

// One set of counters for every writer made in the process; nothing in this file resets them, so
// counts from several writers add up.
ReplayWriteCounts replay_write_counts;

namespace {

// The double behind a counter: every call goes through unchanged; a write or tick that succeeded is
// counted. Its own reference count; the double is released with it.
class CountingSinkWriter final : public Counted<IMFSinkWriter> {
  public:
    // Takes over the caller's reference to the double; the ComPtr member releases it when the
    // wrapper is destroyed.
    explicit CountingSinkWriter(ComPtr<IMFSinkWriter> inner) : inner_(std::move(inner)) {}

    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType* type, DWORD* index) override {
        return inner_->AddStream(type, index);
    }
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD index, IMFMediaType* type,
                                                IMFAttributes* params) override {
        return inner_->SetInputMediaType(index, type, params);
    }
    HRESULT STDMETHODCALLTYPE BeginWriting() override { return inner_->BeginWriting(); }
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD index, IMFSample* sample) override {
        const HRESULT hr = inner_->WriteSample(index, sample);
        // A failed write is not counted; stream index 0 counts as video and any other index counts
        // as audio.
        if (SUCCEEDED(hr))
            ++(index == 0 ? replay_write_counts.video_samples : replay_write_counts.audio_samples);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD index, LONGLONG timestamp) override {
        const HRESULT hr = inner_->SendStreamTick(index, timestamp);
        // Only ticks on stream 0 are counted; ticks on other streams pass through uncounted.
        if (SUCCEEDED(hr) && index == 0) ++replay_write_counts.ticks;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD index, void* context) override {
        return inner_->PlaceMarker(index, context);
    }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD index) override {
        return inner_->NotifyEndOfSegment(index);
    }
    HRESULT STDMETHODCALLTYPE Flush(DWORD index) override { return inner_->Flush(index); }
    HRESULT STDMETHODCALLTYPE Finalize() override { return inner_->Finalize(); }
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD index, REFGUID service, REFIID riid,
                                                  void** object) override {
        return inner_->GetServiceForStream(index, service, riid, object);
    }
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD index, MF_SINK_WRITER_STATISTICS* stats) override {
        return inner_->GetStatistics(index, stats);
    }

  private:
    ~CountingSinkWriter() = default;
    ComPtr<IMFSinkWriter> inner_;
};

} // namespace

HRESULT replay_create_sink_writer(IMFMediaSink* sink, IMFAttributes* attributes, IMFSinkWriter** writer) {
    *writer = nullptr;
    // The reset comes first so that encoders or completed types from an earlier writer don't carry
    // over; the options are filled before the double is created over the same sink.
    media_sink_writer_options = MediaSinkWriterOptions{};
    HRESULT hr = replay_stand_in_encoders(sink, media_sink_writer_options);
    if (FAILED(hr)) {
        fprintf(stderr, "replay: the stand-in encoders cannot serve the program's streams (0x%08lX)\n",
                static_cast<unsigned long>(hr));
        return hr;
    }
    ComPtr<IMFSinkWriter> inner;
    hr = create_media_sink_writer_double(sink, attributes, &inner);
    if (FAILED(hr)) {
        fprintf(stderr, "replay: the sink-writer double failed (0x%08lX)\n", static_cast<unsigned long>(hr));
        return hr;
    }
    *writer = new CountingSinkWriter(std::move(inner));
    return S_OK;
}

ReplayWriterReport replay_writer_report() {
    ReplayWriterReport report{};
    // Copying the shared pointer keeps the record alive while it is read, even if the global is
    // replaced meanwhile.
    const std::shared_ptr<MediaSinkWriterRecord> record = media_sink_writer_last;
    // With no record, made stays false and the other fields stay zero or empty.
    if (!record) return report;
    std::lock_guard<std::mutex> lock(record->mutex);
    report.made = true;
    report.finalized = record->finalized;
    report.finalize_result = record->finalize_result;
    for (const std::string& v : record->violations)
        report.violations += (report.violations.empty() ? "" : "; ") + v;
    return report;
}
