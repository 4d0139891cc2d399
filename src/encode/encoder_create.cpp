// encoder_create: the sink writer, its streams, the GPU stages and the sample pools of one recording.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mferror.h>
#include <codecapi.h>
#include <wmcodecdsp.h>

#include <algorithm>
#include <cstdio>

#include "core/app.h"
#include "core/text_format.h"
#include "core/trace.h"
#include "encode/encoder.h"
#include "encode/encoder_internal.h"
#include "encode/encoder_property_store.h"
#include "encode/media_foundation.h"
#include "encode/mf_declarations.h"
#include "encode/mp4_media_sink.h"

Encoder encoder;

HRESULT enumerate_video_encoders(ID3D11Device* device, bool hardware, const GUID& input_subtype,
                                 const GUID& output_subtype, uint32_t& count,
                                 std::vector<std::wstring>* names) {
    count = 0;
    ComPtr<IMFAttributes> attributes;
    HRESULT hr = MFCreateAttributes(&attributes, 1);
    if (FAILED(hr)) return hr;
    UINT32 flags = MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_SORTANDFILTER;
    if (hardware) {
        ComPtr<IDXGIDevice> dxgi_device;
        ComPtr<IDXGIAdapter> adapter;
        DXGI_ADAPTER_DESC desc{};
        hr = device ? device->QueryInterface(IID_PPV_ARGS(&dxgi_device)) : E_POINTER;
        if (SUCCEEDED(hr)) hr = dxgi_device->GetAdapter(&adapter);
        if (SUCCEEDED(hr)) hr = adapter->GetDesc(&desc);
        if (SUCCEEDED(hr))
            hr = attributes->SetBlob(vorlith_MFT_ENUM_ADAPTER_LUID,
                                     reinterpret_cast<const UINT8*>(&desc.AdapterLuid),
                                     sizeof desc.AdapterLuid);
        if (FAILED(hr)) return hr;
        flags = MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE | MFT_ENUM_FLAG_SORTANDFILTER;
    }
    const MFT_REGISTER_TYPE_INFO input{MFMediaType_Video, input_subtype};
    const MFT_REGISTER_TYPE_INFO output{MFMediaType_Video, output_subtype};
    IMFActivate** activates = nullptr;
    UINT32 found = 0;
    hr = MFTEnum2(MFT_CATEGORY_VIDEO_ENCODER, flags, &input, &output, attributes.Get(), &activates, &found);
    for (UINT32 i = 0; i < found; ++i) {
        if (!activates[i]) continue;
        if (names) {
            wchar_t* name = nullptr;
            UINT32 length = 0;
            if (SUCCEEDED(activates[i]->GetAllocatedString(MFT_FRIENDLY_NAME_Attribute, &name, &length)) &&
                name) {
                names->emplace_back(name, length);
                CoTaskMemFree(name);
            } else {
                names->emplace_back(L"(no name)");
            }
        }
        activates[i]->Release();
    }
    CoTaskMemFree(activates);
    if (SUCCEEDED(hr)) count = found;
    return hr;
}

