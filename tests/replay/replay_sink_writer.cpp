#include "replay/replay_sink_writer.h"

#include <d3d11.h>
#include <mfapi.h>
#include <mferror.h>
#include <wrl/client.h>

#include <utility>

#include "replay/replay_gpu_stages.h"

using Microsoft::WRL::ComPtr;

namespace {

ReplaySinkWriter* current = nullptr; // set before the recording starts, on the user-interface thread

FILE* open_in(const std::wstring& folder, const wchar_t* name) {
    return _wfopen((folder + L"\\" + name).c_str(), L"wb");
}

void close(FILE*& file) {
    if (file) fclose(file);
    file = nullptr;
}

} // namespace

ReplaySinkWriter::ReplaySinkWriter(std::wstring dump_folder) : folder_(std::move(dump_folder)) {}

ReplaySinkWriter::~ReplaySinkWriter() {
    for (FILE** f : {&video_, &video_times_, &ticks_, &audio_, &audio_times_})
        close(*f);
}

HRESULT ReplaySinkWriter::QueryInterface(REFIID riid, void** object) {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFSinkWriter)) {
        *object = static_cast<IMFSinkWriter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The replay owns the writer (it starts with one reference of its own), so it is never deleted here.
ULONG ReplaySinkWriter::Release() {
    return --refs_;
}

HRESULT ReplaySinkWriter::AddStream(IMFMediaType* type, DWORD* index) {
    GUID major{};
    if (FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major))) return MF_E_INVALIDMEDIATYPE;
    const DWORD stream = audio_stream_ >= 0 || width_ != 0 ? 1 : 0;
    if (major == MFMediaType_Video) {
        UINT32 value = 0;
        if (SUCCEEDED(type->GetUINT32(MF_MT_AVG_BITRATE, &value))) avg_bitrate_ = value;
        if (SUCCEEDED(type->GetUINT32(MF_MT_YUV_MATRIX, &value))) matrix_ = value;
        if (SUCCEEDED(type->GetUINT32(MF_MT_VIDEO_PRIMARIES, &value))) primaries_ = value;
        if (SUCCEEDED(type->GetUINT32(MF_MT_TRANSFER_FUNCTION, &value))) transfer_ = value;
        (void)MFGetAttributeRatio(type, MF_MT_FRAME_RATE, &fps_num_, &fps_den_);
        (void)MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width_, &height_);
    } else if (major == MFMediaType_Audio) {
        audio_stream_ = static_cast<int32_t>(stream);
    } else {
        return MF_E_INVALIDMEDIATYPE;
    }
    *index = stream;
    return S_OK;
}

HRESULT ReplaySinkWriter::SetInputMediaType(DWORD index, IMFMediaType* type, IMFAttributes*) {
    if (static_cast<int32_t>(index) == audio_stream_) {
        (void)type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &audio_rate_);
        (void)type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &audio_channels_);
        (void)type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &audio_bits_);
        return audio_bits_ == 16 ? S_OK : MF_E_INVALIDMEDIATYPE;
    }
    GUID subtype{};
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype))) return MF_E_INVALIDMEDIATYPE;
    if (subtype != MFVideoFormat_NV12 && subtype != MFVideoFormat_P010) return MF_E_INVALIDMEDIATYPE;
    p010_ = subtype == MFVideoFormat_P010;
    return MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width_, &height_);
}

bool ReplaySinkWriter::open_files() {
    FILE* streams = open_in(folder_, L"streams.txt");
    if (!streams) return false;
    fprintf(streams, "video %u %u %s %u %u %u %u %u\n", width_, height_, p010_ ? "p010" : "nv12", fps_num_,
            fps_den_, matrix_, primaries_, transfer_);
    if (audio_stream_ >= 0) fprintf(streams, "audio %u %u %u\n", audio_rate_, audio_channels_, audio_bits_);
    const bool written = fclose(streams) == 0;
    video_ = open_in(folder_, L"video.yuv");
    video_times_ = open_in(folder_, L"video.txt");
    ticks_ = open_in(folder_, L"ticks.txt");
    audio_ = open_in(folder_, L"audio.pcm");
    audio_times_ = open_in(folder_, L"audio.txt");
    return written && video_ && video_times_ && ticks_ && audio_ && audio_times_;
}

HRESULT ReplaySinkWriter::BeginWriting() {
    return width_ != 0 && open_files() ? S_OK : E_FAIL;
}

