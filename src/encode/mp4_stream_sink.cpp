// The media sink's stream sinks and their media type handlers: the events they raise, the types they
// take, and what a media type says in plain values.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>

#include <algorithm>

#include "core/trace.h"
#include "encode/mp4_media_sink_internal.h"

namespace {

// A codec's private data is a few hundred bytes; more is not an encoder's configuration.
constexpr UINT32 max_private_bytes = 1u << 20;

Bytes blob(IMFMediaType* type, const GUID& key) {
    UINT32 size = 0;
    if (FAILED(type->GetBlobSize(key, &size)) || size == 0 || size > max_private_bytes) return {};
    Bytes bytes(size);
    if (FAILED(type->GetBlob(key, bytes.data(), size, &size))) return {};
    bytes.resize(size);
    return bytes;
}

} // namespace

bool codec_of_type(IMFMediaType* type, ContainerCodec& codec) {
    GUID major = GUID_NULL, subtype = GUID_NULL;
    if (!type || FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) ||
        FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return false;
    struct Known {
        const GUID& major;
        const GUID& subtype;
        ContainerCodec codec;
    };
    const Known known[] = {{MFMediaType_Video, MFVideoFormat_H264, ContainerCodec::h264},
                           {MFMediaType_Video, MFVideoFormat_HEVC, ContainerCodec::hevc},
                           {MFMediaType_Video, MFVideoFormat_AV1, ContainerCodec::av1},
                           {MFMediaType_Audio, MFAudioFormat_AAC, ContainerCodec::aac},
                           {MFMediaType_Audio, MFAudioFormat_FLAC, ContainerCodec::flac}};
    for (const Known& k : known)
        if (major == k.major && subtype == k.subtype) {
            codec = k.codec;
            return true;
        }
    return false;
}

StreamTypeFacts facts_of_type(IMFMediaType* type, ContainerCodec codec) {
    StreamTypeFacts f{};
    f.codec = codec;
    (void)MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &f.width, &f.height);
    f.primaries = MFGetAttributeUINT32(type, MF_MT_VIDEO_PRIMARIES, 0);
    f.transfer = MFGetAttributeUINT32(type, MF_MT_TRANSFER_FUNCTION, 0);
    f.matrix = MFGetAttributeUINT32(type, MF_MT_YUV_MATRIX, 0);
    f.nominal_range = MFGetAttributeUINT32(type, MF_MT_VIDEO_NOMINAL_RANGE, 0);
    f.sample_rate = MFGetAttributeUINT32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
    f.channels = MFGetAttributeUINT32(type, MF_MT_AUDIO_NUM_CHANNELS, 0);
    f.bits_per_sample = MFGetAttributeUINT32(type, MF_MT_AUDIO_BITS_PER_SAMPLE, 0);
    f.avg_bitrate = container_codec_is_video(codec)
                        ? MFGetAttributeUINT32(type, MF_MT_AVG_BITRATE, 0)
                        : MFGetAttributeUINT32(type, MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 0) * 8;
    f.aac_payload_type = MFGetAttributeUINT32(type, MF_MT_AAC_PAYLOAD_TYPE, 0);
    f.sequence_header = blob(type, MF_MT_MPEG_SEQUENCE_HEADER);
    f.user_data = blob(type, MF_MT_USER_DATA);
    if (container_codec_is_video(codec) &&
        FAILED(MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &f.frame_rate_num, &f.frame_rate_den)))
        f.frame_rate_num = f.frame_rate_den = 0;
    return f;
}

Mp4StreamSink::Mp4StreamSink(Mp4MediaSink* sink, DWORD stream_id, IMFMediaEventQueue* event_queue)
    : id(stream_id), queue(event_queue), sink_(sink) {}

HRESULT Mp4StreamSink::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFMediaEventGenerator) ||
        riid == __uuidof(IMFStreamSink))
        *object = static_cast<IMFStreamSink*>(this);
    else if (riid == __uuidof(IMFMediaTypeHandler))
        *object = static_cast<IMFMediaTypeHandler*>(this);
    else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG Mp4StreamSink::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// The event generator: the queue is thread-safe and answers MF_E_SHUTDOWN once shut down. GetEvent may
// block, so the sink's lock is never held here.
HRESULT Mp4StreamSink::GetEvent(DWORD flags, IMFMediaEvent** event) {
    return queue->GetEvent(flags, event);
}
HRESULT Mp4StreamSink::BeginGetEvent(IMFAsyncCallback* callback, IUnknown* state) {
    return queue->BeginGetEvent(callback, state);
}
HRESULT Mp4StreamSink::EndGetEvent(IMFAsyncResult* result, IMFMediaEvent** event) {
    return queue->EndGetEvent(result, event);
}
HRESULT Mp4StreamSink::QueueEvent(MediaEventType type, REFGUID extended, HRESULT status,
                                  const PROPVARIANT* value) {
    return queue->QueueEventParamVar(type, extended, status, value);
}

