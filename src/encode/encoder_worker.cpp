// The encoder worker: the only writer of the MP4. Video has priority: the whole video queue is written
// before each single audio block.
#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/mul_div.h"
#include "core/app.h"
#include "core/trace.h"
#include "encode/encoder.h"
#include "encode/encoder_internal.h"
#include "encode/mf_declarations.h"

namespace {

void return_sample(std::atomic<uint64_t>& mask, uint32_t index) {
    mask.fetch_or(uint64_t{1} << index);
    WakeByAddressSingle(&mask);
}

// Gives pooled sample `i` to the writer. Its owner is set first, and the pool's reference is dropped
// whatever WriteSample answers: the release callback puts the sample back once the last reference is
// gone (at once after a failed write). A sample that went back with its owner still set would refuse
// every later SetAllocator (MF_E_NOTACCEPTING until its callback ran), so it is never returned by hand
// once the owner is set. `call` names the failed call.
HRESULT write_pooled_sample(Encoder& e, DWORD stream, uint32_t i, IMFSample* sample,
                            IMFAsyncCallback* callback, std::atomic<uint64_t>& mask, const wchar_t** call) {
    ComPtr<IMFTrackedSample> tracked;
    *call = L"SetAllocator";
    HRESULT hr = sample->QueryInterface(IID_PPV_ARGS(&tracked));
    if (SUCCEEDED(hr)) hr = tracked->SetAllocator(callback, nullptr);
    tracked.Reset();
    if (FAILED(hr)) {
        return_sample(mask, i); // no owner: the pool keeps its reference
        return hr;
    }
    *call = L"WriteSample";
    hr = e.writer->WriteSample(stream, sample);
    sample->Release(); // the writer holds it, or nobody: either way the callback gives it back
    return hr;
}

// A failed write of either stream: a lost device, or the file cannot be written (the frame path and
// the tick thread then stop the recording). The first one is traced with the failed call.
void note_write_failure(Encoder& e, const wchar_t* stream, const wchar_t* call, HRESULT hr) {
    if (is_device_lost(hr)) {
        note_device_lost(e, hr);
        return;
    }
    if (e.write_failed.exchange(1) == 0) {
        e.write_failed_call = call;
        e.write_failed_result = hr;
        trace_eventf(L"encoder.write_failed stream=%ls call=%ls hr=0x%08X", stream, call,
                     static_cast<unsigned>(hr));
    }
}

// Half a second after the last refresh: the bytes written so far, for the size limit.
void refresh_statistics(Encoder& e) {
    const int64_t tps = e.ticks_per_second.load();
    const int64_t now = performance_counter();
    if (tps <= 0 || now - e.stats_time < tps / 2) return;
    uint64_t bytes = 0;
    MF_SINK_WRITER_STATISTICS stats{};
    stats.cb = sizeof stats;
    if (FAILED(e.writer->GetStatistics(static_cast<DWORD>(e.video_stream), &stats))) return;
    bytes = stats.qwByteCountProcessed;
    for (uint32_t k = 0; k < e.audio_tracks.count; ++k) {
        MF_SINK_WRITER_STATISTICS audio{};
        audio.cb = sizeof audio;
        if (SUCCEEDED(e.writer->GetStatistics(static_cast<DWORD>(e.audio_track_streams[k]), &audio)))
            bytes += audio.qwByteCountProcessed;
    }
    e.bytes_processed = bytes;
    e.stats_time = now;
    e.stats_ready = 1;
}

void write_video(Encoder& e, const EncoderMessage& m) {
    const uint32_t i = m.sample_index;
    if (i >= encoder_video_pool_size) return;
    if (e.device_lost.load()) { // nothing more is written on a lost device
        return_sample(e.video_free_mask, i);
        return;
    }
    if (e.time_base.load() == 0) e.time_base = m.time;
    const VideoStamp stamp = stamp_video(m.time, e.time_base.load(), e.have_video != 0, e.last_video_time,
                                         m.ticks_per_second, e.framerate_num, e.framerate_den);
    encoder_set_stage(e, stage_video_write_sample);
    IMFSample* sample = e.video_samples[i];
    (void)sample->SetSampleDuration(stamp.duration);
    (void)sample->SetSampleTime(stamp.sample_time);
    if (e.discontinuity_pending.exchange(0) != 0)
        (void)sample->SetUINT32(MFSampleExtension_Discontinuity, 1);
    else
        (void)sample->DeleteItem(MFSampleExtension_Discontinuity);
    const wchar_t* call = nullptr;
    const HRESULT hr = write_pooled_sample(e, static_cast<DWORD>(e.video_stream), i, sample,
                                           e.video_release_callback, e.video_free_mask, &call);
    if (FAILED(hr)) {
        note_write_failure(e, L"video", call, hr);
        return;
    }
    e.frames_written.fetch_add(1);
    e.have_video = 1;
    e.last_video_time = stamp.time;
    refresh_statistics(e);
}

void send_stream_tick(Encoder& e, const EncoderMessage& m) {
    encoder_set_stage(e, stage_video_stream_tick);
    const int64_t time_base = e.time_base.load();
    if (time_base == 0 || e.device_lost.load()) return;
    const StreamTickPlan plan = plan_stream_tick(m.time, e.have_video != 0, e.last_video_time,
                                                 m.ticks_per_second, e.framerate_num, e.framerate_den);
    const auto stream = static_cast<DWORD>(e.video_stream);
    if (plan.duplicate) {
        (void)e.writer->SendStreamTick(stream,
                                       ticks_to_hns(plan.duplicate_time - time_base, m.ticks_per_second));
        e.video_duplicate_frames.fetch_add(1);
    }
    if (plan.gap) {
        (void)e.writer->SendStreamTick(stream, ticks_to_hns(plan.gap_time - time_base, m.ticks_per_second));
        e.video_stream_ticks.fetch_add(1);
        e.discontinuity_pending = 1;
    }
    e.last_video_time = plan.last_video_time;
}

// Moves audio track `k`'s resampler output into free audio samples and writes them to its stream,
// waiting up to wait_ms for a free sample when the pool is empty.
void drain_resampler(Encoder& e, uint32_t k, DWORD wait_ms) {
    for (;;) {
        uint64_t mask = e.audio_free_mask.load();
        if (mask == 0) {
            if (wait_ms == 0) return;
            uint64_t zero = 0;
            if (!WaitOnAddress(&e.audio_free_mask, &zero, sizeof zero, wait_ms)) return;
            mask = e.audio_free_mask.load();
            if (mask == 0) return;
        }
        const auto i = static_cast<uint32_t>(lowest_free_slot(mask));
        IMFSample* sample = e.audio_samples[i];
        MFT_OUTPUT_DATA_BUFFER output{0, sample, 0, nullptr};
        DWORD status = 0;
        const HRESULT hr = e.audio_resamplers[k]->ProcessOutput(0, 1, &output, &status);
        if (output.pEvents) output.pEvents->Release();
        if (hr == MF_E_TRANSFORM_NEED_MORE_INPUT) return; // the sample stays free
        if (FAILED(hr)) return;
        e.audio_free_mask.fetch_and(~(uint64_t{1} << i));
        const wchar_t* call = nullptr;
        const HRESULT written =
            write_pooled_sample(e, static_cast<DWORD>(e.audio_track_streams[k]), i, sample,
                                e.audio_release_callback, e.audio_free_mask, &call);
        if (FAILED(written)) { // this output is lost: counted, and reported like a failed video write
            e.encoder_audio_dropped.fetch_add(1);
            note_write_failure(e, L"audio", call, written);
            return;
        }
    }
}

// One track's frames of a block into the track's resampler, stamped `stamp`, and its output written.
// The block holds every track's frames side by side (capture_block_align bytes each).
void write_track(Encoder& e, uint32_t k, const EncoderMessage& m, const AudioStamp& stamp) {
    const uint32_t align = e.capture_block_align, tracks = e.audio_tracks.count;
    const DWORD bytes = m.frame_count * align;
    ComPtr<IMFMediaBuffer> buffer;
    BYTE* data = nullptr;
    if (FAILED(MFCreateMemoryBuffer(bytes, &buffer)) || FAILED(buffer->Lock(&data, nullptr, nullptr))) {
        e.encoder_audio_dropped.fetch_add(1);
        return;
    }
    const auto* source = static_cast<const uint8_t*>(m.buffer);
    if (tracks == 1) {
        std::memcpy(data, source, bytes);
    } else {
        for (uint32_t i = 0; i < m.frame_count; ++i)
            std::memcpy(data + static_cast<size_t>(i) * align,
                        source + (static_cast<size_t>(i) * tracks + k) * align, align);
    }
    (void)buffer->Unlock();
    (void)buffer->SetCurrentLength(bytes);
    // A new input sample for every block: ProcessInput lets the resampler keep a reference to it and
    // read it later, so a sample once given is never changed again.
    ComPtr<IMFSample> input;
    if (FAILED(MFCreateSample(&input)) || FAILED(input->AddBuffer(buffer.Get()))) {
        e.encoder_audio_dropped.fetch_add(1);
        return;
    }
    buffer.Reset();
    (void)input->SetSampleTime(stamp.time);
    (void)input->SetSampleDuration(stamp.duration);

    IMFTransform* resampler = e.audio_resamplers[k].Get();
    bool accepted = false, refused = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (resampler->ProcessInput(0, input.Get(), 0) != MF_E_NOTACCEPTING) {
            accepted = true;
            break;
        }
        refused = true;
        e.audio_backpressure_events.fetch_add(1);
        drain_resampler(e, k, 25);
        SwitchToThread();
    }
    if (accepted) drain_resampler(e, k, refused ? 25 : 0);
    if (!accepted) e.encoder_audio_dropped.fetch_add(1);
}

