/*
 * Test doubles for the encoder path and the self-test. SinkWriterDouble stands in for a Media
 * Foundation sink writer: under its mutex it records the stream types, input types, encoding
 * parameters, samples, ticks and call counts it receives, and switches let a test block writes or
 * Finalize on an event, fail writes on one stream, or hold written samples. GetServiceForStream
 * hands out a CodecApiDouble that forwards SetValue into the writer's encoder record.
 * ResamplerDouble turns float samples into 16-bit ones and keeps one sample back until the next
 * arrives or a drain is commanded. cpu_gpu_stages replaces the GPU stages with CPU code that
 * writes a luma plane, and read_first_byte reads a texture back for WriteSample's records.
 */
#include "encode/encoder_doubles.h"

#include <mferror.h>
#include <strmif.h>

#include <algorithm>
#include <cmath>

#include <cstring>

#include "encode/gpu_stages.h"
#include "support/test_texture.h"

namespace {

// SetValue goes to the writer's encoder double; everything else is not supported.
class CodecApiDouble final : public ICodecAPI {
  public:
    // The double keeps a reference to its writer, so it must not be used after that writer is
    // destroyed.
    explicit CodecApiDouble(SinkWriterDouble& owner) : owner_(owner) {}
    HRESULT WINAPI QueryInterface(REFIID riid, void** object) override {
        // Only IUnknown and ICodecAPI are answered. Any other interface clears the output pointer.
        if (riid == __uuidof(IUnknown) || riid == IID_ICodecAPI) {
            *object = static_cast<ICodecAPI*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1, the reference GetServiceForStream hands to its caller. The last
    // Release deletes the object.
    ULONG WINAPI AddRef() override { return ++refs_; }
    ULONG WINAPI Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    // Every property is reported as supported and modifiable, so the caller goes on to SetValue.
    HRESULT WINAPI IsSupported(const GUID*) override { return S_OK; }
    HRESULT WINAPI IsModifiable(const GUID*) override { return S_OK; }
    HRESULT WINAPI GetParameterRange(const GUID*, VARIANT*, VARIANT*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
    // A null GUID or value gives E_POINTER. For VT_BOOL the boolVal is passed as USHORT, so
    // VARIANT_TRUE arrives as 0xFFFF. Every other type passes ulVal and the vt, and the encoder
    // record decides what it accepts. The writer's mutex is held because the same record is read
    // while samples are written.
    HRESULT WINAPI SetValue(const GUID* api, VARIANT* value) override {
        if (!api || !value) return E_POINTER;
        std::lock_guard lock(owner_.mutex);
        return owner_.encoder.set(*api, value->vt,
                                  value->vt == VT_BOOL ? static_cast<USHORT>(value->boolVal) : value->ulVal);
    }
    HRESULT WINAPI RegisterForEvent(const GUID*, LONG_PTR) override { return E_NOTIMPL; }
    HRESULT WINAPI UnregisterForEvent(const GUID*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllDefaults() override { return E_NOTIMPL; }
    HRESULT WINAPI SetValueWithNotify(const GUID*, VARIANT*, GUID**, ULONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllDefaultsWithNotify(GUID**, ULONG*) override { return E_NOTIMPL; }
    HRESULT WINAPI GetAllSettings(IStream*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllSettings(IStream*) override { return E_NOTIMPL; }
    HRESULT WINAPI SetAllSettingsWithNotify(IStream*, GUID**, ULONG*) override { return E_NOTIMPL; }

  private:
    SinkWriterDouble& owner_;
    std::atomic<ULONG> refs_{1};
};

// The caller's type is copied into a new one, so later changes by the caller do not reach the
// record. The result is null if MFCreateMediaType fails.
ComPtr<IMFMediaType> copy_type(IMFMediaType* type) {
    ComPtr<IMFMediaType> copy;
    if (SUCCEEDED(MFCreateMediaType(&copy))) (void)type->CopyAllItems(copy.Get());
    return copy;
}

} // namespace

// A manual-reset event starting unsignalled: once signalled, it releases every blocked WriteSample
// and Finalize until reset_records clears it.
SinkWriterDouble::SinkWriterDouble() : unblock_event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

// Only the records and counters are cleared, and the event is reset. The blocking and failing
// switches, the held samples and the reference count stay as they are.
void SinkWriterDouble::reset_records() {
    std::lock_guard lock(mutex);
    output_types.clear();
    input_types.clear();
    samples.clear();
    ticks.clear();
    encoding_parameters.clear();
    encoder = {};
    began = false;
    finalize_calls = 0;
    statistics_calls = 0;
    writes_entered = 0;
    ResetEvent(unblock_event_);
}
SinkWriterDouble::~SinkWriterDouble() {
    CloseHandle(unblock_event_);
}

HRESULT SinkWriterDouble::QueryInterface(REFIID riid, void** object) {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFSinkWriter)) {
        *object = static_cast<IMFSinkWriter*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// The test owns the double (it starts with one reference of its own), so it is never deleted here.
ULONG SinkWriterDouble::Release() {
    return --refs_;
}

// Each stream sink's current type is appended in index order after any types already recorded. The
// loop stops at the first failing call and returns its code. A failing stream count records
// nothing.
HRESULT SinkWriterDouble::take_streams_of(IMFMediaSink* sink) {
    DWORD count = 0;
    HRESULT hr = sink->GetStreamSinkCount(&count);
    std::lock_guard lock(mutex);
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<IMFStreamSink> stream;
        ComPtr<IMFMediaTypeHandler> handler;
        ComPtr<IMFMediaType> type;
        hr = sink->GetStreamSinkByIndex(i, &stream);
        if (SUCCEEDED(hr)) hr = stream->GetMediaTypeHandler(&handler);
        if (SUCCEEDED(hr)) hr = handler->GetCurrentMediaType(&type);
        if (SUCCEEDED(hr)) output_types.push_back(copy_type(type.Get()));
    }
    return hr;
}

HRESULT SinkWriterDouble::AddStream(IMFMediaType* type, DWORD* index) {
    std::lock_guard lock(mutex);
    // The writer refuses streams beyond max_streams. A new stream's index is its position in
    // output_types.
    if (output_types.size() >= max_streams) return MF_E_STREAMSINKS_FIXED;
    output_types.push_back(copy_type(type));
    *index = static_cast<DWORD>(output_types.size() - 1);
    return S_OK;
}

// The index must name an added stream. input_types and encoding_parameters grow to index + 1 with
// null gaps, and the parameters are copied into a new attribute store. The stream counts as video
// by its output type, and only then does the encoder record receive its configuration, which may
// be null.
HRESULT SinkWriterDouble::SetInputMediaType(DWORD index, IMFMediaType* type, IMFAttributes* parameters) {
    std::lock_guard lock(mutex);
    if (index >= output_types.size()) return MF_E_INVALIDSTREAMNUMBER;
    if (input_types.size() <= index) input_types.resize(index + 1);
    input_types[index] = copy_type(type);
    if (encoding_parameters.size() <= index) encoding_parameters.resize(index + 1);
    if (parameters && SUCCEEDED(MFCreateAttributes(&encoding_parameters[index], 8)))
        (void)parameters->CopyAllItems(encoding_parameters[index].Get());
    // The video stream's encoder: its configuration first, then its output and input types.
    GUID major = GUID_NULL;
    if (output_types[index] && SUCCEEDED(output_types[index]->GetGUID(MF_MT_MAJOR_TYPE, &major)) &&
        major == MFMediaType_Video) {
        encoder.configure(parameters);
        encoder.output_type_set = true;
    }
    return S_OK;
}

HRESULT SinkWriterDouble::BeginWriting() {
    began = true;
    return S_OK;
}

// writes_entered is counted before any block, so a test can see that a write is waiting. A block
// lasts at most 10 s.
HRESULT SinkWriterDouble::WriteSample(DWORD index, IMFSample* sample) {
    ++writes_entered;
    if (block_write.load()) WaitForSingleObject(unblock_event_, 10000);
    WrittenSample w{index, 0, 0, false, 0};
    bool fail = false;
    // Each call on the failing stream takes one unit from failing_writes with compare-and-swap, so
    // concurrent writes fail exactly as many times as set. For example, 2 fails the first two
    // writes and lets the third pass.
    if (index == failing_stream) {
        int left = failing_writes.load();
        while (left > 0 && !failing_writes.compare_exchange_weak(left, left - 1)) {
        }
        fail = left > 0;
    }
    (void)sample->GetSampleTime(&w.time);
    (void)sample->GetSampleDuration(&w.duration);
    UINT32 flag = 0;
    w.discontinuity = SUCCEEDED(sample->GetUINT32(MFSampleExtension_Discontinuity, &flag)) && flag != 0;
    ComPtr<IMFMediaBuffer> buffer;
    if (SUCCEEDED(sample->GetBufferByIndex(0, &buffer))) {
        (void)buffer->GetCurrentLength(&w.bytes);
        ComPtr<IMFDXGIBuffer> dxgi;
        ComPtr<ID3D11Texture2D> texture;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(buffer.As(&dxgi))) {
            if (SUCCEEDED(dxgi->GetResource(IID_PPV_ARGS(&texture)))) w.luma = read_first_byte(texture.Get());
        } else if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
            // A memory buffer is recorded as 16-bit PCM, length / 2 values; an odd last byte is
            // dropped.
            w.pcm.assign(reinterpret_cast<const int16_t*>(data),
                         reinterpret_cast<const int16_t*>(data) + length / 2);
            (void)buffer->Unlock();
        }
    }
    std::lock_guard lock(mutex);
    samples.push_back(std::move(w));
    // A failing write is still recorded, but its sample is not held.
    if (fail) return failing_result;
    if (hold_samples) held_.emplace_back(sample);
    return write_result;
}

// The held references are swapped out under the lock and released when the local vector ends,
// after the lock is gone.
void SinkWriterDouble::release_held() {
    std::vector<ComPtr<IMFSample>> held;
    {
        std::lock_guard lock(mutex);
        held.swap(held_);
        hold_samples = false;
    }
}

HRESULT SinkWriterDouble::SendStreamTick(DWORD index, LONGLONG timestamp) {
    std::lock_guard lock(mutex);
    ticks.push_back({index, timestamp});
    return S_OK;
}

// The call is counted only after any block ends, so finalize_calls stays 0 while Finalize waits.
HRESULT SinkWriterDouble::Finalize() {
    if (block_finalize.load()) WaitForSingleObject(unblock_event_, 10000);
    std::lock_guard lock(mutex);
    ++finalize_calls;
    return S_OK;
}

// Only stream 0 answers, and only for ICodecAPI; the service GUID is ignored. The new object's
// first reference goes to the caller.
HRESULT SinkWriterDouble::GetServiceForStream(DWORD index, REFGUID, REFIID riid, void** object) {
    if (index != 0 || riid != IID_ICodecAPI) return MF_E_UNSUPPORTED_SERVICE;
    *object = static_cast<ICodecAPI*>(new CodecApiDouble(*this));
    return S_OK;
}

// The count and the latest time come from the recorded samples of this stream. For example, three
// samples at 0, 333333 and 666666 with bytes_per_sample 100 give 300 bytes and 666666. With no
// samples, both are 0.
HRESULT SinkWriterDouble::GetStatistics(DWORD index, MF_SINK_WRITER_STATISTICS* stats) {
    std::lock_guard lock(mutex);
    ++statistics_calls;
    uint64_t count = 0;
    LONGLONG last = 0;
    for (const WrittenSample& s : samples)
        if (s.stream == index) {
            ++count;
            last = std::max(last, s.time);
        }
    stats->qwByteCountProcessed = count * bytes_per_sample;
    stats->llLastTimestampProcessed = last;
    return S_OK;
}

// --- The resampler -------------------------------------------------------------------------------

HRESULT ResamplerDouble::QueryInterface(REFIID riid, void** object) {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFTransform)) {
        *object = static_cast<IMFTransform*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// This deletes the object when the last reference goes.
ULONG ResamplerDouble::Release() {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// A drain lets the last held sample out. A flush drops every held sample. The next ProcessInput
// ends the drain.
HRESULT ResamplerDouble::ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR) {
    if (message == MFT_MESSAGE_COMMAND_DRAIN) draining_ = true;
    if (message == MFT_MESSAGE_COMMAND_FLUSH) held_.clear();
    return S_OK;
}

HRESULT ResamplerDouble::ProcessInput(DWORD stream, IMFSample* sample, DWORD) {
    if (stream != 0) return MF_E_INVALIDSTREAMNUMBER;
    if (!sample) return E_POINTER;
    // At most two samples wait; a third input is refused until an output is taken.
    if (held_.size() >= 2) return MF_E_NOTACCEPTING;
    held_.emplace_back(sample); // a reference of its own: the sample is read later
    draining_ = false;
    return S_OK;
}

// This works as one-sample look-ahead. After input A, the result is need-more-input. After input
// B, A comes out. After a drain, B comes out, and then need-more-input again. The caller supplies
// the output sample and its buffer.
HRESULT ResamplerDouble::ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) {
    if (count != 1 || !buffers || !status) return E_INVALIDARG;
    *status = 0;
    buffers[0].dwStatus = 0;
    buffers[0].pEvents = nullptr;
    // The newest input waits for the next one (look-ahead), unless a drain was commanded.
    if (held_.empty() || (held_.size() < 2 && !draining_)) return MF_E_TRANSFORM_NEED_MORE_INPUT;
    IMFSample* out = buffers[0].pSample;
    if (!out) return E_INVALIDARG;
    const ComPtr<IMFSample> in = held_.front();
    held_.erase(held_.begin());

    // The input is read only now, long after ProcessInput returned.
    ComPtr<IMFMediaBuffer> source, target;
    if (FAILED(in->ConvertToContiguousBuffer(&source)) || FAILED(out->GetBufferByIndex(0, &target)))
        return E_UNEXPECTED;
    BYTE *from = nullptr, *to = nullptr;
    DWORD from_length = 0, to_capacity = 0;
    if (FAILED(source->Lock(&from, nullptr, &from_length))) return E_UNEXPECTED;
    if (FAILED(target->Lock(&to, &to_capacity, nullptr))) {
        (void)source->Unlock();
        return E_UNEXPECTED;
    }
    // The number of values is the smaller of the input floats and the output capacity in 16-bit
    // values. A 4096-byte input into a 1024-byte buffer converts 512 values.
    const DWORD values = std::min<DWORD>(from_length / 4, to_capacity / 2);
    for (DWORD i = 0; i < values; ++i) {
        float f;
        std::memcpy(&f, from + 4 * i, 4);
        // Clamped and scaled by 32767, then rounded: 0.5 becomes 16384 and -1.0 becomes -32767.
        f = std::clamp(f, -1.0f, 1.0f);
        const auto v = static_cast<int16_t>(std::lround(f * 32767.0f));
        std::memcpy(to + 2 * i, &v, 2);
    }
    (void)target->Unlock();
    (void)source->Unlock();
    (void)target->SetCurrentLength(values * 2);
    // The output keeps the input's time and duration.
    LONGLONG time = 0, duration = 0;
    (void)in->GetSampleTime(&time);
    (void)in->GetSampleDuration(&duration);
    (void)out->SetSampleTime(time);
    (void)out->SetSampleDuration(duration);
    return S_OK;
}

HRESULT create_resampler_double(IMFTransform** resampler) {
    *resampler = new ResamplerDouble; // starts with the caller's reference
    return S_OK;
}

// --- CPU stand-ins for the GPU stages ------------------------------------------------------------

namespace {

// The CPU stages compile nothing and always succeed.
bool cpu_compile(wchar_t*, size_t) {
    return true;
}

// The staging texture has the input size and is also the output. The output size is recorded but
// never applied.
bool cpu_resize_create(ResizeStage& stage, ID3D11Device* device, uint32_t in_width, uint32_t in_height,
                       uint32_t out_width, uint32_t out_height, bool) {
    stage.staging = test_support::make_texture(device, in_width, in_height, DXGI_FORMAT_B8G8R8A8_UNORM,
                                               D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET);
    if (!stage.staging) return false;
    stage.output = stage.staging; // the double does not scale
    stage.in_width = in_width;
    stage.in_height = in_height;
    stage.out_width = out_width;
    stage.out_height = out_height;
    return true;
}

void cpu_resize_run(const ResizeStage&, ID3D11DeviceContext*) {}

// The flags request no shader or render-target binding. For example, 640x360 gives a 640x540
// texture.
bool cpu_output_create(OutputTexture& record, ID3D11Device* device, uint32_t width, uint32_t height,
                       DXGI_FORMAT) {
    // Wine has no NV12 textures: the same planes in one R8 texture, height * 3 / 2 rows.
    record.texture = test_support::make_texture(device, width, height * 3 / 2, DXGI_FORMAT_R8_UNORM);
    return record.texture != nullptr;
}

// Only a shader-resource view of the source is made, and the stage's size is recorded. The two
// flags are ignored.
bool cpu_color_create(ColorStage& stage, ID3D11Device* device, ID3D11Texture2D* source, uint32_t width,
                      uint32_t height, bool, bool) {
    stage.width = width;
    stage.height = height;
    return SUCCEEDED(device->CreateShaderResourceView(source, nullptr, &stage.source_srv));
}

// Reads the source picture through a staging copy and writes BT.709 limited-range planes.
void cpu_color_run(const ColorStage& stage, ID3D11DeviceContext* context, const OutputTexture& output) {
    ComPtr<ID3D11Resource> resource;
    stage.source_srv->GetResource(&resource);
    ComPtr<ID3D11Texture2D> source;
    if (FAILED(resource.As(&source))) return;
    D3D11_TEXTURE2D_DESC d{};
    source->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Device> device;
    context->GetDevice(&device);
    ComPtr<ID3D11Texture2D> readable;
    if (FAILED(device->CreateTexture2D(&d, nullptr, &readable))) return;
    context->CopyResource(readable.Get(), source.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(readable.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return;
    const uint32_t w = stage.width, h = stage.height;
    std::vector<uint8_t> planes(static_cast<size_t>(w) * h * 3 / 2, 128);
    for (uint32_t y = 0; y < h && y < d.Height; ++y) {
        const auto* row =
            static_cast<const uint8_t*>(mapped.pData) + static_cast<size_t>(y) * mapped.RowPitch;
        for (uint32_t x = 0; x < w && x < d.Width; ++x) {
            const float b = row[x * 4] / 255.0f, g = row[x * 4 + 1] / 255.0f, r = row[x * 4 + 2] / 255.0f;
            planes[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(16.0f + 219.0f * (0.2126f * r + 0.7152f * g + 0.0722f * b) + 0.5f);
        }
    }
    context->Unmap(readable.Get(), 0);
    // The whole planes array goes into subresource 0 with a row pitch of w bytes, which matches
    // the R8 texture from cpu_output_create.
    context->UpdateSubresource(output.texture.Get(), 0, nullptr, planes.data(), w, 0);
}

} // namespace

// The entries are in the order compile, resize create, resize run, output create, color create and
// color run.
const GpuStageFunctions cpu_gpu_stages = {cpu_compile,       cpu_resize_create, cpu_resize_run,
                                          cpu_output_create, cpu_color_create,  cpu_color_run};

// A staging copy of the texture is mapped and its first byte returned. The result is 0 if the copy
// cannot be made or mapped.
uint8_t read_first_byte(ID3D11Texture2D* texture) {
    ComPtr<ID3D11Device> device;
    texture->GetDevice(&device);
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    D3D11_TEXTURE2D_DESC d{};
    texture->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> readable;
    if (FAILED(device->CreateTexture2D(&d, nullptr, &readable))) return 0;
    ComPtr<ID3D10Multithread> multithread;
    // If the context offers ID3D10Multithread, the copy and map run inside its lock, since
    // WriteSample may call this from another thread than the one using the context.
    if (SUCCEEDED(context.As(&multithread))) multithread->Enter();
    context->CopyResource(readable.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    uint8_t value = 0;
    if (SUCCEEDED(context->Map(readable.Get(), 0, D3D11_MAP_READ, 0, &mapped))) {
        value = *static_cast<const uint8_t*>(mapped.pData);
        context->Unmap(readable.Get(), 0);
    }
    if (multithread) multithread->Leave();
    return value;
}
