#pragma once
// The replay's sink writer: encoder_platform's create_sink_writer_from_media_sink (where the program
// calls MFCreateSinkWriterFromMediaSink with its own MP4 media sink). It makes the sink-writer double of
// tests/encode (media_sink_writer_double.h), which drives the program's media sink as the platform's
// sink writer does, with the replay's lossless stand-in encoders in its encoder seam
// (replay_stand_in_encoders.h), and hands the program a thin wrapper of it that counts what the
// program writes. The file, its fragments, its finishing, rename, hash and manifest are the
// program's own.
#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <atomic>
#include <cstdint>
#include <string>

// What the program gave the sink writer so far, for the summary and the crash note (the encoder worker
// counts; read after it ended, or at a crash).
struct ReplayWriteCounts {
    std::atomic<uint64_t> video_samples{0}, ticks{0}, audio_samples{0};
};
extern ReplayWriteCounts replay_write_counts;

// For encoder_platform.create_sink_writer_from_media_sink. A failure of the double or of the
// encoders' set-up is printed with its HRESULT.
HRESULT replay_create_sink_writer(IMFMediaSink* sink, IMFAttributes* attributes, IMFSinkWriter** writer);

// The last writer's contract breaks as the double recorded them (empty when none) and whether its
// Finalize ran; read after the recording ended.
struct ReplayWriterReport {
    bool made;
    bool finalized;
    HRESULT finalize_result;
    std::string violations;
};
ReplayWriterReport replay_writer_report();