// Every track of the block, with one stamp: the tracks share the mix's time line.
void write_audio(Encoder& e, const EncoderMessage& m) {
    encoder_set_stage(e, stage_audio_process_input);
    if (e.audio_stream < 0 || !m.buffer) return;
    const AudioStamp stamp = stamp_audio(m.time, e.time_base.load(), m.ticks_per_second, m.frame_count,
                                         e.capture_sample_rate, e.next_audio_time);
    e.next_audio_time = stamp.next_audio_time;
    for (uint32_t k = 0; k < e.audio_tracks.count; ++k)
        if (e.audio_resamplers[k]) write_track(e, k, m, stamp);
}

void handle(Encoder& e, const EncoderMessage& m) {
    switch (m.kind) {
    case message_video_sample: write_video(e, m); break;
    case message_stream_tick: send_stream_tick(e, m); break;
    case message_audio_block:
        write_audio(e, m);
        std::free(m.buffer);
        break;
    default: break;
    }
}

bool take(Encoder& e, EncoderQueue& q, EncoderMessage& out) {
    EnterCriticalSection(&e.lock);
    const bool taken = queue_take(q, out);
    LeaveCriticalSection(&e.lock);
    return taken;
}

// Sleeps on work_event unless a message is queued. worker_waiting is set under the lock the posts take,
// so a message posted after the queues were found empty always signals the event (no lost wake-up). A
// stale signal (the stop request's, or one left from a wait that ended otherwise) only costs one more
// pass of the loop.
void wait_for_work(Encoder& e) {
    EnterCriticalSection(&e.lock);
    const bool idle = e.video_queue.count == 0 && e.audio_queue.count == 0;
    e.worker_waiting = idle;
    LeaveCriticalSection(&e.lock);
    // Unbounded: a post signals while worker_waiting is set, and the stop request always signals.
    if (idle) WaitForSingleObject(e.work_event, INFINITE);
}

} // namespace

