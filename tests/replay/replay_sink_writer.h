#pragma once
// The sink writer of the replay: stands where the MP4 sink writer stands (encoder_platform's
// create_sink_writer) and keeps everything it is given in a dump folder, from which the replay
// script builds the MP4 afterwards. The file the program asked for gets placeholder contents, so the
// stop's rename, hash and manifest act on a real file.
//
// Dump folder (all text files are one record per line, numbers in decimal):
//   streams.txt  "video WIDTH HEIGHT FORMAT FPS_NUM FPS_DEN MATRIX PRIMARIES TRANSFER" (FORMAT nv12 or
//                p010; the last three the output type's MF_MT_YUV_MATRIX, MF_MT_VIDEO_PRIMARIES and
//                MF_MT_TRANSFER_FUNCTION values; limited range always) and, with audio,
//                "audio RATE CHANNELS BITS"
//   video.yuv    every video sample's planes in order: the luma plane, then the interleaved Cb,Cr
//                plane, rows packed; bytes per value 1 (nv12) or 2 (p010, little-endian, value in
//                the top 10 bits)
//   video.txt    per video sample: "TIME DURATION DISCONTINUITY" (100 ns since the first frame; 0 or 1)
//   ticks.txt    per stream tick: "TIME" (100 ns)
//   audio.pcm    every audio sample's bytes in order (interleaved signed 16-bit little-endian PCM)
//   audio.txt    per audio sample: "TIME DURATION BYTES" (100 ns, 100 ns, bytes in audio.pcm)
//   end.txt      written by Finalize: "finalized VIDEO_SAMPLES TICKS AUDIO_SAMPLES"
#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class ReplaySinkWriter final : public IMFSinkWriter {
  public:
    explicit ReplaySinkWriter(std::wstring dump_folder);
    ~ReplaySinkWriter();
    ReplaySinkWriter(const ReplaySinkWriter&) = delete;
    ReplaySinkWriter& operator=(const ReplaySinkWriter&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;
    // IMFSinkWriter
    HRESULT STDMETHODCALLTYPE AddStream(IMFMediaType* type, DWORD* index) override;
    HRESULT STDMETHODCALLTYPE SetInputMediaType(DWORD index, IMFMediaType* type,
                                                IMFAttributes* params) override;
    HRESULT STDMETHODCALLTYPE BeginWriting() override;
    HRESULT STDMETHODCALLTYPE WriteSample(DWORD index, IMFSample* sample) override;
    HRESULT STDMETHODCALLTYPE SendStreamTick(DWORD index, LONGLONG timestamp) override;
    HRESULT STDMETHODCALLTYPE PlaceMarker(DWORD, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NotifyEndOfSegment(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Flush(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Finalize() override;
    HRESULT STDMETHODCALLTYPE GetServiceForStream(DWORD index, REFGUID service, REFIID riid,
                                                  void** object) override;
    HRESULT STDMETHODCALLTYPE GetStatistics(DWORD index, MF_SINK_WRITER_STATISTICS* stats) override;

    // Counts for the summary (written by the encoder worker; read after it ended).
    std::atomic<uint64_t> video_samples{0}, ticks{0}, audio_samples{0};

  private:
    bool open_files();
    HRESULT write_video(IMFSample* sample);
    HRESULT write_audio(IMFSample* sample);

    std::atomic<ULONG> refs_{1};
    std::wstring folder_;
    // Set up on the user-interface thread (AddStream, SetInputMediaType, BeginWriting); afterwards only
    // the encoder worker calls in.
    uint32_t width_ = 0, height_ = 0, fps_num_ = 0, fps_den_ = 0;
    bool p010_ = false;
    uint32_t matrix_ = 0, primaries_ = 0, transfer_ = 0;
    uint32_t audio_rate_ = 0, audio_channels_ = 0, audio_bits_ = 0;
    int32_t audio_stream_ = -1;
    uint32_t avg_bitrate_ = 0; // the video stream's bit/s, for the statistics
    LONGLONG last_video_end_ = 0;
    FILE *video_ = nullptr, *video_times_ = nullptr, *ticks_ = nullptr, *audio_ = nullptr,
         *audio_times_ = nullptr;
};

// encoder_platform.create_sink_writer for the replay: gives the file at `path` placeholder contents
// and answers the writer made by replay_sink_writer_use (one reference added per call).
HRESULT replay_create_sink_writer(const wchar_t* path, IMFAttributes* attributes, IMFSinkWriter** writer);
void replay_sink_writer_use(ReplaySinkWriter* writer);

// The placeholder the recording file holds instead of an MP4 (the manifest's hash is of these bytes).
inline constexpr char replay_placeholder[] =
    "vorlith replay: the pictures and sound are in the replay dump\n";
