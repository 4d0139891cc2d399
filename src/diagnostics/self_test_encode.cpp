// The self-test's encoder group: the video encoders found for each codec, then a two-second recording
// of the built-in moving picture through the real encoder set-up, its queues, its worker and the sink
// writer over our MP4 writer (the platform's MP4 sink when ours cannot be set up here), read back with
// the box walks and hashed; and which of the two writers works.
#include "diagnostics/self_test_encode.h"

#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <mfapi.h>
#include <mftransform.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/settings.h"
#include "core/trace.h"
#include "diagnostics/self_test.h"
#include "diagnostics/self_test_checks.h"
#include "diagnostics/self_test_gpu_rules.h"
#include "encode/encoder.h"
#include "encode/encoder_rules.h"
#include "container/mp4_recover.h"
#include "encode/container_file_win.h"
#include "encode/media_foundation.h"
#include "encode/mf_declarations.h"
#include "encode/mp4_media_sink_file.h"
#include "output/file_hash.h"
#include "output/manifest.h"
#include "output/manifest_file.h"
#include "output/mp4_boxes.h"

using Microsoft::WRL::ComPtr;

namespace {

// The temporary recording, for the watchdog's thread: its path (written before `path_set`, unchanged
// until the flag is cleared) and, while our sink has the file open, a duplicate of the sink's handle
// through which the file is marked for deletion: however the process ends, the file goes with it.
struct TempRecording {
    wchar_t path[MAX_PATH + 64];
    std::atomic<bool> path_set{false};
    std::atomic<HANDLE> guard{nullptr};
};
TempRecording temp_recording;

void set_delete_disposition(HANDLE file, bool remove) {
    FILE_DISPOSITION_INFO disposition{remove ? TRUE : FALSE};
    if (!SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
        trace_call_failed(L"self_test.temporary_file_failed", L"SetFileInformationByHandle", GetLastError());
}

// The encoder's create_media_sink while the self-test records: the sink it wraps, then the guard.
decltype(EncoderPlatform::create_media_sink) wrapped_create_media_sink = nullptr;

HRESULT create_guarded_media_sink(const wchar_t* path, IMFMediaType* video_type,
                                  const Mp4SinkAudioStream* audio, uint32_t audio_count,
                                  IMFMediaSink** sink) {
    const HRESULT hr = wrapped_create_media_sink(path, video_type, audio, audio_count, sink);
    if (SUCCEEDED(hr) && sink && *sink) {
        if (const HANDLE guard = mp4_media_sink_duplicate_file(*sink)) {
            set_delete_disposition(guard, true);
            if (const HANDLE old = temp_recording.guard.exchange(guard)) CloseHandle(old);
        }
    }
    return hr;
}

// The platform's sink writer, made when ours could not be set up: our sink was shut down and its file
// deleted, which the guard would keep as long as it is open, so it is closed first.
decltype(EncoderPlatform::create_sink_writer) wrapped_create_sink_writer = nullptr;

HRESULT create_unguarded_sink_writer(const wchar_t* path, IMFAttributes* attributes, IMFSinkWriter** writer) {
    if (const HANDLE guard = temp_recording.guard.exchange(nullptr)) CloseHandle(guard);
    return wrapped_create_sink_writer(path, attributes, writer);
}

// The recording is done with (the worker ended): the file stays for the checks after all, and the
// guard is closed. The watchdog then removes the file by its name.
void release_guard() {
    if (const HANDLE guard = temp_recording.guard.exchange(nullptr)) {
        set_delete_disposition(guard, false);
        CloseHandle(guard);
    }
}

void forget_temp_recording() {
    release_guard();
    temp_recording.path_set.store(false);
}

} // namespace

void self_test_discard_recording() {
    // The guard keeps its disposition: the file goes when the process's handles close.
    if (temp_recording.guard.load()) return;
    if (temp_recording.path_set.load()) DeleteFileW(temp_recording.path);
}

namespace {

HRESULT list_video_encoders_mf(ID3D11Device* device, bool hardware, const GUID& output_subtype,
                               std::vector<std::wstring>& names) {
    names.clear();
    uint32_t count = 0;
    return enumerate_video_encoders(device, hardware, MFVideoFormat_NV12, output_subtype, count, &names);
}

struct Codec {
    uint32_t setting; // VideoCodec
    const wchar_t* name;
    const wchar_t* check; // without the ".hardware" / ".software"
    const GUID* subtype;
};
const Codec codecs[] = {
    {codec_h264, L"H.264", L"encode.h264", &MFVideoFormat_H264},
    {codec_h265, L"H.265", L"encode.h265", &MFVideoFormat_HEVC},
    {codec_av1, L"AV1", L"encode.av1", &MFVideoFormat_AV1},
};

// What the search found, by codec (VideoCodec) and kind (0 hardware, 1 software).
struct EncoderSearches {
    bool settings_codec_found; // the kind the settings ask for found the settings' codec
    HRESULT hr[3][2];
    uint32_t found[3][2];
};

// One line per codec and kind.
EncoderSearches check_encoders(SelfTest& run, ID3D11Device* device, const Settings& s) {
    EncoderSearches searches{};
    for (const Codec& codec : codecs)
        for (const bool hardware : {true, false}) {
            const std::wstring check = std::wstring(codec.check) + (hardware ? L".hardware" : L".software");
            const bool needed = codec.setting == s.VideoCodec && hardware == (s.HardwareEncoder != 0);
            const wchar_t* kind = hardware ? L"hardware" : L"software";
            if (hardware && !device) {
                self_test_add(run, CheckStatus::missing, check.c_str(), needed,
                              L"no %ls %ls encoder searched: no Direct3D 11 device", codec.name, kind);
                continue;
            }
            std::vector<std::wstring> names;
            const HRESULT hr =
                self_test_encoder_search.list_video_encoders(device, hardware, *codec.subtype, names);
            searches.hr[codec.setting][hardware ? 0 : 1] = hr;
            searches.found[codec.setting][hardware ? 0 : 1] = static_cast<uint32_t>(names.size());
            if (SUCCEEDED(hr) && !names.empty()) {
                std::wstring list;
                for (const std::wstring& name : names)
                    list += (list.empty() ? L"" : L"; ") + name;
                self_test_add(run, CheckStatus::ok, check.c_str(), needed, L"%ls %ls: %ls", codec.name, kind,
                              list.c_str());
                if (needed) searches.settings_codec_found = true;
                continue;
            }
            self_test_add(run, FAILED(hr) ? status_for_hresult(hr) : CheckStatus::missing, check.c_str(),
                          needed, L"no %ls %ls encoder: MFTEnum2 hr=0x%08X, %u found", codec.name, kind,
                          static_cast<unsigned>(hr), static_cast<unsigned>(names.size()));
        }
    return searches;
}

struct Recorded {
    uint32_t submitted, refused;
    bool worker_ended;
    int64_t ticks;
};

constexpr int64_t hand_in_limit_s = 8;

// Hands the frames in as the frame path does, one per frame time, from the capture's point of view:
// the picture is copied into a texture, then encoder_submit_video. A frame waits (at most 2 s) for a
// free sample first, so that a slow encoder makes the recording slower rather than shorter; after 8 s
// nothing more is handed in.
Recorded hand_in_frames(ID3D11Device* device, ID3D11Texture2D* texture) {
    Recorded r{0, 0, false, 0};
    ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(&context);
    const int64_t frame = frame_ticks(qpc_frequency, self_test_video_fps, 1);
    const int64_t start = performance_counter();
    // However slow the encoder, the frames are handed in within this time (the rest count as refused).
    const int64_t give_up = start + hand_in_limit_s * qpc_frequency;
    const RECT crop{0, 0, static_cast<LONG>(self_test_video_width),
                    static_cast<LONG>(self_test_video_height)};
    for (uint32_t i = 0; i < self_test_video_frames; ++i) {
        const int64_t due = start + static_cast<int64_t>(i) * frame;
        for (int64_t now = performance_counter(); now < due; now = performance_counter())
            Sleep(static_cast<DWORD>((due - now) * 1000 / qpc_frequency) + 1);
        const std::vector<uint8_t> picture =
            self_test_picture(self_test_video_width, self_test_video_height, i);
        context->UpdateSubresource(texture, 0, nullptr, picture.data(), self_test_video_width * 4, 0);
        const int64_t wait_until = std::min(performance_counter() + 2 * qpc_frequency, give_up);
        while (encoder.video_free_mask.load() == 0 && performance_counter() < wait_until) {
            uint64_t none = 0;
            WaitOnAddress(&encoder.video_free_mask, &none, sizeof none, 50);
        }
        if (performance_counter() < give_up &&
            encoder_submit_video(encoder, texture, crop, due, qpc_frequency))
            ++r.submitted;
        else
            ++r.refused;
    }
    r.ticks = performance_counter() - start;
    return r;
}

struct FileReader {
    HANDLE file;
};

bool read_file_at(void* context, uint64_t offset, uint8_t* out, size_t length) {
    const HANDLE file = static_cast<FileReader*>(context)->file;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(file, out, static_cast<DWORD>(length), &read, &at) && read == length;
}

// What the file turned out to be.
struct FileFindings {
    bool ok;
    const wchar_t* form; // "standard", "fragmented", "not fragmented", ...
};

// The box walks over the written file. Our writer leaves a standard MP4 at the stop (read by our own
// recovery's examination and by the output's box walk); the platform's sink a fragmented one for H.264
// with crash-safe output, else a plain one. Every written frame must be a video sample.
FileFindings check_file(SelfTest& run, const std::wstring& path, ContainerPath writer, bool fragmented,
                        uint64_t frames) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        self_test_add(run, CheckStatus::failed, L"encode.file", true, L"CreateFileW error=%lu",
                      GetLastError());
        return {false, L"unreadable"};
    }
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    FileReader reader{file};
    const auto bytes = static_cast<uint64_t>(size.QuadPart);
    const Mp4Verdict verdict = mp4_examine(bytes, read_file_at, &reader);
    const Mp4SampleCount samples = mp4_count_video_samples(bytes, read_file_at, &reader);
    const Mp4Examination exam = mp4_examine_recording(container_file_for_handle(&file), bytes);
    CloseHandle(file);
    const bool counted = samples.read_ok && samples.video_track && samples.samples == frames;
    FileFindings found{};
    if (writer == ContainerPath::own) {
        found.ok = exam.state == Mp4RecordingState::standard && exam.video_samples == frames && counted;
        found.form = exam.state == Mp4RecordingState::standard     ? L"standard"
                     : exam.state == Mp4RecordingState::fragmented ? L"fragmented (not finished)"
                     : exam.state == Mp4RecordingState::finishing  ? L"half-finished"
                                                                   : L"unusable";
    } else {
        found.ok = verdict.crash_safe == fragmented && counted && verdict.keep_bytes == bytes;
        found.form = verdict.crash_safe ? L"fragmented" : L"not fragmented";
    }
    const wchar_t* expected = writer == ContainerPath::own ? L"standard"
                              : fragmented                 ? L"fragmented"
                                                           : L"plain";
    self_test_add(
        run, found.ok ? CheckStatus::ok : CheckStatus::failed, L"encode.file", true,
        L"%ls MP4 (%ls expected), %llu bytes, %llu of them whole boxes, %ls%llu video samples for %llu "
        L"frames written",
        found.form, expected, static_cast<unsigned long long>(bytes),
        static_cast<unsigned long long>(verdict.keep_bytes),
        !samples.read_ok       ? L"a read failed, "
        : !samples.video_track ? L"no video track, "
                               : L"",
        static_cast<unsigned long long>(samples.samples), static_cast<unsigned long long>(frames));
    return found;
}