HRESULT Mp4StreamSink::GetMediaSink(IMFMediaSink** sink) {
    if (!sink) return E_POINTER;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    *sink = static_cast<IMFFinalizableMediaSink*>(sink_.Get());
    (*sink)->AddRef();
    return S_OK;
}

HRESULT Mp4StreamSink::GetIdentifier(DWORD* identifier) {
    if (!identifier) return E_POINTER;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    *identifier = id;
    return S_OK;
}

HRESULT Mp4StreamSink::GetMediaTypeHandler(IMFMediaTypeHandler** handler) {
    if (!handler) return E_POINTER;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    *handler = static_cast<IMFMediaTypeHandler*>(this);
    AddRef();
    return S_OK;
}

HRESULT Mp4StreamSink::ProcessSample(IMFSample* sample) {
    return sink_->process_sample(*this, sample);
}

HRESULT Mp4StreamSink::PlaceMarker(MFSTREAMSINK_MARKER_TYPE type, const PROPVARIANT* value,
                                   const PROPVARIANT* context) {
    return sink_->place_marker(*this, type, value, context);
}

// Samples are written as they come (ProcessSample returns once the sample is in the writer), and a
// marker is answered at once: nothing is ever pending, so there is nothing to drop or abort.
HRESULT Mp4StreamSink::Flush() {
    SinkLock hold(sink_->lock);
    return sink_->shut_down ? MF_E_SHUTDOWN : S_OK;
}

// The stream's codec is fixed when the sink is made (its track is in the file); a type of the same
// major type and subtype may complete or update it. Private data is never demanded here.
HRESULT Mp4StreamSink::IsMediaTypeSupported(IMFMediaType* candidate, IMFMediaType** closest) {
    if (closest) *closest = nullptr;
    if (!candidate) return E_POINTER;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    ContainerCodec codec{};
    if (!codec_of_type(candidate, codec) || codec != prep.facts.codec) return MF_E_INVALIDMEDIATYPE;
    return S_OK;
}

HRESULT Mp4StreamSink::GetMediaTypeCount(DWORD* count) {
    if (!count) return E_POINTER;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    *count = 1;
    return S_OK;
}

HRESULT Mp4StreamSink::GetMediaTypeByIndex(DWORD index, IMFMediaType** preferred) {
    if (!preferred) return E_POINTER;
    *preferred = nullptr;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    if (index != 0) return MF_E_NO_MORE_TYPES;
    ComPtr<IMFMediaType> copy;
    HRESULT hr = MFCreateMediaType(&copy);
    if (SUCCEEDED(hr)) hr = type->CopyAllItems(copy.Get());
    if (SUCCEEDED(hr)) *preferred = copy.Detach();
    return hr;
}

HRESULT Mp4StreamSink::SetCurrentMediaType(IMFMediaType* given) {
    if (!given) return E_POINTER;
    return sink_->set_stream_type(*this, given);
}

HRESULT Mp4StreamSink::GetCurrentMediaType(IMFMediaType** current) {
    if (!current) return E_POINTER;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    *current = type.Get();
    (*current)->AddRef();
    return S_OK;
}

HRESULT Mp4StreamSink::GetMajorType(GUID* major) {
    if (!major) return E_POINTER;
    SinkLock hold(sink_->lock);
    if (sink_->shut_down) return MF_E_SHUTDOWN;
    return type->GetGUID(MF_MT_MAJOR_TYPE, major);
}

HRESULT Mp4StreamSink::take_type(IMFMediaType* given) {
    // A copy: the caller may go on changing its own object.
    ComPtr<IMFMediaType> copy;
    HRESULT hr = MFCreateMediaType(&copy);
    if (SUCCEEDED(hr)) hr = given->CopyAllItems(copy.Get());
    if (SUCCEEDED(hr)) type = copy;
    return hr;
}

void Mp4StreamSink::raise(MediaEventType event, HRESULT status, const PROPVARIANT* value) {
    // Queueing never blocks; a queue shut down refuses, which is right after Shutdown.
    PROPVARIANT empty;
    PropVariantInit(&empty);
    (void)queue->QueueEventParamVar(event, GUID_NULL, status, value ? value : &empty);
}

void Mp4StreamSink::request_samples(uint32_t target) {
    while (outstanding < target) {
        raise(MEStreamSinkRequestSample);
        ++outstanding;
    }
}
