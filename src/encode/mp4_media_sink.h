#pragma once
// Our MP4 writer as a Media Foundation media sink, handed to the sink writer with
// MFCreateSinkWriterFromMediaSink: the encoders, their set-up and the sink writer stay the platform's;
// only the file is ours. While recording the file is a crash-safe fragmented MP4; BeginFinalize turns
// it into a standard MP4 in place.
//
// The sink follows the documented media-sink contract: fixed streams made up front from the target
// types (video id 0, audio ids 1..; the sink writer's streams 0, 1.., set up with SetInputMediaType and no
// AddStream), rateless, IMFClockStateSink for the presentation clock (MEStreamSinkStarted, then a few
// MEStreamSinkRequestSample kept outstanding), markers answered in order with the samples, ticks as
// gaps, ENDOFSEGMENT as the end of a fragment, IMFFinalizableMediaSink, and Shutdown after which every
// method but IUnknown and the event generator's answers MF_E_SHUTDOWN. The sink writer never shuts
// the sink down: its owner releases the writer first, then calls IMFMediaSink::Shutdown.
//
// Threads: any. One lock per sink guards the streams, the writer and the file; it is never held while
// waiting for an event, nor while calling the presentation clock or a callback.
#include <windows.h>
#include <mfidl.h>

#include <cstdint>

#include "container/mp4_writer.h"

inline constexpr uint32_t mp4_sink_max_audio_streams = 3;

// One audio stream of the sink: the encoder's output type and the track's name in the file (UTF-8,
// static text; what players and editors show).
struct Mp4SinkAudioStream {
    IMFMediaType* type;
    const char* name;
};

// Creates the file at `path` (CREATE_NEW: never an existing file or a link; the caller checked the
// path) and the sink with a video stream of `video_type` (id 0, track "Video") and the audio streams
// `audio[0..audio_count)` (ids 1.., at most mp4_sink_max_audio_streams, tracks in this order). The
// four-argument form makes at most one audio stream, of `audio_type` when not null, named "Audio". The types are the encoders' output types (H.264, H.265 or AV1; AAC or FLAC); a completed
// type (with MF_MT_MPEG_SEQUENCE_HEADER or MF_MT_USER_DATA) may follow through the stream's media type
// handler. On failure nothing is left: no sink, and no file (a file the call created is deleted).
// The failed call is traced ("mp4sink.create_failed call=... hr=0x...").
HRESULT mp4_media_sink_create(const wchar_t* path, IMFMediaType* video_type, const Mp4SinkAudioStream* audio,
                              uint32_t audio_count, IMFMediaSink** sink);
HRESULT mp4_media_sink_create(const wchar_t* path, IMFMediaType* video_type, IMFMediaType* audio_type,
                              IMFMediaSink** sink);

// What a sink has done, for the tests, the self-test and the traces.
struct Mp4MediaSinkStats {
    bool clock_set; // SetPresentationClock was given a clock
    bool started;   // the clock was started
    bool finalized; // BeginFinalize ran mp4_writer_finish
    HRESULT finalize_result;
    bool shut_down;
    uint64_t dropped_before_config; // video samples that came before the codec configuration
    uint64_t dropped_malformed;     // samples not in their codec's format
    Mp4WriterStats writer;          // zero before the first sample
};
// False when `sink` is not one of ours.
bool mp4_media_sink_stats(IMFMediaSink* sink, Mp4MediaSinkStats& stats);
