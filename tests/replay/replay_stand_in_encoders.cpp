#include "replay/replay_stand_in_encoders.h"

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>

#include <cstring>
#include <memory>
#include <vector>

#include "container/codec_config.h"
#include "replay/replay_flac_verbatim.h"
#include "replay/replay_gpu_stages.h"
#include "replay/replay_h264_pcm.h"

namespace {

// A sample holding `bytes`, a clean point at `time` for `duration`.
HRESULT make_output(const std::vector<uint8_t>& bytes, LONGLONG time, LONGLONG duration,
                    std::vector<ComPtr<IMFSample>>& out) {
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer);
    BYTE* data = nullptr;
    if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, nullptr);
    // A failed MFCreateMemoryBuffer leaves hr failed, so Lock is skipped and the error is returned
    // before any copy.
    if (FAILED(hr)) return hr;
    memcpy(data, bytes.data(), bytes.size());
    (void)buffer->Unlock();
    // Set after the copy: a new memory buffer reports no valid bytes until its current length is
    // set.
    hr = buffer->SetCurrentLength(static_cast<DWORD>(bytes.size()));
    ComPtr<IMFSample> sample;
    if (SUCCEEDED(hr)) hr = MFCreateSample(&sample);
    if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer.Get());
    if (SUCCEEDED(hr)) hr = sample->SetSampleTime(time);
    if (SUCCEEDED(hr)) hr = sample->SetSampleDuration(duration);
    if (SUCCEEDED(hr)) hr = sample->SetUINT32(MFSampleExtension_CleanPoint, 1);
    // Only a fully set-up sample is appended; on any failure `out` is left as it was.
    if (SUCCEEDED(hr)) out.push_back(sample);
    return hr;
}

// The completed output type: a copy of the stream's type with the codec data an encoder adds.
HRESULT completed_type(IMFMediaType* type, const GUID& key, const std::vector<uint8_t>& blob,
                       ComPtr<IMFMediaType>& completed) {
    HRESULT hr = MFCreateMediaType(&completed);
    // CopyAllItems keeps every attribute of the stream's type; SetBlob then adds the codec data
    // under `key`, overwriting any value already there.
    if (SUCCEEDED(hr)) hr = type->CopyAllItems(completed.Get());
    if (SUCCEEDED(hr)) hr = completed->SetBlob(key, blob.data(), static_cast<UINT32>(blob.size()));
    return hr;
}

struct VideoState {
    H264PcmFormat format;
    // Number of pictures coded so far; picture 0 is the one flagged to carry the parameter sets.
    uint32_t pictures = 0; // encoder thread only (the one calling WriteSample)
};

HRESULT encode_video(VideoState& state, IMFSample* input, std::vector<ComPtr<IMFSample>>& out) {
    if (!input) return S_OK; // nothing held: every picture leaves at once
    LONGLONG time = 0, duration = 0;
    HRESULT hr = input->GetSampleTime(&time); // an encoder needs the time (MF_E_NO_SAMPLE_TIMESTAMP)
    (void)input->GetSampleDuration(&duration);
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFDXGIBuffer> dxgi;
    ComPtr<ID3D11Texture2D> texture;
    // A missing duration is ignored and stays 0, but the first buffer must be a DXGI buffer over a
    // D3D11 texture.
    if (SUCCEEDED(hr)) hr = input->GetBufferByIndex(0, &buffer);
    if (SUCCEEDED(hr)) hr = buffer.As(&dxgi);
    if (SUCCEEDED(hr)) hr = dxgi->GetResource(IID_PPV_ARGS(&texture));
    if (FAILED(hr)) return hr;
    // The planes the GPU-stages double converted into this texture (it keeps them on the CPU side).
    const std::vector<uint8_t> planes = replay_converted_planes(texture.Get());
    const H264PcmFormat& f = state.format;
    // NV12 takes width × height luma bytes plus half that again for chroma; for 1920×1080 that is
    // 3110400 bytes, and any other size is refused.
    if (planes.size() != size_t{f.width} * f.height * 3 / 2) return MF_E_INVALIDMEDIATYPE;
    std::vector<uint8_t> access_unit;
    // The luma plane starts at offset 0 and the interleaved chroma plane at width × height
    // (2073600 for 1920×1080); both have a stride of width. The picture number is passed along,
    // and the first picture is flagged.
    h264_pcm_access_unit(f, {planes.data(), f.width, planes.data() + size_t{f.width} * f.height, f.width},
                         state.pictures, state.pictures == 0, access_unit);
    ++state.pictures;
    return make_output(access_unit, time, duration, out);
}