namespace {

HRESULT find_video_encoder_mf(ID3D11Device* device, bool hardware, const GUID& input_subtype,
                              const GUID& output_subtype, bool* found) {
    // None is used: the sink writer picks its own encoder. The check only tells whether one exists.
    uint32_t count = 0;
    const HRESULT hr =
        enumerate_video_encoders(device, hardware, input_subtype, output_subtype, count, nullptr);
    *found = SUCCEEDED(hr) && count > 0;
    return hr;
}

HRESULT create_sink_writer_mf(const wchar_t* path, IMFAttributes* attributes, IMFSinkWriter** writer) {
    return MFCreateSinkWriterFromURL(path, nullptr, attributes, writer);
}

HRESULT create_sink_writer_from_media_sink_mf(IMFMediaSink* sink, IMFAttributes* attributes,
                                              IMFSinkWriter** writer) {
    return MFCreateSinkWriterFromMediaSink(sink, attributes, writer);
}

HRESULT create_resampler_mf(IMFTransform** resampler) {
    return CoCreateInstance(CLSID_CResamplerMediaObject, nullptr, CLSCTX_INPROC_SERVER,
                            IID_PPV_ARGS(resampler));
}

HRESULT device_removed_reason_d3d(ID3D11Device* device) {
    return device->GetDeviceRemovedReason();
}

const GUID& output_subtype_of(VideoOutputFormat f) {
    switch (f) {
    case VideoOutputFormat::hevc: return MFVideoFormat_HEVC;
    case VideoOutputFormat::av1: return MFVideoFormat_AV1;
    default: return MFVideoFormat_H264;
    }
}

void notice(const wchar_t* text) {
    show_notice(text, app_caption, MB_ICONERROR);
}

// Our media sink and its file, given up: the writer (which never shuts the sink down) is released first,
// then the sink is shut down and the file it created deleted.
void discard_media_sink(Encoder& e, const wchar_t* path) {
    e.writer.Reset();
    if (!e.media_sink) return;
    (void)e.media_sink->Shutdown();
    e.media_sink.Reset();
    DeleteFileW(path);
}

// Releases everything encoder_create made so far and deletes the file; the failure path of every step.
void abandon_create(Encoder& e, const wchar_t* path) {
    release_unwritten_samples(e);
    release_gpu_stages(e);
    const bool had_writer = e.writer != nullptr || e.media_sink != nullptr;
    discard_media_sink(e, path);
    e.writer.Reset();
    for (ComPtr<IMFTransform>& resampler : e.audio_resamplers)
        resampler.Reset();
    e.multithread.Reset();
    e.context.Reset();
    e.device.Reset();
    if (had_writer) DeleteFileW(path);
}

HRESULT set_video_output_type(IMFMediaType* type, const StreamChoice& choice, const ColourDescription& colour,
                              const Encoder& e, uint32_t bitrate_kbps) {
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, output_subtype_of(choice.output));
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_MPEG2_PROFILE, choice.profile);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_CHROMA_SITING, MFVideoChromaSubsampling_MPEG2);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_VIDEO_PRIMARIES, colour.primaries);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_YUV_MATRIX, colour.yuv_matrix);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_TRANSFER_FUNCTION, colour.transfer_function);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type, MF_MT_FRAME_RATE, e.framerate_num, e.framerate_den);
    if (SUCCEEDED(hr)) hr = MFSetAttributeSize(type, MF_MT_FRAME_SIZE, e.output_width, e.output_height);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AVG_BITRATE, bitrate_kbps * 1000);
    return hr;
}

HRESULT set_video_input_type(IMFMediaType* type, const StreamChoice& choice, const Encoder& e) {
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr))
        hr = type->SetGUID(MF_MT_SUBTYPE, choice.p010 ? MFVideoFormat_P010 : MFVideoFormat_NV12);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive);
    if (SUCCEEDED(hr)) hr = MFSetAttributeRatio(type, MF_MT_FRAME_RATE, e.framerate_num, e.framerate_den);
    if (SUCCEEDED(hr)) hr = MFSetAttributeSize(type, MF_MT_FRAME_SIZE, e.output_width, e.output_height);
    return hr;
}

