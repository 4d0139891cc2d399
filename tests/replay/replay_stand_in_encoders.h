#pragma once
// The replay's encoders, plugged into the sink-writer double's encoder seam (tests/encode/
// media_sink_writer_double.h), since Wine has none: each stream of the program's own media sink gets
// the lossless stand-in for its codec, and the completed output type such an encoder gives once its
// output type is set.
//   video: H.264 (the only video codec replayed): the NV12 picture the replay's GPU-stages double
//          converted into the sample's texture, coded as one IDR picture of I_PCM macroblocks
//          (replay_h264_pcm.h); the completed type carries the SPS and PPS in
//          MF_MT_MPEG_SEQUENCE_HEADER, and the first picture carries them too.
//   audio: FLAC: the 16-bit PCM in frames of 1152 verbatim samples (24 ms at 48 kHz; the last one,
//          drained at Finalize, shorter) (replay_flac_verbatim.h), each timed by its first PCM frame;
//          the completed type carries "fLaC" and the STREAMINFO block in MF_MT_USER_DATA.
// Every output sample is a clean point with the time (and, for video, the duration) of its input.
#include <windows.h>
#include <mfidl.h>

#include "encode/media_sink_writer_double.h"

// Fills `options` (encoders and completed types) for a double over `sink`, from the stream sinks'
// current types. MF_E_INVALIDMEDIATYPE when a stream's codec has no stand-in (anything but H.264 and
// FLAC).
HRESULT replay_stand_in_encoders(IMFMediaSink* sink, MediaSinkWriterOptions& options);

// The FLAC stand-in's block size.
inline constexpr uint32_t replay_flac_block_size = 1152;