DWORD encoder_worker(Encoder& e) noexcept {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    trace_eventf(L"encoder.worker_started tid=%lu", GetCurrentThreadId());
    for (;;) {
        EncoderMessage m;
        bool took_video = false;
        while (take(e, e.video_queue, m)) {
            handle(e, m);
            e.last_progress = performance_counter();
            took_video = true;
        }
        if (take(e, e.audio_queue, m)) {
            // Audio queued before the stop request is written while the request's allowance lasts.
            if (e.stop_requested.load() != 0 &&
                mul_div_i64(performance_counter() - e.stop_requested_at.load(), 1000, qpc_frequency) >=
                    static_cast<int64_t>(e.stop_audio_allowance_ms.load())) {
                std::free(m.buffer);
                ++e.audio_dropped_at_stop;
            } else {
                handle(e, m);
            }
            e.last_progress = performance_counter();
            continue;
        }
        if (took_video) continue;
        if (e.stop_requested.load() == 0) {
            wait_for_work(e);
            continue;
        }
        if (encoder_queued_count(e) != 0) continue;
        break;
    }
    if (e.audio_dropped_at_stop != 0)
        trace_eventf(L"stop.audio_dropped_to_finalize=%lu",
                     static_cast<unsigned long>(e.audio_dropped_at_stop));
    e.finalize_ok = encoder_finalize(e) ? 1 : 0;
    e.worker_done = 1;
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}