// The video encoder's static properties, each in the type Microsoft documents for it, as the sink
// writer's encoder configuration: it gives them to the encoder before setting the encoder's types, the
// only time the H.264 encoder takes rate control, GOP, latency and B-frames. Null (traced) when the
// store cannot be made; the encoder then keeps its defaults.
ComPtr<IMFAttributes> encoding_parameters(const Encoder& e, uint32_t bitrate_kbps) {
    const EncoderProperty properties[] = {
        encoder_property_ui4(CODECAPI_AVEncCommonRateControlMode,
                             eAVEncCommonRateControlMode_UnconstrainedVBR),
        encoder_property_ui4(CODECAPI_AVEncCommonMeanBitRate, bitrate_kbps * 1000),
        encoder_property_ui4(CODECAPI_AVEncMPVGOPSize, gop_size(e.framerate_num, e.framerate_den)),
        encoder_property_bool(CODECAPI_AVLowLatencyMode, false),
        encoder_property_ui4(CODECAPI_AVEncMPVDefaultBPictureCount, 2)};
    ComPtr<IPropertyStore> store;
    ComPtr<IMFAttributes> parameters;
    const wchar_t* call = L"create_encoder_property_store";
    HRESULT hr = create_encoder_property_store(properties, &store);
    if (SUCCEEDED(hr)) {
        call = L"MFCreateAttributes";
        hr = MFCreateAttributes(&parameters, 1);
    }
    if (SUCCEEDED(hr)) {
        call = L"SetUnknown(MF_SINK_WRITER_ENCODER_CONFIG)";
        hr = parameters->SetUnknown(MF_SINK_WRITER_ENCODER_CONFIG, store.Get());
    }
    if (FAILED(hr)) {
        trace_eventf(L"encoder.parameters_failed call=%ls hr=0x%08X", call, static_cast<unsigned>(hr));
        return nullptr;
    }
    return parameters;
}

// One audio track's resampler, from the captured format to the encoders' 16-bit PCM. False (traced)
// when it cannot be created.
bool create_audio_resampler(const WAVEFORMATEX* format, const Settings& s, ComPtr<IMFTransform>& resampler) {
    const HRESULT created = encoder_platform.create_resampler(&resampler);
    if (FAILED(created) || !resampler) {
        resampler.Reset();
        trace_eventf(L"encoder.resampler_failed call=CoCreateInstance hr=0x%08X",
                     static_cast<unsigned>(created));
        return false;
    }
    ComPtr<IMFMediaType> in_type, out_type;
    if (SUCCEEDED(MFCreateMediaType(&in_type)) &&
        SUCCEEDED(MFInitMediaTypeFromWaveFormatEx(in_type.Get(), format, 18 + format->cbSize)))
        (void)resampler->SetInputType(0, in_type.Get(),
                                      0); // results not checked: a mismatch shows in the file
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = static_cast<WORD>(s.AudioChannels);
    pcm.nSamplesPerSec = s.AudioSamplerate;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(s.AudioChannels * 2);
    pcm.nAvgBytesPerSec = s.AudioSamplerate * s.AudioChannels * 2;
    if (SUCCEEDED(MFCreateMediaType(&out_type)) &&
        SUCCEEDED(MFInitMediaTypeFromWaveFormatEx(out_type.Get(), &pcm, sizeof pcm)))
        (void)resampler->SetOutputType(0, out_type.Get(), 0);
    (void)resampler->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    return true;
}

// A resampler for each audio track and the output type every audio stream shares (the recording's
// audio settings). Returns the message for a failure, or null.
const wchar_t* set_up_audio(Encoder& e, const WAVEFORMATEX* format, const Settings& s,
                            ComPtr<IMFMediaType>& audio_out) {
    // A resampler that cannot be created would leave the worker without one: treat it as a
    // configuration failure of the audio input.
    for (uint32_t k = 0; k < e.audio_tracks.count; ++k)
        if (!create_audio_resampler(format, s, e.audio_resamplers[k]))
            return L"Cannot configure audio encoder input!";

    HRESULT hr = MFCreateMediaType(&audio_out);
    if (SUCCEEDED(hr)) hr = audio_out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr))
        hr = audio_out->SetGUID(MF_MT_SUBTYPE,
                                s.AudioCodec == audio_flac ? MFAudioFormat_FLAC : MFAudioFormat_AAC);
    if (SUCCEEDED(hr)) hr = audio_out->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr)) hr = audio_out->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, s.AudioSamplerate);
    if (SUCCEEDED(hr)) hr = audio_out->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, s.AudioChannels);
    if (SUCCEEDED(hr) && s.AudioCodec == audio_aac)
        hr = audio_out->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, aac_bytes_per_second(s.AudioBitrate));
    if (FAILED(hr)) {
        audio_out.Reset();
        return L"Cannot configure audio encoder output!";
    }
    return nullptr;
}