// Which writer works here: ours, or (when ours could not be set up) the platform's MP4 sink, with the
// call that failed. Needed when the settings ask for crash-safe output, which only ours gives every codec.
void report_writer(SelfTest& run, const Settings& user, bool recording_ok, const FileFindings& file) {
    const bool needed = user.FragmentedOutput != 0;
    const wchar_t* off = needed ? L""
                                : L" (crash-safe output is off in the settings: recordings use the "
                                  L"Media Foundation sink)";
    if (encoder.container_path == ContainerPath::own) {
        if (recording_ok && file.ok)
            self_test_add(run, CheckStatus::ok, L"encode.writer", needed,
                          L"own MP4 writer: crash-safe while recording, a standard MP4 after the stop%ls",
                          off);
        else
            self_test_add(
                run, CheckStatus::failed, L"encode.writer", needed,
                L"own MP4 writer: set up, but the recording or its file failed (the file is %ls)%ls",
                file.form, off);
        return;
    }
    const HRESULT hr = encoder.media_sink_failed_result;
    self_test_add(run, status_for_hresult(FAILED(hr) ? hr : E_FAIL), L"encode.writer", needed,
                  L"Media Foundation sink: our MP4 writer could not be set up here (%ls hr=0x%08X); the test "
                  L"recording went through the Media Foundation sink, which %ls%ls",
                  encoder.media_sink_failed_call ? encoder.media_sink_failed_call : L"(no call)",
                  static_cast<unsigned>(hr), recording_ok && file.ok ? L"works" : L"failed too", off);
}