HRESULT encode_audio(FlacBlockStream& stream, IMFSample* input, std::vector<ComPtr<IMFSample>>& out) {
    std::vector<FlacEncodedBlock> blocks;
    if (!input) {
        // Null input is the drain, so the shorter last block leaves here.
        flac_stream_drain(stream, blocks);
    } else {
        LONGLONG time = 0;
        HRESULT hr = input->GetSampleTime(&time); // an encoder needs the time (MF_E_NO_SAMPLE_TIMESTAMP)
        ComPtr<IMFMediaBuffer> buffer;
        if (SUCCEEDED(hr)) hr = input->ConvertToContiguousBuffer(&buffer);
        BYTE* data = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, &length);
        if (FAILED(hr)) return hr;
        // Two bytes per 16-bit sample times the channel count; stereo gives 4, so a 3840-byte
        // buffer holds 960 frames.
        const uint32_t block_align = 2 * stream.format.channels;
        if (length % block_align != 0) { // PCM comes in whole frames of the input type
            (void)buffer->Unlock();
            return MF_E_INVALIDMEDIATYPE;
        }
        const uint32_t frames = length / block_align;
        std::vector<int16_t> pcm(size_t{frames} * stream.format.channels);
        memcpy(pcm.data(), data, pcm.size() * 2); // little-endian, as the host
        (void)buffer->Unlock();
        // Whatever blocks the push completes come back in `blocks`, each with its own time and
        // duration; a short push may complete none.
        flac_stream_push(stream, pcm.data(), frames, time, blocks);
    }
    for (const FlacEncodedBlock& block : blocks) {
        const HRESULT hr = make_output(block.frame, block.time, block.duration, out);
        // Stops at the first failure; samples already made stay in `out`.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT set_up_video(IMFMediaType* type, MediaSinkEncoder& encoder, ComPtr<IMFMediaType>& completed) {
    GUID subtype{};
    UINT32 width = 0, height = 0;
    HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (SUCCEEDED(hr)) hr = MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height);
    // A subtype or frame size that can't be read counts as an invalid type, and so does any
    // subtype other than H.264.
    if (FAILED(hr) || subtype != MFVideoFormat_H264) return MF_E_INVALIDMEDIATYPE;
    auto state = std::make_shared<VideoState>();
    state->format = {width, height, 8, false, 2, 2, 2};
    // The encoder's colour description, as the output type gives it.
    const ContainerColour colour =
        colour_from_media_foundation(MFGetAttributeUINT32(type, MF_MT_VIDEO_PRIMARIES, 0),
                                     MFGetAttributeUINT32(type, MF_MT_TRANSFER_FUNCTION, 0),
                                     MFGetAttributeUINT32(type, MF_MT_YUV_MATRIX, 0),
                                     MFGetAttributeUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE, 0));
    // Only a colour description found in the type replaces the defaults set above; otherwise they
    // stay.
    if (colour.present) {
        state->format.colour_present = true;
        state->format.primaries = static_cast<uint8_t>(colour.primaries);
        state->format.transfer = static_cast<uint8_t>(colour.transfer);
        state->format.matrix = static_cast<uint8_t>(colour.matrix);
    }
    // The check runs after the colour fields are set, so values taken from the type are checked
    // too.
    if (!h264_pcm_format_valid(state->format)) return MF_E_INVALIDMEDIATYPE;
    // The SPS and PPS built for this format go into the completed type under
    // MF_MT_MPEG_SEQUENCE_HEADER.
    hr = completed_type(type, MF_MT_MPEG_SEQUENCE_HEADER, h264_pcm_parameter_sets(state->format), completed);
    // The lambda holds the state by shared_ptr, so the state lives as long as any copy of the
    // encoder, and every copy shares one picture counter.
    encoder = [state](IMFSample* input, std::vector<ComPtr<IMFSample>>& out) {
        return encode_video(*state, input, out);
    };
    return hr;
}