HRESULT set_audio_input_type(IMFMediaType* type, const Settings& s) {
    HRESULT hr = type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, s.AudioSamplerate);
    if (SUCCEEDED(hr)) hr = type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, s.AudioChannels);
    return hr;
}

// The sink writer's attributes: hardware transforms on the device's manager when asked, no throttling,
// and for the platform's sink the file type. Null when they cannot be made (`hr` says why).
ComPtr<IMFAttributes> writer_attributes(ID3D11Device* device, const Settings& s, const GUID* container,
                                        HRESULT& hr) {
    ComPtr<IMFAttributes> attributes;
    hr = MFCreateAttributes(&attributes, 4);
    if (SUCCEEDED(hr) && s.HardwareEncoder != 0) {
        hr = attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 1);
        UINT reset_token = 0;
        ComPtr<IMFDXGIDeviceManager> manager;
        if (SUCCEEDED(hr)) hr = MFCreateDXGIDeviceManager(&reset_token, &manager);
        if (SUCCEEDED(hr)) hr = manager->ResetDevice(device, reset_token);
        if (SUCCEEDED(hr)) hr = attributes->SetUnknown(MF_SINK_WRITER_D3D_MANAGER, manager.Get());
    }
    if (SUCCEEDED(hr)) hr = attributes->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, 1);
    if (SUCCEEDED(hr) && container) hr = attributes->SetGUID(MF_TRANSCODE_CONTAINERTYPE, *container);
    return SUCCEEDED(hr) ? attributes : nullptr;
}

// A step of the writer's set-up that failed: the call, its HRESULT and the message the set-up shows.
struct WriterFailure {
    const wchar_t* call;
    HRESULT hr;
    const wchar_t* message;
};

// The streams on the open writer, the encoder's properties and BeginWriting. The platform's sink gets
// its streams with AddStream; our sink has them already, fixed when it was made (video 0, audio 1..).
// An audio track after the first that the platform's sink refuses is left out (traced): the file then
// has the tracks before it.
bool start_writer(Encoder& e, const StreamChoice& choice, const Settings& s, IMFMediaType* video_out,
                  IMFMediaType* audio_out, bool add_streams, WriterFailure& failed) {
    DWORD video_stream = 0;
    HRESULT hr = add_streams ? e.writer->AddStream(video_out, &video_stream) : S_OK;
    if (FAILED(hr)) {
        failed = {L"AddStream(video)", hr, L"Cannot configure video encoder!"};
        return false;
    }
    e.video_stream = static_cast<int32_t>(video_stream);
    ComPtr<IMFMediaType> video_in;
    hr = MFCreateMediaType(&video_in);
    if (SUCCEEDED(hr)) hr = set_video_input_type(video_in.Get(), choice, e);
    if (SUCCEEDED(hr))
        hr = e.writer->SetInputMediaType(video_stream, video_in.Get(),
                                         encoding_parameters(e, s.VideoBitrate).Get());
    if (FAILED(hr)) {
        failed = {L"SetInputMediaType(video)", hr, L"Cannot configure video encoder input!"};
        return false;
    }

    for (uint32_t k = 0; audio_out && k < e.audio_tracks.count; ++k) {
        DWORD audio_stream = 1 + k;
        ComPtr<IMFMediaType> target; // a type of its own for each stream the platform's sink adds
        hr = add_streams ? MFCreateMediaType(&target) : S_OK;
        if (SUCCEEDED(hr) && add_streams) hr = audio_out->CopyAllItems(target.Get());
        if (SUCCEEDED(hr) && add_streams) hr = e.writer->AddStream(target.Get(), &audio_stream);
        if (FAILED(hr) && k > 0) {
            trace_eventf(L"encoder.audio_track_left_out track=%hs call=AddStream hr=0x%08X",
                         audio_track_name(e.audio_tracks.kinds[k]), static_cast<unsigned>(hr));
            e.audio_tracks.count = k;
            break;
        }
        if (FAILED(hr)) {
            failed = {L"AddStream(audio)", hr, L"Cannot configure audio encoder output!"};
            return false;
        }
        e.audio_track_streams[k] = static_cast<int32_t>(audio_stream);
        if (k == 0) e.audio_stream = static_cast<int32_t>(audio_stream);
        ComPtr<IMFMediaType> audio_in;
        hr = MFCreateMediaType(&audio_in);
        if (SUCCEEDED(hr)) hr = set_audio_input_type(audio_in.Get(), s);
        if (SUCCEEDED(hr)) hr = e.writer->SetInputMediaType(audio_stream, audio_in.Get(), nullptr);
        if (FAILED(hr)) {
            failed = {L"SetInputMediaType(audio)", hr, L"Cannot configure audio encoder input!"};
            return false;
        }
    }

    hr = e.writer->BeginWriting();
    if (FAILED(hr)) {
        failed = {L"BeginWriting", hr, L"Cannot start writing to mp4 file!"};
        return false;
    }
    return true;
}

