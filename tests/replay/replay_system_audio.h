#pragma once
// The replay's whole-system sound: a double of the whole-system loopback client (Wine has no loopback
// capture of its own). While installed, audio_platform.create_enumerator answers with an enumerator
// whose default playback device is the double; every other question (the microphone, the endpoint
// notifications) goes to the system's enumerator, so the real microphone client records as before.
//
// The double's audio clients behave as the documentation describes a shared-mode loopback stream of a
// 48 kHz float stereo device: GetMixFormat gives that format (the only one Initialize takes), a playback
// stream (the program's silence player) takes its buffers, and a capture stream initialised with
// AUDCLNT_STREAMFLAGS_LOOPBACK and AUDCLNT_STREAMFLAGS_EVENTCALLBACK delivers, from Start to Stop, one
// packet per 10-ms device period once that period has passed, signals its event, and stamps each packet
// with its device position and the performance-counter time (100-ns units) of its first frame. What it
// captures is the sound given to replay_system_audio_install: frame k is heard at start_qpc + k / 48000 s
// on the performance counter (silence, flagged AUDCLNT_BUFFERFLAGS_SILENT, before and after it).
#include <cstddef>
#include <cstdint>

// Installs the double (before the recording starts) for `pcm`, interleaved 48 kHz float stereo, which
// must stay valid until replay_system_audio_uninstall. Its time line starts with
// replay_system_audio_set_start; until then the device is silent.
void replay_system_audio_install(const float* pcm, size_t frames);
void replay_system_audio_set_start(int64_t start_qpc);
// Puts the product's enumerator back (after every client of the double was released).
void replay_system_audio_uninstall();
// Packets the double's capture streams delivered, and how many of them carried sound.
struct ReplaySystemAudioCounts {
    uint64_t packets, sounding;
};
ReplaySystemAudioCounts replay_system_audio_counts();