// The manifest of the kept file, from what the encoder knew when it finished.
bool write_self_test_manifest(const std::wstring& path, const Settings& s, const StreamChoice& choice,
                              int64_t time_base) {
    ManifestFacts facts{};
    facts.final_path = path.c_str();
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    facts.stopped = true;
    facts.stop_time = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    facts.capture_mode = 0; // no capture
    facts.video_codec = static_cast<int32_t>(s.VideoCodec);
    facts.video_profile = static_cast<int32_t>(s.VideoProfile);
    facts.hardware_encoder = s.HardwareEncoder != 0;
    // Crash-safe on the disk while recording: our writer, or the platform's fragmented H.264.
    facts.fragmented = encoder.container_path == ContainerPath::own ||
                       (encoder.container_path == ContainerPath::platform_fallback &&
                        choice.container == ContainerKind::fragmented_mpeg4);
    facts.qpc_frequency = qpc_frequency;
    facts.output_width = encoder.output_width;
    facts.output_height = encoder.output_height;
    facts.framerate_num = encoder.framerate_num;
    facts.framerate_den = encoder.framerate_den;
    facts.audio_stream = -1;
    facts.frames_written = encoder.frames_written.load();
    facts.duration = encoder.duration;
    facts.time_base = time_base;
    facts.ticks_per_second = qpc_frequency;
    facts.have_video = encoder.have_video != 0;
    facts.last_video_time = encoder.last_video_time;
    ManifestInfo info;
    build_manifest_info(info, facts, false);
    info.size_bytes = recording_file_size(path.c_str());
    return write_manifest(info);
}