HRESULT set_up_audio(IMFMediaType* type, MediaSinkEncoder& encoder, ComPtr<IMFMediaType>& completed) {
    GUID subtype{};
    HRESULT hr = type->GetGUID(MF_MT_SUBTYPE, &subtype);
    if (FAILED(hr) || subtype != MFAudioFormat_FLAC) return MF_E_INVALIDMEDIATYPE;
    auto stream = std::make_shared<FlacBlockStream>();
    // A missing rate or channel count reads as 0, and the validity check below then gets that 0.
    stream->format = {MFGetAttributeUINT32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0),
                      MFGetAttributeUINT32(type, MF_MT_AUDIO_NUM_CHANNELS, 0), replay_flac_block_size};
    if (!flac_verbatim_format_valid(stream->format)) return MF_E_INVALIDMEDIATYPE;
    // The user data is the "fLaC" marker immediately followed by the STREAMINFO block built for
    // this format.
    std::vector<uint8_t> header = {'f', 'L', 'a', 'C'};
    const std::vector<uint8_t> info = flac_verbatim_streaminfo(stream->format, 0);
    header.insert(header.end(), info.begin(), info.end());
    hr = completed_type(type, MF_MT_USER_DATA, header, completed);
    // As for video, the block stream is shared by the lambda's copies and lives as long as they
    // do.
    encoder = [stream](IMFSample* input, std::vector<ComPtr<IMFSample>>& out) {
        return encode_audio(*stream, input, out);
    };
    return hr;
}

} // namespace

HRESULT replay_stand_in_encoders(IMFMediaSink* sink, MediaSinkWriterOptions& options) {
    DWORD count = 0;
    HRESULT hr = sink->GetStreamSinkCount(&count);
    // Streams at or beyond media_sink_writer_streams get no encoder, and the loop ends at the
    // first failure.
    for (DWORD i = 0; SUCCEEDED(hr) && i < count && i < media_sink_writer_streams; ++i) {
        ComPtr<IMFStreamSink> stream;
        ComPtr<IMFMediaTypeHandler> handler;
        ComPtr<IMFMediaType> type;
        GUID major{};
        hr = sink->GetStreamSinkByIndex(i, &stream);
        if (SUCCEEDED(hr)) hr = stream->GetMediaTypeHandler(&handler);
        if (SUCCEEDED(hr)) hr = handler->GetCurrentMediaType(&type);
        if (SUCCEEDED(hr)) hr = type->GetGUID(MF_MT_MAJOR_TYPE, &major);
        // A stream whose type can't be read ends the loop with that error.
        if (FAILED(hr)) break;
        // Options are filled at the stream's own index, so options.encoders[i] matches stream sink
        // i.
        if (major == MFMediaType_Video)
            hr = set_up_video(type.Get(), options.encoders[i], options.completed_types[i]);
        else if (major == MFMediaType_Audio)
            hr = set_up_audio(type.Get(), options.encoders[i], options.completed_types[i]);
        else
            hr = MF_E_INVALIDMEDIATYPE;
    }
    // With no stream sinks this is GetStreamSinkCount's own result.
    return hr;
}