HRESULT ReplaySinkWriter::write_video(IMFSample* sample) {
    LONGLONG time = 0, duration = 0;
    (void)sample->GetSampleTime(&time);
    (void)sample->GetSampleDuration(&duration);
    UINT32 flag = 0;
    const bool discontinuity = SUCCEEDED(sample->GetUINT32(MFSampleExtension_Discontinuity, &flag)) && flag;
    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFDXGIBuffer> dxgi;
    ComPtr<ID3D11Texture2D> texture;
    HRESULT hr = sample->GetBufferByIndex(0, &buffer);
    if (SUCCEEDED(hr)) hr = buffer.As(&dxgi);
    if (SUCCEEDED(hr)) hr = dxgi->GetResource(IID_PPV_ARGS(&texture));
    if (FAILED(hr)) return hr;
    const std::vector<uint8_t> planes = replay_converted_planes(texture.Get());
    const size_t expected = static_cast<size_t>(width_) * (height_ * 3 / 2) * (p010_ ? 2 : 1);
    if (planes.size() != expected) return E_FAIL;
    if (fwrite(planes.data(), 1, planes.size(), video_) != planes.size()) return E_FAIL;
    fprintf(video_times_, "%lld %lld %d\n", static_cast<long long>(time), static_cast<long long>(duration),
            discontinuity ? 1 : 0);
    last_video_end_ = time + duration;
    ++video_samples;
    return S_OK;
}

HRESULT ReplaySinkWriter::write_audio(IMFSample* sample) {
    LONGLONG time = 0, duration = 0;
    (void)sample->GetSampleTime(&time);
    (void)sample->GetSampleDuration(&duration);
    ComPtr<IMFMediaBuffer> buffer;
    HRESULT hr = sample->ConvertToContiguousBuffer(&buffer);
    BYTE* data = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(hr)) hr = buffer->Lock(&data, nullptr, &length);
    if (FAILED(hr)) return hr;
    const size_t written = fwrite(data, 1, length, audio_);
    (void)buffer->Unlock();
    if (written != length) return E_FAIL;
    fprintf(audio_times_, "%lld %lld %lu\n", static_cast<long long>(time), static_cast<long long>(duration),
            static_cast<unsigned long>(length));
    ++audio_samples;
    return S_OK;
}

HRESULT ReplaySinkWriter::WriteSample(DWORD index, IMFSample* sample) {
    if (!video_) return MF_E_INVALIDREQUEST;
    if (static_cast<int32_t>(index) == audio_stream_) return write_audio(sample);
    return index == 0 ? write_video(sample) : MF_E_INVALIDSTREAMNUMBER;
}

HRESULT ReplaySinkWriter::SendStreamTick(DWORD index, LONGLONG timestamp) {
    if (!ticks_) return MF_E_INVALIDREQUEST;
    if (index != 0) return S_OK; // the program ticks only the video stream; others are not kept
    fprintf(ticks_, "%lld\n", static_cast<long long>(timestamp));
    ++ticks;
    return S_OK;
}

HRESULT ReplaySinkWriter::Finalize() {
    bool ok = video_ != nullptr;
    for (FILE** f : {&video_, &video_times_, &ticks_, &audio_, &audio_times_})
        if (*f) {
            ok = fclose(*f) == 0 && ok;
            *f = nullptr;
        }
    FILE* end = open_in(folder_, L"end.txt");
    if (!end) return E_FAIL;
    fprintf(end, "finalized %llu %llu %llu\n", static_cast<unsigned long long>(video_samples.load()),
            static_cast<unsigned long long>(ticks.load()),
            static_cast<unsigned long long>(audio_samples.load()));
    return fclose(end) == 0 && ok ? S_OK : E_FAIL;
}

HRESULT ReplaySinkWriter::GetServiceForStream(DWORD, REFGUID, REFIID, void** object) {
    *object = nullptr;
    return MF_E_UNSUPPORTED_SERVICE; // no encoder, so no ICodecAPI: the program keeps the defaults
}

// What an encoder at the asked bit rate would have produced by the last written sample (raw frames
// would make the size limit fire at once).
HRESULT ReplaySinkWriter::GetStatistics(DWORD index, MF_SINK_WRITER_STATISTICS* stats) {
    if (index != 0) {
        stats->qwByteCountProcessed = 0;
        return S_OK;
    }
    stats->llLastTimestampProcessed = last_video_end_;
    stats->qwByteCountProcessed = static_cast<ULONGLONG>(last_video_end_) * avg_bitrate_ / 8 / 10000000;
    return S_OK;
}

void replay_sink_writer_use(ReplaySinkWriter* writer) {
    current = writer;
}

HRESULT replay_create_sink_writer(const wchar_t* path, IMFAttributes*, IMFSinkWriter** writer) {
    *writer = nullptr;
    if (!current) return E_UNEXPECTED;
    // The file, as the real writer creates it.
    const HANDLE file =
        CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    DWORD written = 0;
    const BOOL ok = WriteFile(file, replay_placeholder, sizeof replay_placeholder - 1, &written, nullptr);
    CloseHandle(file);
    if (!ok) return E_FAIL;
    current->AddRef();
    *writer = current;
    return S_OK;
}
