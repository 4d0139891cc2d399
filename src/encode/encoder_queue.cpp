// The producers' side of the encoder: the two queues, the video and audio submissions, the stop protocol.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/trace.h"
#include "encode/encoder.h"
#include "encode/encoder_internal.h"
#include "core/recording.h"

bool encoder_post(Encoder& e, const EncoderMessage& message) {
    EnterCriticalSection(&e.lock);
    bool queued = false, wake = false;
    // Work waits from the post that finds both queues empty: the watchdog measures a stall from then,
    // not from the last message of a pause (nothing is posted while paused) or of a sleep.
    const bool was_empty = e.video_queue.count == 0 && e.audio_queue.count == 0;
    if (e.running.load() != 0)
        queued = queue_push(message.kind == message_audio_block ? e.audio_queue : e.video_queue, message);
    // The worker sets worker_waiting under this lock after finding the queues empty, so either it sees
    // this message before it waits or this post sees the flag and signals.
    if (queued && was_empty) e.last_progress = performance_counter();
    if (queued && e.worker_waiting) {
        e.worker_waiting = false;
        wake = true;
    }
    LeaveCriticalSection(&e.lock);
    if (wake) SetEvent(e.work_event);
    return queued;
}

int32_t encoder_queued_count(Encoder& e) {
    EnterCriticalSection(&e.lock);
    const int32_t count = e.video_queue.count + e.audio_queue.count;
    LeaveCriticalSection(&e.lock);
    return count;
}

void encoder_set_stage(Encoder& e, int32_t code) {
    e.stage.store(code);
}

const wchar_t* encoder_stage_name(int32_t code) {
    switch (code) {
    case stage_video_write_sample: return L"video.write_sample";
    case stage_video_stream_tick: return L"video.stream_tick";
    case stage_audio_process_input: return L"audio.process_input";
    case stage_audio_flush: return L"audio.flush";
    case stage_finalize: return L"finalize";
    default: return L"idle";
    }
}

void reset_worker_state(Encoder& e) {
    EnterCriticalSection(&e.lock);
    e.video_queue.head = e.video_queue.tail = e.video_queue.count = 0;
    e.audio_queue.head = e.audio_queue.tail = e.audio_queue.count = 0;
    e.worker_waiting = false;
    LeaveCriticalSection(&e.lock);
    for (auto* flag : {&e.running, &e.stop_requested, &e.finalize_ok, &e.worker_done, &e.stats_ready,
                       &e.stop_timed_out, &e.worker_abandoned})
        flag->store(0);
    e.bytes_processed = 0;
    e.stage = stage_idle;
    e.last_progress = performance_counter();
}

bool is_device_lost(HRESULT hr) {
    return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET || hr == DXGI_ERROR_DEVICE_HUNG ||
           hr == DXGI_ERROR_DRIVER_INTERNAL_ERROR;
}

void note_device_lost(Encoder& e, HRESULT hr) {
    if (e.device_lost.exchange(1) != 0) return;
    trace_eventf(L"encoder.device_lost hr=0x%08X", static_cast<unsigned>(hr));
    PostMessageW(main_window, WM_REC_STOP, 0, 0);
}

namespace {

// Gives sample `index` back to the pool and wakes one waiter.
void return_video_sample(Encoder& e, uint32_t index) {
    e.video_free_mask.fetch_or(uint64_t{1} << index);
    WakeByAddressSingle(&e.video_free_mask);
}

// The copy box: the crop, limited to the captured texture and, from its top-left corner, to the input
// size. Sets `partial` when the box does not fill the input size (the staging texture is then cleared).
bool copy_box(const RECT& crop, uint32_t texture_width, uint32_t texture_height, uint32_t input_width,
              uint32_t input_height, D3D11_BOX& box, bool& partial) {
    const LONG left = std::max<LONG>(crop.left, 0), top = std::max<LONG>(crop.top, 0);
    const LONG right = std::min<LONG>(crop.right, static_cast<LONG>(texture_width));
    const LONG bottom = std::min<LONG>(crop.bottom, static_cast<LONG>(texture_height));
    if (right <= left || bottom <= top) return false;
    const auto width = std::min<uint32_t>(input_width, static_cast<uint32_t>(right - left));
    const auto height = std::min<uint32_t>(input_height, static_cast<uint32_t>(bottom - top));
    box = {static_cast<UINT>(left),         static_cast<UINT>(top),          0,
           static_cast<UINT>(left) + width, static_cast<UINT>(top) + height, 1};
    partial = width < input_width || height < input_height;
    return true;
}

// Takes the lowest free pooled sample, waiting up to wait_ms when none is free; -1 when none became
// free. Another capture thread may take the same one, so the claim is retried.
int32_t claim_video_sample(Encoder& e, DWORD wait_ms) {
    uint64_t mask = e.video_free_mask.load();
    if (mask == 0) {
        uint64_t zero = 0;
        WaitOnAddress(&e.video_free_mask, &zero, sizeof zero, wait_ms);
    }
    mask = e.video_free_mask.load();
    while (mask != 0) {
        const int32_t i = lowest_free_slot(mask);
        const uint64_t bit = uint64_t{1} << i;
        if (e.video_free_mask.compare_exchange_weak(mask, mask & ~bit)) return i;
    }
    e.video_sample_wait_failures.fetch_add(1);
    return -1;
}

// Copies `crop` of `texture` into the staging texture and runs the GPU stages into `output`. False
// for an empty box (the crop lies outside the texture) or failed GPU work (traced; a lost device noted).
bool convert_frame(Encoder& e, ID3D11Texture2D* texture, const RECT& crop, const OutputTexture& output) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    D3D11_BOX box{};
    bool partial = false;
    if (!copy_box(crop, desc.Width, desc.Height, e.input_width, e.input_height, box, partial)) return false;
    e.multithread->Enter();
    if (partial) {
        const float black[4] = {0, 0, 0, 0};
        e.context->ClearRenderTargetView(e.staging_rtv.Get(), black);
    }
    e.context->CopySubresourceRegion(e.resize.staging.Get(), 0, 0, 0, 0, texture, 0, &box);
    resize_stage_run(e.resize, e.context.Get());
    color_stage_run(e.color, e.context.Get(), output);
    e.context->Flush();
    // The stages report nothing; a removed or reset device shows here.
    const HRESULT hr = encoder_platform.device_removed_reason(e.device.Get());
    e.multithread->Leave();
    if (is_device_lost(hr))
        note_device_lost(e, hr);
    else if (FAILED(hr))
        trace_eventf(L"encoder.convert_failed hr=0x%08X", static_cast<unsigned>(hr));
    return SUCCEEDED(hr);
}