void release_gpu_stages(Encoder& e) {
    for (OutputTexture& output : e.outputs)
        output = {};
    e.held_picture = {};
    e.color = {};
    e.resize = {};
    e.staging_rtv.Reset();
}

void release_sample_pools(Encoder& e, DWORD wait_ms) {
    struct Pool {
        IMFSample** samples;
        uint32_t size;
        std::atomic<uint64_t>* mask;
    };
    const Pool pools[] = {
        {e.video_samples, encoder_video_pool_size, &e.video_free_mask},
        {e.audio_samples, static_cast<uint32_t>(std::size(e.audio_samples)), &e.audio_free_mask}};
    const int64_t start = performance_counter();
    for (const Pool& pool : pools) {
        uint64_t all = 0;
        for (uint32_t i = 0; i < pool.size; ++i)
            if (pool.samples[i]) all |= uint64_t{1} << i;
        // Samples the writer still holds come back through their release callbacks once it lets go.
        for (;;) {
            uint64_t mask = pool.mask->load();
            if ((mask & all) == all) break;
            const int64_t elapsed_ms = (performance_counter() - start) * 1000 / qpc_frequency;
            if (elapsed_ms >= static_cast<int64_t>(wait_ms)) break;
            WaitOnAddress(pool.mask, &mask, sizeof mask, static_cast<DWORD>(wait_ms - elapsed_ms));
        }
        const uint64_t free_mask = pool.mask->exchange(0);
        uint32_t missing = 0;
        for (uint32_t i = 0; i < pool.size; ++i) {
            if (!pool.samples[i]) continue;
            if (free_mask & (uint64_t{1} << i)) {
                pool.samples[i]->Release(); // the pool's one reference
                pool.samples[i] = nullptr;
            } else {
                ++missing; // still held elsewhere: the pool holds no reference to release
            }
        }
        if (missing != 0) trace_eventf(L"encoder.samples_not_returned count=%u", missing);
    }
}

void release_unwritten_samples(Encoder& e) {
    for (IMFSample*& sample : e.video_samples)
        if (sample) std::exchange(sample, nullptr)->Release();
    for (IMFSample*& sample : e.audio_samples)
        if (sample) std::exchange(sample, nullptr)->Release();
    e.video_free_mask = 0;
    e.audio_free_mask = 0;
}

bool encoder_finalize(Encoder& e) {
    for (uint32_t k = 0; k < max_audio_tracks; ++k) {
        ComPtr<IMFTransform>& resampler = e.audio_resamplers[k];
        if (!resampler) continue;
        if (e.audio_stream >= 0 && k < e.audio_tracks.count) {
            encoder_set_stage(e, stage_audio_flush);
            (void)resampler->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
            if (e.writer) drain_resampler(e, k, 250);
        }
        resampler.Reset();
    }
    encoder_set_stage(e, stage_finalize);
    bool ok = false;
    if (e.writer) {
        int64_t last = 0;
        for (int32_t stream : {e.video_stream, e.audio_stream}) {
            if (stream < 0) continue;
            MF_SINK_WRITER_STATISTICS stats{};
            stats.cb = sizeof stats;
            if (SUCCEEDED(e.writer->GetStatistics(static_cast<DWORD>(stream), &stats)) &&
                stats.llLastTimestampProcessed > last)
                last = stats.llLastTimestampProcessed;
        }
        e.duration = last;
        const HRESULT hr = e.writer->Finalize();
        e.finalize_result = hr;
        if (FAILED(hr)) trace_eventf(L"encoder.finalize_failed hr=0x%08X", static_cast<unsigned>(hr));
        ok = SUCCEEDED(hr);
        e.writer.Reset();
    }
    // Our media sink outlives the writer: the sink writer never shuts it down, so it is shut down here,
    // after the writer's last reference is gone (and also when Finalize failed: the file then stays a
    // crash-safe fragmented MP4 for start-up recovery).
    if (e.media_sink) {
        if (const HRESULT hr = e.media_sink->Shutdown(); FAILED(hr))
            trace_eventf(L"encoder.media_sink_shutdown_failed hr=0x%08X", static_cast<unsigned>(hr));
        e.media_sink.Reset();
    }
    release_sample_pools(e, 1000);
    release_gpu_stages(e);
    e.multithread.Reset();
    e.context.Reset();
    e.device.Reset();
    encoder_set_stage(e, stage_idle);
    return ok;
}
