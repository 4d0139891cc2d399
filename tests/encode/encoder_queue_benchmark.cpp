// encoder_post and the worker's take of one message, without contention (no worker runs).
// Prints "encoder.post_take <median ns> ns".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "encode/encoder.h"

int main() {
    if (!encoder_process_init(encoder)) return 1;
    encoder.running = 1;
    const EncoderMessage tick{message_stream_tick, 0, 1, 10000000, nullptr, 0};
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> batches;
    constexpr int per_batch = 10000;
    EncoderMessage taken{};
    for (int batch = 0; batch < 101; ++batch) {
        QueryPerformanceCounter(&start);
        for (int i = 0; i < per_batch; ++i) {
            encoder_post(encoder, tick);
            EnterCriticalSection(&encoder.lock); // what the worker does to take one
            queue_take(encoder.video_queue, taken);
            LeaveCriticalSection(&encoder.lock);
        }
        QueryPerformanceCounter(&end);
        batches.push_back((end.QuadPart - start.QuadPart) * 1e9 / frequency.QuadPart / per_batch);
    }
    std::nth_element(batches.begin(), batches.begin() + 50, batches.end());
    std::printf("encoder.post_take %.1f ns\n", batches[50]);
    return 0;
}