// FragmentedOutput on: the sink writer over our media sink. On failure nothing of it is left (the
// sink is shut down and its file deleted), the failed call is traced and kept, and the caller goes on
// with the platform's sink.
bool open_own_writer(Encoder& e, ID3D11Device* device, const wchar_t* path, const StreamChoice& choice,
                     const Settings& s, IMFMediaType* video_out, IMFMediaType* audio_out) {
    WriterFailure failed{L"", S_OK, nullptr};
    Mp4SinkAudioStream audio[max_audio_tracks]{};
    for (uint32_t k = 0; k < e.audio_tracks.count; ++k)
        audio[k] = {audio_out, audio_track_name(e.audio_tracks.kinds[k])};
    HRESULT hr = encoder_platform.create_media_sink(path, video_out, audio,
                                                    audio_out ? e.audio_tracks.count : 0, &e.media_sink);
    if (FAILED(hr) || !e.media_sink) {
        failed = {L"mp4_media_sink_create", FAILED(hr) ? hr : E_POINTER, nullptr};
    } else {
        const ComPtr<IMFAttributes> attributes = writer_attributes(device, s, nullptr, hr);
        if (!attributes) {
            failed = {L"MFCreateAttributes", hr, nullptr};
        } else {
            hr = encoder_platform.create_sink_writer_from_media_sink(e.media_sink.Get(), attributes.Get(),
                                                                     &e.writer);
            if (FAILED(hr) || !e.writer)
                failed = {L"MFCreateSinkWriterFromMediaSink", FAILED(hr) ? hr : E_POINTER, nullptr};
            else
                (void)start_writer(e, choice, s, video_out, audio_out, false, failed);
        }
    }
    if (failed.hr == S_OK) return true;
    trace_eventf(L"encoder.media_sink_failed call=%ls hr=0x%08X", failed.call,
                 static_cast<unsigned>(failed.hr));
    e.media_sink_failed_call = failed.call;
    e.media_sink_failed_result = failed.hr;
    discard_media_sink(e, path);
    e.video_stream = e.audio_stream = -1;
    return false;
}

// Eight samples, each wrapping one output texture through a DXGI surface buffer.
HRESULT create_video_pool(Encoder& e) {
    for (uint32_t i = 0; i < encoder_video_pool_size; ++i) {
        ID3D11Texture2D* texture = e.outputs[i].texture.Get();
        if (!texture) return E_POINTER;
        ComPtr<IMFSample> sample;
        ComPtr<IMFMediaBuffer> buffer;
        HRESULT hr = MFCreateVideoSampleFromSurface(nullptr, &sample);
        if (SUCCEEDED(hr))
            hr = MFCreateDXGISurfaceBuffer(__uuidof(ID3D11Texture2D), texture, 0, FALSE, &buffer);
        DWORD max_length = 0;
        if (SUCCEEDED(hr)) hr = buffer->GetMaxLength(&max_length);
        if (SUCCEEDED(hr)) hr = buffer->SetCurrentLength(max_length);
        if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer.Get());
        if (FAILED(hr)) {
            notice(L"Cannot configure video encoder!");
            trace_eventf(L"encoder.video_pool_failed index=%u hr=0x%08X", i, static_cast<unsigned>(hr));
            return hr;
        }
        e.video_samples[i] = sample.Detach(); // the pool's one reference
    }
    return S_OK;
}