// COM for this thread while the group runs.
class ComScope {
  public:
    ComScope() : com_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(com_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT com_;
};

void missing_recording(SelfTest& run, CheckStatus status, const wchar_t* why) {
    self_test_add(run, status, L"encode.recording", true, L"%ls", why);
    self_test_add(run, status, L"encode.file", true, L"not written: %ls", why);
    self_test_add(run, status, L"encode.writer", settings.FragmentedOutput != 0, L"not tried: %ls", why);
}

} // namespace

const SelfTestEncoderSearch self_test_encoder_search_product = {list_video_encoders_mf};
SelfTestEncoderSearch self_test_encoder_search = self_test_encoder_search_product;

void self_test_encode(SelfTest& run, ID3D11Device* device) {
    if (qpc_frequency == 0) { // a self-test process may not have taken it yet
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        qpc_frequency = frequency.QuadPart;
    }
    if (!media_foundation_available()) {
        for (const Codec& codec : codecs)
            for (const bool hardware : {true, false})
                self_test_add(
                    run, CheckStatus::missing,
                    (std::wstring(codec.check) + (hardware ? L".hardware" : L".software")).c_str(),
                    codec.setting == settings.VideoCodec && hardware == (settings.HardwareEncoder != 0),
                    L"Media Foundation is missing: hr=0x%08X (mfplat.dll, mfreadwrite.dll or evr.dll)",
                    static_cast<unsigned>(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND)));
        missing_recording(run, CheckStatus::missing,
                          L"not recorded: Media Foundation is missing, hr=0x8007007E");
        return;
    }
    ComScope com;
    // Once per process, like the program's start-up; the self-test's process ends right after its run
    // (the tray program balances its own start with MFShutdown when its message loop ends). A second
    // start only counts up.
    if (const HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_LITE); FAILED(hr)) {
        missing_recording(run, status_for_hresult(hr), call_failed_text(L"MFStartup", hr).c_str());
        return;
    }
    Settings s = settings;
    s.FragmentedOutput = 1; // the recording goes through our writer, whatever the settings say
    const EncoderSearches searches = check_encoders(run, device, s);
    if (!searches
             .settings_codec_found) { // the settings' codec has no encoder here: the road is still shown with H.264
        s.VideoCodec = codec_h264;
        s.VideoProfile = profile_high;
    }
    if (!device) {
        missing_recording(run, CheckStatus::missing, L"not recorded: no Direct3D 11 device");
        return;
    }
    if (!encoder.work_event && !encoder_process_init(encoder)) {
        missing_recording(run, CheckStatus::failed, L"encoder_process_init: CreateEventW failed");
        return;
    }

    wchar_t folder[MAX_PATH + 1];
    const DWORD folder_length = GetTempPathW(MAX_PATH + 1, folder);
    if (folder_length == 0 || folder_length > MAX_PATH) {
        missing_recording(run, CheckStatus::failed, L"GetTempPathW failed");
        return;
    }
    const std::wstring temp =
        std::wstring(folder) + L"vorlith-self-test-" + std::to_wstring(GetCurrentProcessId());
    const std::wstring path = temp + L".mp4";
    if (path.size() >= std::size(temp_recording.path)) {
        missing_recording(run, CheckStatus::failed, L"the temporary folder's path is too long");
        return;
    }
    forget_temp_recording();
    wcscpy_s(temp_recording.path, path.c_str());
    temp_recording.path_set.store(true);
    HRESULT texture_hr = S_OK;
    const ComPtr<ID3D11Texture2D> texture =
        self_test_frame_texture(device, self_test_video_width, self_test_video_height, nullptr, texture_hr);
    if (!texture) {
        wchar_t text[96];
        swprintf(text, 96, L"CreateTexture2D(B8G8R8A8 frame) hr=0x%08X", static_cast<unsigned>(texture_hr));
        missing_recording(run, CheckStatus::failed, text);
        return;
    }

    // The set-up shows its failures as notices: never a message box here, and the text is caught.
    const EncoderConfig config{
        self_test_video_width, self_test_video_height, self_test_video_fps, 1, nullptr, &s, {}};
    bool created = false;
    std::wstring notices;
    {
        NoticeCapture capture;
        wrapped_create_media_sink = encoder_platform.create_media_sink;
        wrapped_create_sink_writer = encoder_platform.create_sink_writer;
        encoder_platform.create_media_sink = create_guarded_media_sink;
        encoder_platform.create_sink_writer = create_unguarded_sink_writer;
        created = encoder_create(encoder, device, path.c_str(), config);
        encoder_platform.create_media_sink = wrapped_create_media_sink;
        encoder_platform.create_sink_writer = wrapped_create_sink_writer;
        notices = capture.text();
    }
    const StreamChoice choice = choose_stream(s.VideoCodec, s.VideoProfile, s.FragmentedOutput);
    const wchar_t* codec_name = s.VideoCodec == codec_h265  ? L"H.265"
                                : s.VideoCodec == codec_av1 ? L"AV1"
                                                            : L"H.264";
    if (!created) {
        // The set-up deleted what it made; a guard still open would keep the file until it is closed.
        if (const HANDLE guard = temp_recording.guard.exchange(nullptr)) CloseHandle(guard);
        DeleteFileW(path.c_str());
        temp_recording.path_set.store(false);
        // No encoder or no sink writer is what a platform lacks; anything else failed.
        const bool lacking = notices.find(L"Cannot find video encoder!") != std::wstring::npos ||
                             notices.find(L"Media Foundation") != std::wstring::npos ||
                             notices.find(L"(P010)") != std::wstring::npos ||
                             notices.find(L"0x80004001") != std::wstring::npos;
        // The set-up's own search traces its code only; the group's search of the same kind shows it.
        const int kind = s.HardwareEncoder ? 0 : 1;
        wchar_t why[1200];
        swprintf(why, 1200, L"encoder_create (%ls %ls) failed: %ls (MFTEnum2 hr=0x%08X, %u found)",
                 codec_name, s.HardwareEncoder ? L"hardware" : L"software",
                 notices.empty() ? L"(no message)" : notices.c_str(),
                 static_cast<unsigned>(searches.hr[s.VideoCodec][kind]), searches.found[s.VideoCodec][kind]);
        missing_recording(run, lacking ? CheckStatus::missing : CheckStatus::failed, why);
        return;
    }

    Recorded recorded = hand_in_frames(device, texture.Get());
    const int64_t time_base = encoder.time_base.load();
    encoder_request_stop(encoder);
    constexpr DWORD stop_limit_ms = 10000;
    recorded.worker_ended = encoder_wait_worker(encoder, stop_limit_ms);
    if (!recorded.worker_ended) {
        // As the stop sequence does: the worker is left behind and nothing records again in this process.
        encoder.stop_timed_out = 1;
        encoder.worker_abandoned = 1;
        // The sink still holds the file: the guard's disposition removes it when the process ends.
        missing_recording(run, CheckStatus::failed,
                          L"the encoder's worker did not finish within 10 s of the stop");
        return;
    }
    release_guard(); // the file is finished; the checks read it by its name
    const uint64_t written = encoder.frames_written.load();
    const bool recording_ok = encoder.finalize_ok.load() != 0 && encoder.write_failed.load() == 0 &&
                              encoder.device_lost.load() == 0 && written == self_test_video_frames;
    // Every failure names its call and code.
    wchar_t finalize[48] = L"finalize ok";
    if (!encoder.finalize_ok.load())
        swprintf(finalize, 48, L"Finalize hr=0x%08X", static_cast<unsigned>(encoder.finalize_result.load()));
    wchar_t write_failure[80] = L"";
    if (encoder.write_failed.load())
        swprintf(write_failure, 80, L", %ls hr=0x%08X", encoder.write_failed_call,
                 static_cast<unsigned>(encoder.write_failed_result.load()));
    self_test_add(run, recording_ok ? CheckStatus::ok : CheckStatus::failed, L"encode.recording", true,
                  L"%ls %ls, %ux%u at %u fps, %ls: %llu of %u frames written (%u refused), %ls%ls%ls, %.1f s",
                  codec_name, s.HardwareEncoder ? L"hardware" : L"software", encoder.output_width,
                  encoder.output_height, self_test_video_fps,
                  encoder.container_path == ContainerPath::own ? L"own MP4 writer" : L"Media Foundation sink",
                  static_cast<unsigned long long>(written), self_test_video_frames, recorded.refused,
                  finalize, write_failure, encoder.device_lost.load() ? L", the device was lost" : L"",
                  static_cast<double>(recorded.ticks) / static_cast<double>(qpc_frequency));
    const FileFindings file = check_file(run, path, encoder.container_path,
                                         choice.container == ContainerKind::fragmented_mpeg4, written);
    report_writer(run, settings, recording_ok, file);

    char hash[sha256_hex_capacity];
    if (hash_file_sha256(path.c_str(), hash))
        self_test_add(run, CheckStatus::ok, L"encode.hash", true, L"SHA-256 %hs", hash);
    else
        self_test_add(run, CheckStatus::failed, L"encode.hash", true, L"hash_file_sha256 failed: error=%lu",
                      GetLastError());

    if (run.keep_folder.empty()) {
        DeleteFileW(path.c_str());
        forget_temp_recording();
        return;
    }
    std::wstring kept = run.keep_folder;
    if (!kept.empty() && kept.back() != L'\\' && kept.back() != L'/') kept += L'\\';
    kept += L"self-test.mp4";
    const bool moved =
        MoveFileExW(path.c_str(), kept.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
    const DWORD move_error = GetLastError();
    if (!moved) DeleteFileW(path.c_str());
    forget_temp_recording();
    if (!moved) {
        self_test_add(run, CheckStatus::failed, L"encode.keep", false, L"MoveFileExW to %ls: error=%lu",
                      kept.c_str(), move_error);
        return;
    }
    if (!write_self_test_manifest(kept, s, choice, time_base))
        self_test_add(run, CheckStatus::failed, L"encode.keep", false, L"write_manifest for %ls failed",
                      kept.c_str());
    else
        self_test_add(run, CheckStatus::ok, L"encode.keep", false, L"kept %ls and %ls.json", kept.c_str(),
                      kept.c_str());
}
