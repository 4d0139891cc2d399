// The sink-writer double must catch a sink (or an owner) that breaks the media-sink contract: our real
// sink behind a wrapper that breaks one rule at a time, and an owner that shuts the sink down too early.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <atomic>
#include <string>
#include <vector>

#include "encode/media_sink_test_streams.h"
#include "encode/media_sink_writer_double.h"
#include "encode/mp4_media_sink.h"
#include "support/win_test_support.h"

namespace {

// `none` passes every call through unchanged; each other value breaks exactly one rule, and
// `record` pairs it with an expected violation.
enum class Fault { none, second_started, count_after_shutdown };

// Our sink with one fault: a second OnClockStart for each clock start (the sink then raises Started
// twice), or a stream count answered after Shutdown. Everything else goes straight to the real sink.
class FaultySink final : public IMFFinalizableMediaSink, public IMFClockStateSink {
  public:
    // The two As queries keep the real sink's finalizing and clock-state interfaces, so
    // BeginFinalize, EndFinalize and the clock callbacks forward to them directly; their results
    // are ignored.
    FaultySink(IMFMediaSink* real, Fault fault) : real_(real), fault_(fault) {
        (void)real_.As(&finalizable_);
        (void)real_.As(&clock_sink_);
    }
    // Every interface the wrapper implements is answered with the wrapper itself. IUnknown,
    // IMFMediaSink and IMFFinalizableMediaSink share one pointer, so the writer double and the
    // clock never reach the real sink's own interfaces.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFMediaSink) ||
            riid == __uuidof(IMFFinalizableMediaSink))
            *object = static_cast<IMFFinalizableMediaSink*>(this);
        else if (riid == __uuidof(IMFClockStateSink))
            *object = static_cast<IMFClockStateSink*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The count starts at 1 and is taken over by Attach in `record`, so the last Release deletes
    // the wrapper.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetCharacteristics(DWORD* c) override { return real_->GetCharacteristics(c); }
    HRESULT STDMETHODCALLTYPE AddStreamSink(DWORD id, IMFMediaType* t, IMFStreamSink** s) override {
        return real_->AddStreamSink(id, t, s);
    }
    HRESULT STDMETHODCALLTYPE RemoveStreamSink(DWORD id) override { return real_->RemoveStreamSink(id); }
    HRESULT STDMETHODCALLTYPE GetStreamSinkCount(DWORD* count) override {
        const HRESULT hr = real_->GetStreamSinkCount(count);
        // Only a real MF_E_SHUTDOWN is turned into success: S_OK with a count of 2. This is what
        // the case expecting "answered 0x00000000" looks for, S_OK printed in hex.
        if (hr == MF_E_SHUTDOWN && fault_ == Fault::count_after_shutdown) {
            *count = 2;
            return S_OK;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetStreamSinkByIndex(DWORD i, IMFStreamSink** s) override {
        return real_->GetStreamSinkByIndex(i, s);
    }
    HRESULT STDMETHODCALLTYPE GetStreamSinkById(DWORD id, IMFStreamSink** s) override {
        return real_->GetStreamSinkById(id, s);
    }
    // The clock calls this wrapper, which passes each call on (twice for a start, with the fault).
    HRESULT STDMETHODCALLTYPE SetPresentationClock(IMFPresentationClock* clock) override {
        DWORD characteristics = 0;
        // The wrapper registers itself with the clock, not the real sink, so every clock event
        // passes through the OnClockStart below, where the fault can double it. A
        // GetCharacteristics answer of MF_E_SHUTDOWN is the only shutdown test here.
        if (real_->GetCharacteristics(&characteristics) == MF_E_SHUTDOWN) return MF_E_SHUTDOWN;
        // Taking the wrapper off the old clock first keeps a change of clock from leaving it
        // registered with two clocks.
        if (clock_) (void)clock_->RemoveClockStateSink(this);
        clock_ = clock;
        if (clock_) (void)clock_->AddClockStateSink(this);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPresentationClock(IMFPresentationClock** clock) override {
        return real_->GetPresentationClock(clock);
    }
    // The wrapper leaves the clock before forwarding, so a shut-down sink gets no more clock calls
    // and the wrapper's own reference to the clock is dropped.
    HRESULT STDMETHODCALLTYPE Shutdown() override {
        if (clock_) (void)clock_->RemoveClockStateSink(this);
        clock_.Reset();
        return real_->Shutdown();
    }
    HRESULT STDMETHODCALLTYPE BeginFinalize(IMFAsyncCallback* callback, IUnknown* state) override {
        return finalizable_->BeginFinalize(callback, state);
    }
    HRESULT STDMETHODCALLTYPE EndFinalize(IMFAsyncResult* result) override {
        return finalizable_->EndFinalize(result);
    }
    HRESULT STDMETHODCALLTYPE OnClockStart(MFTIME time, LONGLONG offset) override {
        const HRESULT hr = clock_sink_->OnClockStart(time, offset);
        // The first call's result is the one returned, and the second call's result is dropped.
        // The real sink then raises MEStreamSinkStarted twice for one start.
        if (fault_ == Fault::second_started) (void)clock_sink_->OnClockStart(time, offset);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE OnClockStop(MFTIME time) override { return clock_sink_->OnClockStop(time); }
    HRESULT STDMETHODCALLTYPE OnClockPause(MFTIME time) override { return clock_sink_->OnClockPause(time); }
    HRESULT STDMETHODCALLTYPE OnClockRestart(MFTIME time) override {
        return clock_sink_->OnClockRestart(time);
    }
    HRESULT STDMETHODCALLTYPE OnClockSetRate(MFTIME time, float rate) override {
        return clock_sink_->OnClockSetRate(time, rate);
    }

  private:
    std::atomic<ULONG> refs_{1};
    ComPtr<IMFMediaSink> real_;
    ComPtr<IMFFinalizableMediaSink> finalizable_;
    ComPtr<IMFClockStateSink> clock_sink_;
    ComPtr<IMFPresentationClock> clock_;
    Fault fault_;
};

class MediaSinkWriterContract : public ::testing::Test {
  protected:
    // COM and Media Foundation are started once for the whole suite; their results are not
    // checked.
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        (void)MFStartup(MF_VERSION, MFSTARTUP_LITE);
    }
    void SetUp() override {
        units = h264_access_units(read_test_data(L"sink_video.h264"));
        ASSERT_EQ(units.size(), 30u);
        // The options are reset so settings from an earlier test do not reach the double made in
        // `record`.
        media_sink_writer_options = {};
    }
    // A short recording through a sink with `fault`; shut down early (before the writer is released)
    // when asked. Returns the record's violations.
    std::string record(Fault fault, bool shut_down_early) {
        // The counter gives each recording a path of its own (out1.mp4, out2.mp4, …), since every
        // case writes a new file.
        const std::wstring path = dir.file(L"out" + std::to_wstring(++files) + L".mp4");
        ComPtr<IMFMediaSink> real;
        EXPECT_EQ(mp4_media_sink_create(path.c_str(), h264_type().Get(), nullptr, &real), S_OK);
        if (!real) return "no sink";
        ComPtr<IMFMediaSink> sink;
        // Attach adopts the wrapper's initial reference without adding one.
        sink.Attach(new FaultySink(real.Get(), fault));
        ComPtr<IMFSinkWriter> writer;
        EXPECT_EQ(create_media_sink_writer_double(sink.Get(), nullptr, &writer), S_OK);
        if (!writer) return "no writer";
        EXPECT_EQ(writer->BeginWriting(), S_OK);
        // Frame n starts at n·333333 and lasts 333333. Frames 0, 10 and 20 are key frames.
        for (size_t n = 0; n < units.size(); ++n)
            EXPECT_EQ(writer->WriteSample(0, make_sample(units[n], n * 333333, 333333, n % 10 == 0).Get()),
                      S_OK);
        EXPECT_EQ(writer->Finalize(), S_OK);
        // Shutting down here, while `writer` still holds the sink, is the early shutdown the
        // fourth case expects the double to report.
        if (shut_down_early) (void)sink->Shutdown();
        writer.Reset();
        (void)sink->Shutdown();
        // The record checked is that of the double just released. The count_after_shutdown lie can
        // appear only from here on, once the real sink answers MF_E_SHUTDOWN.
        verify_after_shutdown(*media_sink_writer_last);
        return media_sink_writer_last->violations_text();
    }

    test_support::TempDir dir;
    int files = 0;
    std::vector<Bytes> units;
};

TEST_F(MediaSinkWriterContract, CatchesEachBrokenRule) {
    struct Case {
        Fault fault;
        bool shut_down_early;
        const char* want; // a part of the violation; empty: none
    };
    const Case cases[] = {
        {Fault::none, false, ""},
        {Fault::second_started, false, "a second MEStreamSinkStarted for one clock start"},
        {Fault::count_after_shutdown, false, "GetStreamSinkCount after Shutdown answered 0x00000000"},
        {Fault::none, true, "the sink was shut down before the sink writer was released"},
    };
    for (const Case& c : cases) {
        // The trace labels each failure with the case's expected text, which is empty for the
        // fault-free case.
        SCOPED_TRACE(c.want);
        const std::string violations = record(c.fault, c.shut_down_early);
        // An empty expectation demands no violations at all. Otherwise the expected text need only
        // appear somewhere in the report, and the full report is printed on failure.
        if (*c.want == '\0')
            EXPECT_EQ(violations, "");
        else
            EXPECT_NE(violations.find(c.want), std::string::npos) << violations;
    }
}

} // namespace