// Queues pooled sample `index` at `time`; a refused post gives it back to the pool.
bool post_video_sample(Encoder& e, int32_t index, int64_t time, int64_t ticks_per_second) {
    const EncoderMessage message{
        message_video_sample, static_cast<uint32_t>(index), time, ticks_per_second, nullptr, 0};
    if (encoder_post(e, message)) return true;
    return_video_sample(e, static_cast<uint32_t>(index));
    return false;
}

} // namespace

bool encoder_submit_video(Encoder& e, ID3D11Texture2D* texture, const RECT& crop, int64_t time,
                          int64_t ticks_per_second) {
    e.ticks_per_second = ticks_per_second;
    // A lost device writes nothing more; an encoder that is not running would refuse the post anyway.
    if (e.device_lost.load() || e.running.load() == 0) return false;
    const int32_t index = claim_video_sample(e, 2);
    bool queued = false;
    if (index >= 0) {
        if (convert_frame(e, texture, crop, e.outputs[index]))
            queued = post_video_sample(e, index, time, ticks_per_second);
        else
            return_video_sample(e, static_cast<uint32_t>(index)); // the frame is dropped
    }
    if (!queued) e.discontinuity_pending = 1;
    return queued;
}

bool encoder_hold_picture(Encoder& e, ID3D11Texture2D* texture, const RECT& crop) {
    if (e.device_lost.load() || e.running.load() == 0 || !e.held_picture.texture) return false;
    return convert_frame(e, texture, crop, e.held_picture);
}

bool encoder_write_held_picture(Encoder& e, int64_t time, int64_t ticks_per_second, DWORD wait_ms) {
    e.ticks_per_second = ticks_per_second;
    if (e.device_lost.load() || e.running.load() == 0 || !e.held_picture.texture) return false;
    const int32_t index = claim_video_sample(e, wait_ms);
    if (index < 0) return false;
    e.multithread->Enter();
    output_texture_copy(e.context.Get(), e.held_picture, e.outputs[index]);
    e.context->Flush();
    e.multithread->Leave();
    return post_video_sample(e, index, time, ticks_per_second);
}

bool encoder_submit_audio(const void* data, uint32_t frame_count, int64_t ticks_per_second) {
    Encoder& e = encoder;
    e.ticks_per_second = ticks_per_second;
    if (frame_count == 0) return true;
    // With several tracks each frame holds every track's frame side by side.
    const size_t bytes = static_cast<size_t>(frame_count) * e.capture_block_align *
                         std::max<uint32_t>(e.audio_tracks.count, 1);
    void* copy = std::malloc(bytes);
    if (!copy) return false;
    std::memcpy(copy, data, bytes);
    const EncoderMessage message{message_audio_block, 0,    static_cast<int64_t>(recording.audio_clock),
                                 ticks_per_second,    copy, frame_count};
    if (!encoder_post(e, message)) {
        std::free(copy);
        return false;
    }
    return true;
}

void encoder_request_stop(Encoder& e, uint32_t audio_allowance_ms) {
    e.running = 0; // from now on every post is refused
    e.stop_audio_allowance_ms = audio_allowance_ms;
    e.stop_requested_at = performance_counter();
    e.stop_requested = 1;
    SetEvent(e.work_event);
}

bool encoder_wait_worker(Encoder& e, DWORD timeout_ms) {
    if (!e.worker) return true;
    if (WaitForSingleObject(e.worker, timeout_ms) != WAIT_OBJECT_0) return false;
    CloseHandle(e.worker);
    e.worker = nullptr;
    e.worker_done = 1;
    return true;
}
