#pragma once
// A sink writer over a media sink (what MFCreateSinkWriterFromMediaSink makes), for where the
// platform's cannot run: it drives the IMFMediaSink exactly as the documentation describes, and keeps a
// record of every way the sink broke that contract, which the tests assert empty.
//
// What it does, in order:
// - Creation: a fixed-stream sink's stream sinks become writer streams 0..n-1 in index order; AddStream
//   on a fixed sink is refused as AddStreamSink refuses it.
// - BeginWriting: a stream's completed output type (as an encoder completes its own once its output
//   type is set) goes to the stream sink's type handler; the sink gets a presentation clock (the
//   platform's when MFCreatePresentationClock works, else a minimal clock of its own), which is
//   started; every stream must then raise MEStreamSinkStarted once.
// - WriteSample: the stream's encoder (when set) turns the input into compressed samples; without one
//   samples pass through unchanged. A sample goes to ProcessSample only against an outstanding
//   MEStreamSinkRequestSample; the rest wait in order, with the markers between them.
// - SendStreamTick: a TICK marker with the time as VT_I8. NotifyEndOfSegment: an ENDOFSEGMENT marker.
// - Finalize: each encoder drained, an ENDOFSEGMENT marker per stream, every MEStreamSinkMarker awaited,
//   the clock stopped (MEStreamSinkStopped awaited), then BeginFinalize / EndFinalize.
// - Its release checks that the sink was not shut down yet: the owner releases the writer, then calls
//   IMFMediaSink::Shutdown (verify_after_shutdown checks what the sink answers then).
//
// Contract breaks recorded: a second MEStreamSinkStarted for one clock start, a request before
// Started, a marker answered out of order, twice, with another context value or before a sample placed
// ahead of it was processed, a missing Started / Stopped / marker, an event after Shutdown, a method
// after Shutdown answering anything but MF_E_SHUTDOWN, a shutdown before the writer was released.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

// An encoder stand-in for one stream: turns an input sample (uncompressed NV12/P010 video or 16-bit
// PCM) into zero or more compressed samples appended to `out`. Called with a null input once at
// Finalize, to drain what it holds. Runs on the thread that calls WriteSample / Finalize.
using MediaSinkEncoder = std::function<HRESULT(IMFSample* input, std::vector<ComPtr<IMFSample>>& out)>;

// The program's video stream and at most three audio tracks.
inline constexpr DWORD media_sink_writer_streams = 4;

// What the next writer made by create_media_sink_writer_double uses.
struct MediaSinkWriterOptions {
    MediaSinkEncoder encoders[media_sink_writer_streams];
    // Given to the stream sink's SetCurrentMediaType at BeginWriting when set.
    ComPtr<IMFMediaType> completed_types[media_sink_writer_streams];
    bool own_clock = false; // use the minimal clock even where the platform's works
};
extern MediaSinkWriterOptions media_sink_writer_options;

// Shared by the writer and its event callbacks; outlives both (the test keeps it).
struct MediaSinkWriterRecord {
    std::mutex mutex;
    std::vector<std::string> violations;
    bool platform_clock = false; // MFCreatePresentationClock worked
    DWORD streams = 0;
    uint32_t started[media_sink_writer_streams]{}, stopped[media_sink_writer_streams]{};
    uint32_t requests[media_sink_writer_streams]{};     // MEStreamSinkRequestSample received
    uint32_t markers[media_sink_writer_streams]{};      // MEStreamSinkMarker received
    uint64_t samples_sent[media_sink_writer_streams]{}; // ProcessSample calls that returned
    uint64_t ticks_sent[media_sink_writer_streams]{};
    HRESULT process_result = S_OK; // the first failed ProcessSample
    HRESULT finalize_result = S_OK;
    bool finalized = false;
    bool writer_released = false;
    bool shut_down_seen = false; // verify_after_shutdown ran: any later event is a violation
    // Kept to ask the sink after its shutdown.
    ComPtr<IMFMediaSink> sink;
    ComPtr<IMFStreamSink> stream_sinks[media_sink_writer_streams];
    ComPtr<IMFMediaTypeHandler> handlers[media_sink_writer_streams];

    void violation(const std::string& text);
    std::string violations_text();
};
// The record of the last writer made.
extern std::shared_ptr<MediaSinkWriterRecord> media_sink_writer_last;

// For encoder_platform.create_sink_writer_from_media_sink (MFCreateSinkWriterFromMediaSink).
HRESULT create_media_sink_writer_double(IMFMediaSink* sink, IMFAttributes* attributes,
                                        IMFSinkWriter** writer);

// After the owner shut the sink down: every method of the sink, its streams and their type handlers
// must answer MF_E_SHUTDOWN, and no event may come any more (waits `settle_ms` for a late one).
// Records what broke the contract.
void verify_after_shutdown(MediaSinkWriterRecord& record, DWORD settle_ms = 100);
