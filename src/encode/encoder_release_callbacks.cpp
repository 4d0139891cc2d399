// The two sample release callbacks. The sink writer hands each written sample back through the tracked
// sample's allocator callback, on Media Foundation's multithreaded work queue; the callback marks the
// sample's pool slot free. They are statically allocated and live for the whole process, so AddRef and
// Release count nothing.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include "encode/encoder.h"
#include "encode/encoder_internal.h"

namespace {

class SampleReleaseCallback final : public IMFAsyncCallback {
  public:
    SampleReleaseCallback(IMFSample** samples, uint32_t count, std::atomic<uint64_t>& mask)
        : samples_(samples), count_(count), mask_(mask) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override {
        if (!object) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IMFAsyncCallback)) {
            *object = static_cast<IMFAsyncCallback*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return 1; }
    ULONG STDMETHODCALLTYPE Release() noexcept override { return 1; }
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD* flags, DWORD* queue) noexcept override {
        if (flags) *flags = 0;
        if (queue) *queue = MFASYNC_CALLBACK_QUEUE_MULTITHREADED;
        return S_OK;
    }
    // The result's object is the returned sample. The IMFSample reference from the query becomes the
    // pool's own reference to the free sample.
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult* result) noexcept override {
        IUnknown* object = nullptr;
        if (!result || FAILED(result->GetObject(&object)) || !object) return S_OK;
        IMFSample* sample = nullptr;
        const HRESULT hr = object->QueryInterface(IID_PPV_ARGS(&sample));
        object->Release();
        if (FAILED(hr) || !sample) return S_OK;
        for (uint32_t i = 0; i < count_; ++i) {
            if (samples_[i] == sample) {
                mask_.fetch_or(uint64_t{1} << i);
                WakeByAddressSingle(&mask_);
                return S_OK;
            }
        }
        sample->Release(); // not one of this recording's samples any more: keep no reference
        return S_OK;
    }

  private:
    IMFSample** samples_;
    uint32_t count_;
    std::atomic<uint64_t>& mask_;
};

} // namespace

void install_release_callbacks(Encoder& e) {
    // Process-wide, never destroyed: the work queue may call them until the last sample comes back.
    static SampleReleaseCallback video_callback(e.video_samples, encoder_video_pool_size, e.video_free_mask);
    static SampleReleaseCallback audio_callback(e.audio_samples, encoder_audio_pool_size, e.audio_free_mask);
    e.video_release_callback = &video_callback;
    e.audio_release_callback = &audio_callback;
}
