#pragma once
// Test doubles for what Wine lacks around the encoder: a sink writer that records everything it is
// given (and can fail or block on command), and CPU stand-ins for the GPU stages that write the
// converted planes into the output textures.
#include <windows.h>
#include <d3d11.h>
#include <mmreg.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <wrl/client.h>

#include "encode/encoder_property_double.h"

#include <atomic>
#include <mutex>
#include <vector>

using Microsoft::WRL::ComPtr;

// 48 kHz float stereo, as the audio thread delivers it.
inline WAVEFORMATEX float_stereo() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    f.nChannels = 2;
    f.nSamplesPerSec = 48000;
    f.wBitsPerSample = 32;
    f.nBlockAlign = 8;
    f.nAvgBytesPerSec = 384000;
    return f;
}

struct WrittenSample {
    DWORD stream;
    LONGLONG time, duration;
    bool discontinuity;
    DWORD bytes;                // audio: current length of the buffer
    uint8_t luma = 0;           // video: the first luma byte of the output texture
    std::vector<int16_t> pcm{}; // a memory buffer's content, as 16-bit values
};

struct StreamTick {
    DWORD stream;
    LONGLONG time;
};

class SinkWriterDouble final : public IMFSinkWriter {
  public:
    SinkWriterDouble();
    ~SinkWriterDouble();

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

    // What it was given (read by the test after the worker ended, or under lock()).
    std::mutex mutex;
    std::vector<ComPtr<IMFMediaType>> output_types, input_types;
    std::vector<ComPtr<IMFAttributes>> encoding_parameters; // per stream; null when none were given
    std::vector<WrittenSample> samples;
    std::vector<StreamTick> ticks;
    // The video encoder's properties: configured from SetInputMediaType's encoding parameters before
    // its types are set; ICodecAPI (GetServiceForStream) reaches it afterwards.
    EncoderPropertyDouble encoder;
    bool began = false;
    int finalize_calls = 0;
    int statistics_calls = 0;

    // Commands.
    HRESULT write_result = S_OK; // WriteSample answers this (after recording the sample)
    // AddStream refuses a stream beyond this many, as a sink with a fixed set of streams refuses one
    // more (MF_E_STREAMSINKS_FIXED).
    size_t max_streams = SIZE_MAX;
    // The next `failing_writes` WriteSample calls on stream `failing_stream` answer `failing_result`
    // (after recording the sample) and keep no reference.
    std::atomic<int> failing_writes{0};
    DWORD failing_stream = 0;
    HRESULT failing_result = E_FAIL;
    bool hold_samples = false;            // keep every written sample until release_held()
    std::atomic<bool> block_write{false}; // WriteSample waits for unblock() (at most 10 s)
    std::atomic<bool> block_finalize{false};
    std::atomic<int> writes_entered{0};
    void unblock() { SetEvent(unblock_event_); }
    // Forgets what it was given and blocks again, for a second encoder in the same test.
    void reset_records();
    // As a writer made over a media sink with fixed streams (MFCreateSinkWriterFromMediaSink): the sink's
    // stream sinks become streams 0..n-1, their current types the output types, with no AddStream.
    HRESULT take_streams_of(IMFMediaSink* sink);
    void release_held();
    uint64_t bytes_per_sample = 1000; // GetStatistics: bytes processed per written sample

  private:
    std::atomic<ULONG> refs_{1};
    HANDLE unblock_event_;
    std::vector<ComPtr<IMFSample>> held_;
};

// The audio resampler as its contract allows it to behave: ProcessInput keeps a reference to the input
// sample and reads it only when the output is asked for, and like a filter with look-ahead it keeps
// the newest input until the next one arrives or a drain is commanded. It holds at most two inputs
// (MF_E_NOTACCEPTING beyond). It converts float samples to 16-bit ones at the same rate and channel
// count, one input per output sample, with the input's time and duration.
class ResamplerDouble final : public IMFTransform {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStreamCount(DWORD* in, DWORD* out) override {
        *in = *out = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetAttributes(IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DeleteInputStream(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetOutputAvailableType(DWORD, DWORD, IMFMediaType**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetInputType(DWORD, IMFMediaType*, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOutputType(DWORD, IMFMediaType*, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetInputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) override;
    HRESULT STDMETHODCALLTYPE ProcessInput(DWORD stream, IMFSample* sample, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers,
                                            DWORD* status) override;

  private:
    std::atomic<ULONG> refs_{1};
    std::vector<ComPtr<IMFSample>> held_; // worker thread only
    bool draining_ = false;
};

// For encoder_platform.create_resampler: a new ResamplerDouble, deleted with its last reference.
HRESULT create_resampler_double(IMFTransform** resampler);

// The GPU stand-ins for gpu_stage_override: staging and output textures are ordinary textures;
// color_stage_run reads the picture on the CPU and writes a Y plane and an interleaved UV plane into
// the output texture (R8, width x height * 3 / 2), with the limited-range BT.709 luma of each pixel.
extern const struct GpuStageFunctions cpu_gpu_stages;

// Reads the output texture's first byte (the luma of the top-left pixel).
uint8_t read_first_byte(ID3D11Texture2D* texture);