// Sixteen tracked samples per audio track, each with one second of output PCM.
HRESULT create_audio_pool(Encoder& e, const Settings& s) {
    HRESULT hr = S_OK;
    const DWORD bytes = s.AudioSamplerate * s.AudioChannels * 2;
    e.audio_pool_count = encoder_audio_pool_size * std::max<uint32_t>(e.audio_tracks.count, 1);
    for (uint32_t i = 0; i < e.audio_pool_count; ++i) {
        ComPtr<IMFTrackedSample> tracked;
        ComPtr<IMFSample> sample;
        ComPtr<IMFMediaBuffer> buffer;
        hr = MFCreateTrackedSample(&tracked);
        if (SUCCEEDED(hr)) hr = tracked.As(&sample);
        if (SUCCEEDED(hr)) hr = MFCreateMemoryBuffer(bytes, &buffer);
        if (SUCCEEDED(hr)) hr = sample->AddBuffer(buffer.Get());
        if (FAILED(hr)) {
            notice(L"Cannot configure audio encoder output!");
            trace_eventf(L"encoder.audio_pool_failed index=%u hr=0x%08X", i, static_cast<unsigned>(hr));
            return hr;
        }
        e.audio_samples[i] = sample.Detach();
    }
    return S_OK;
}

// The shaders compile once per process; a compile failure has its own message. Any other
// failure has no message of its own in the set-up, so it reads as the video encoder's configuration.
bool create_gpu_stages(Encoder& e, ID3D11Device* device, const EncoderConfig& config,
                       const StreamChoice& choice, const ColourDescription& colour, const Settings& s) {
    wchar_t message[512] = L"";
    if (!shader_compile_wait(message, 512)) {
        notice(message);
        return false;
    }
    const uint32_t staging_width = round_up_to_even(config.width),
                   staging_height = round_up_to_even(config.height);
    bool ok = resize_stage_create(e.resize, device, staging_width, staging_height, e.output_width,
                                  e.output_height, s.GammaCorrectResize != 0);
    if (ok) {
        D3D11_RENDER_TARGET_VIEW_DESC view{};
        view.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        view.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        const HRESULT hr = device->CreateRenderTargetView(e.resize.staging.Get(), &view, &e.staging_rtv);
        if (FAILED(hr))
            trace_eventf(L"encoder.create_failed call=CreateRenderTargetView hr=0x%08X",
                         static_cast<unsigned>(hr));
        ok = SUCCEEDED(hr);
    }
    if (ok) {
        const float black[4] = {0, 0, 0, 0};
        e.context->ClearRenderTargetView(e.staging_rtv.Get(), black);
        ok = color_stage_create(e.color, device, e.resize.output.Get(), e.output_width, e.output_height,
                                colour.bt709, s.ImprovedColorConversion != 0);
    }
    const DXGI_FORMAT format = choice.p010 ? DXGI_FORMAT_P010 : DXGI_FORMAT_NV12;
    for (uint32_t i = 0; ok && i < encoder_video_pool_size; ++i)
        ok = output_texture_create(e.outputs[i], device, e.output_width, e.output_height, format);
    // A constant frame rate repeats the latest picture from a texture of its own.
    if (ok && s.ConstantFrameRate != 0)
        ok = output_texture_create(e.held_picture, device, e.output_width, e.output_height, format);
    if (!ok) notice(L"Cannot configure video encoder!");
    return ok;
}

DWORD WINAPI worker_entry(void* argument) noexcept {
    return encoder_worker(*static_cast<Encoder*>(argument));
}

} // namespace

