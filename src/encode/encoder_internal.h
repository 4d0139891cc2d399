#pragma once
// Pieces shared by the encoder's own files; not for other subsystems.
#include "encode/encoder.h"

// The worker thread's body (encoder_worker.cpp).
DWORD encoder_worker(Encoder& encoder) noexcept;

// Both queues empty, the life-cycle flags 0, stage idle, last_progress now (encoder_queue.cpp).
void reset_worker_state(Encoder& encoder);

// Gives the encoder the two process-wide sample release callbacks (encoder_release_callbacks.cpp).
void install_release_callbacks(Encoder& encoder);

// Releases the pool's references to the free samples of both pools and forgets them. Samples the sink
// writer still holds are waited for up to `wait_ms` first (their release callbacks give them back).
void release_sample_pools(Encoder& encoder, DWORD wait_ms = 0);

// A failed set-up gave no sample to the writer, and its free masks are still zero: releases every
// sample of both pools, forgets them and clears both masks.
void release_unwritten_samples(Encoder& encoder);

// True for the HRESULTs of a removed or reset graphics device. The first such result of a recording
// traces "encoder.device_lost hr=0x%08X", marks device_lost and asks the main window to stop.
bool is_device_lost(HRESULT hr);
void note_device_lost(Encoder& encoder, HRESULT hr);

// Releases the GPU stages, the output textures and staging_rtv.
void release_gpu_stages(Encoder& encoder);
