#pragma once
// Compressed streams for the media-sink tests, as an encoder would hand them over: the small files of
// tests/data (made by make_media_sink_samples.sh) split into access units / frames, and samples and
// media types made from them.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/mp4_recover.h"
#include "encode/media_sink_writer_double.h"

using Microsoft::WRL::ComPtr;

// A file of tests/data (VORLITH_TEST_DATA); empty when it cannot be read.
Bytes read_test_data(const wchar_t* name);

// H.264 Annex B split into access units (a new one at each slice with first_mb_in_slice 0, or at a
// parameter set, SEI or delimiter after a slice). Each keeps its start codes.
std::vector<Bytes> h264_access_units(const Bytes& annexb);
// ADTS frames, each with its header.
std::vector<Bytes> adts_frames(const Bytes& adts);
// A FLAC file split into its header ("fLaC" and the metadata blocks) and its frames.
struct FlacParts {
    Bytes header;
    std::vector<Bytes> frames;
};
FlacParts flac_parts(const Bytes& flac);

// A stand-in encoder for the sink-writer double's seam: each input sample becomes the next of `units`
// (from the first again after the last; a clean point every `key_interval`, as the units were made)
// with the input's time and duration. The picture or sound of the input is not looked at.
MediaSinkEncoder unit_replay_encoder(std::vector<Bytes> units, size_t key_interval);

// A sample with one memory buffer holding `bytes`, its time and duration (100 ns) and, when
// `clean_point`, MFSampleExtension_CleanPoint.
ComPtr<IMFSample> make_sample(const Bytes& bytes, LONGLONG time, LONGLONG duration, bool clean_point);

// The types the encoder set-up gives the sink for what is written: H.264 at 64x48 and 30/1 with the
// given colour attributes (MF values), AAC 48 kHz stereo (payload type 0 raw or 1 ADTS), FLAC 48 kHz stereo.
ComPtr<IMFMediaType> h264_type(uint32_t width = 64, uint32_t height = 48);
ComPtr<IMFMediaType> aac_type(uint32_t payload_type);
ComPtr<IMFMediaType> flac_type();
// An uncompressed type (NV12 64x48, 16-bit PCM 48 kHz stereo): what the encoder set-up gives the sink
// writer as input.
ComPtr<IMFMediaType> nv12_type(uint32_t width = 64, uint32_t height = 48);
ComPtr<IMFMediaType> pcm_type();

// A file read back: our reader's verdict, and, read independently of it, each track of a standard
// file's "moov" with its handler type, the sample count of its "stsz" and its name (the "hdlr" name).
struct TrackCount {
    std::string handler; // "vide", "soun"
    uint32_t samples;
    std::string name;
};
struct ExaminedFile {
    bool read; // the file could be read
    uint64_t size;
    Mp4Examination exam;
    std::vector<TrackCount> tracks; // empty when no "moov" without "mvex" was found
};
ExaminedFile examine_file(const std::wstring& path);