const EncoderPlatform encoder_platform_product = {
    find_video_encoder_mf, create_sink_writer_mf,
    mp4_media_sink_create, create_sink_writer_from_media_sink_mf,
    create_resampler_mf,   device_removed_reason_d3d};
EncoderPlatform encoder_platform = encoder_platform_product;

bool encoder_process_init(Encoder& e) {
    InitializeCriticalSection(&e.lock);
    install_release_callbacks(e);
    e.work_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!e.work_event) {
        trace_eventf(L"startup.encoder_failed call=CreateEventW error=%lu", GetLastError());
        return false;
    }
    return true;
}

bool encoder_create(Encoder& e, ID3D11Device* device, const wchar_t* path, const EncoderConfig& config) {
    // A worker that is still alive or was abandoned keeps every later start out, silently.
    if (e.worker_abandoned.load() || e.worker) return false;
    const Settings& s = *config.settings;
    if (!media_foundation_available()) { // every road into a recording checks this earlier
        notice(media_foundation_missing_text);
        return false;
    }

    // The immediate context, protected for use from several threads.
    e.device = device;
    device->GetImmediateContext(&e.context);
    if (FAILED(e.context.As(&e.multithread))) {
        trace_event(L"encoder.create_failed call=QueryInterface(ID3D10Multithread)");
        notice(L"Cannot configure video encoder!");
        abandon_create(e, path);
        return false;
    }
    e.multithread->SetMultithreadProtected(TRUE);

    // Sizes and the stream description.
    const OutputSize out = fit_output_size(config.width, config.height, s.VideoMaxWidth, s.VideoMaxHeight);
    e.input_width = config.width;
    e.input_height = config.height;
    e.output_width = out.width;
    e.output_height = out.height;
    e.framerate_num = config.framerate_num;
    e.framerate_den = config.framerate_den;
    e.video_stream = e.audio_stream = -1;
    const StreamChoice choice = choose_stream(s.VideoCodec, s.VideoProfile, s.FragmentedOutput);
    const GUID& input_subtype = choice.p010 ? MFVideoFormat_P010 : MFVideoFormat_NV12;

    // 10-bit output needs P010 textures the shaders can write, which feature level 11.0 does not promise.
    if (choice.p010 && !p010_output_supported(device)) {
        notice(L"This graphics card cannot convert video to 10 bits (P010), which the H.265 Main10 profile "
               L"needs. Choose the Main profile in Settings.");
        abandon_create(e, path);
        return false;
    }

    // Is there an encoder for this codec at all? (With HardwareEncoder only hardware ones count.)
    bool found = false;
    const HRESULT search = encoder_platform.find_video_encoder(device, s.HardwareEncoder != 0, input_subtype,
                                                               output_subtype_of(choice.output), &found);
    if (!found) {
        trace_eventf(L"encoder.no_encoder hr=0x%08X", static_cast<unsigned>(search));
        notice(L"Cannot find video encoder!");
        abandon_create(e, path);
        return false;
    }

    // Colour description and the types of what is written.
    const ColourDescription colour = choose_colour_description(out.width, out.height, s.VideoCodec);
    ComPtr<IMFMediaType> video_out, audio_out;
    HRESULT hr = MFCreateMediaType(&video_out);
    if (SUCCEEDED(hr)) hr = set_video_output_type(video_out.Get(), choice, colour, e, s.VideoBitrate);
    if (FAILED(hr)) {
        notice(L"Cannot configure video encoder!");
        abandon_create(e, path);
        return false;
    }
    e.audio_tracks = {};
    for (int32_t& stream : e.audio_track_streams)
        stream = -1;
    if (config.audio_format) {
        e.audio_tracks =
            config.audio_tracks.count != 0 ? config.audio_tracks : AudioTrackList{1, {AudioTrackKind::mixed}};
        if (const wchar_t* failure = set_up_audio(e, config.audio_format, s, audio_out)) {
            notice(failure);
            abandon_create(e, path);
            return false;
        }
    }

    // The sink writer: over our media sink when FragmentedOutput is on, else (or when ours cannot be
    // set up here) over the platform's MP4 sink.
    e.media_sink_failed_call = nullptr;
    e.media_sink_failed_result = S_OK;
    e.container_path = ContainerPath::platform;
    if (choice.own_writer) {
        e.container_path = open_own_writer(e, device, path, choice, s, video_out.Get(), audio_out.Get())
                               ? ContainerPath::own
                               : ContainerPath::platform_fallback;
    }
    if (e.container_path != ContainerPath::own) {
        const GUID& container = choice.container == ContainerKind::fragmented_mpeg4
                                    ? MFTranscodeContainerType_FMPEG4
                                    : MFTranscodeContainerType_MPEG4;
        ComPtr<IMFAttributes> attributes = writer_attributes(device, s, &container, hr);
        wchar_t text[600];
        // format_text: a long path is cut in these texts only, always terminated.
        format_text(text, 600, L"Attempting to create file: %ls\n", path);
        OutputDebugStringW(text);
        if (attributes) hr = encoder_platform.create_sink_writer(path, attributes.Get(), &e.writer);
        format_text(text, 600, L"MFCreateSinkWriterFromURL returned: 0x%08X\n", static_cast<unsigned>(hr));
        OutputDebugStringW(text);
        attributes.Reset();
        if (FAILED(hr) || !e.writer) {
            e.writer.Reset();
            format_text(text, 600, L"Cannot create output mp4 file!\n\nError: 0x%08X\nPath: %ls",
                        static_cast<unsigned>(hr), path);
            notice(text);
            abandon_create(e, path);
            DeleteFileW(path); // a writer that failed half-way may have created it
            return false;
        }
        WriterFailure failed{L"", S_OK, nullptr};
        if (!start_writer(e, choice, s, video_out.Get(), audio_out.Get(), true, failed)) {
            notice(failed.message);
            abandon_create(e, path);
            return false;
        }
    }
    trace_eventf(L"encoder.container path=%hs", container_path_name(e.container_path));

    // GPU stages and the video sample pool; the audio pool.
    if (!create_gpu_stages(e, device, config, choice, colour, s) || FAILED(create_video_pool(e)) ||
        (e.audio_stream >= 0 && FAILED(create_audio_pool(e, s)))) {
        abandon_create(e, path);
        return false;
    }

    // The state the worker and the producers start from.
    e.discontinuity_pending = 0;
    e.have_video = 0;
    e.write_failed = 0;
    e.write_failed_call = L"";
    e.write_failed_result = S_OK;
    e.finalize_result = S_OK;
    e.device_lost = 0;
    e.last_video_time = INT64_MIN;
    e.video_free_mask = 0xFF;
    if (e.audio_stream >= 0) {
        e.capture_block_align = config.audio_format->nBlockAlign;
        e.capture_sample_rate = config.audio_format->nSamplesPerSec;
        e.audio_free_mask = (uint64_t{1} << e.audio_pool_count) - 1;
    } else {
        e.audio_free_mask = 0;
    }
    e.time_base = 0;
    e.next_audio_time = 0;
    e.duration = 0;
    e.stats_time = 0;
    for (auto* counter : {&e.video_sample_wait_failures, &e.video_duplicate_frames, &e.video_stream_ticks,
                          &e.audio_backpressure_events, &e.encoder_audio_dropped, &e.frames_written})
        counter->store(0);
    e.audio_dropped_at_stop = 0;
    e.ticks_per_second = 0;
    reset_worker_state(e);

    // The worker, last, once every field it reads is set.
    if (e.work_event) {
        e.worker = CreateThread(nullptr, 0, worker_entry, &e, 0, nullptr);
        if (e.worker) {
            e.running = 1;
            return true;
        }
        trace_eventf(L"encoder.worker_failed call=CreateThread error=%lu", GetLastError());
    }
    abandon_create(e, path);
    return false;
}
