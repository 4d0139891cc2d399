// Our MP4 writer as a media sink, under Wine: the sink's own contract called directly (streams, types,
// clock events, markers, shutdown), whole recordings of real compressed streams (tests/data) through
// the contract-keeping sink-writer double, and Wine's own MFCreateSinkWriterFromMediaSink where it can
// run the sink. Every file is read back: our reader must call it a standard MP4, and the sample counts
// of its tracks (read from the boxes by the test itself) must match what was handed in.
#include <gtest/gtest.h>

#include <windows.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstring>
#include <string>
#include <vector>

#include "encode/container_file_win.h"
#include "encode/media_sink_test_streams.h"
#include "encode/media_sink_writer_double.h"
#include "encode/mp4_media_sink.h"
#include "support/win_test_support.h"

namespace {

constexpr LONGLONG frame_hns = 333333;     // 30/s
constexpr LONGLONG aac_frame_hns = 213333; // 1024 samples at 48 kHz

// An Annex B access unit's SPS and PPS NAL units (with their start codes) and everything else.
void split_parameter_sets(const Bytes& unit, Bytes& sets, Bytes& rest) {
    std::vector<size_t> starts; // where each start code (00 00 01, or 00 00 00 01) begins
    for (size_t i = 0; i + 3 <= unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            starts.push_back(i > 0 && unit[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : unit.size();
        size_t header = starts[n] + 3;
        if (unit[starts[n] + 2] == 0) ++header; // a four-byte start code
        const uint8_t type = unit[header] & 0x1f;
        Bytes& to = type == 7 || type == 8 ? sets : rest;
        to.insert(to.end(), unit.begin() + starts[n], unit.begin() + end);
    }
}

std::string hr_text(HRESULT hr) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

class Mp4MediaSinkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        (void)MFStartup(MF_VERSION, MFSTARTUP_LITE);
    }
    void SetUp() override {
        video = h264_access_units(read_test_data(L"sink_video.h264"));
        audio = adts_frames(read_test_data(L"sink_audio.aac"));
        ASSERT_EQ(video.size(), 30u) << "tests/data/sink_video.h264 (make_media_sink_samples.sh)";
        ASSERT_EQ(audio.size(), 48u) << "tests/data/sink_audio.aac";
        path = dir.file(L"out.mp4");
        media_sink_writer_options = {};
    }
    void TearDown() override { media_sink_writer_options = {}; }

    ComPtr<IMFMediaSink> make_sink(IMFMediaType* video_type, IMFMediaType* audio_type) {
        ComPtr<IMFMediaSink> sink;
        const HRESULT hr = mp4_media_sink_create(path.c_str(), video_type, audio_type, &sink);
        EXPECT_EQ(hr, S_OK);
        return sink;
    }

    // The sink writer double over `sink`, as the encoder set-up gets it.
    ComPtr<IMFSinkWriter> writer_for(IMFMediaSink* sink) {
        ComPtr<IMFSinkWriter> writer;
        EXPECT_EQ(create_media_sink_writer_double(sink, nullptr, &writer), S_OK);
        return writer;
    }

    // Video frame n (of the 30) at `time`; a key frame every 10.
    HRESULT write_video(IMFSinkWriter* writer, size_t n, LONGLONG time) {
        return writer->WriteSample(0,
                                   make_sample(video[n % video.size()], time, frame_hns, n % 10 == 0).Get());
    }
    HRESULT write_audio(IMFSinkWriter* writer, size_t n) {
        return writer->WriteSample(1, make_sample(audio[n], n * aac_frame_hns, aac_frame_hns, true).Get());
    }

    // Releases the writer, then shuts the sink down (the documented order), and checks the contract.
    void close(ComPtr<IMFSinkWriter>& writer, ComPtr<IMFMediaSink>& sink) {
        writer.Reset();
        ASSERT_EQ(sink->Shutdown(), S_OK);
        ASSERT_TRUE(media_sink_writer_last);
        verify_after_shutdown(*media_sink_writer_last);
        EXPECT_EQ(media_sink_writer_last->violations_text(), "");
        sink.Reset();
    }

    test_support::TempDir dir;
    std::wstring path;
    std::vector<Bytes> video, audio;
};

TEST_F(Mp4MediaSinkTest, FixedStreamsMadeFromTheTargetTypes) {
    ComPtr<IMFMediaSink> sink = make_sink(h264_type().Get(), aac_type(0).Get());
    ASSERT_TRUE(sink);
    DWORD value = 0;
    ASSERT_EQ(sink->GetCharacteristics(&value), S_OK);
    EXPECT_EQ(value, static_cast<DWORD>(MEDIASINK_FIXED_STREAMS | MEDIASINK_RATELESS));
    ASSERT_EQ(sink->GetStreamSinkCount(&value), S_OK);
    EXPECT_EQ(value, 2u);
    ComPtr<IMFStreamSink> stream;
    EXPECT_EQ(sink->AddStreamSink(2, aac_type(0).Get(), &stream), MF_E_STREAMSINKS_FIXED);
    EXPECT_EQ(sink->RemoveStreamSink(1), MF_E_STREAMSINKS_FIXED);
    EXPECT_EQ(sink->GetStreamSinkByIndex(2, &stream), MF_E_INVALIDINDEX);
    EXPECT_EQ(sink->GetStreamSinkById(2, &stream), MF_E_INVALIDSTREAMNUMBER);
    ComPtr<IMFPresentationClock> clock;
    EXPECT_EQ(sink->GetPresentationClock(&clock), MF_E_NO_CLOCK);

    // Stream id 0 is the video, 1 the audio; each takes types of its own codec only, with or without
    // private data, and hands back a copy of the type it was made from.
    struct Case {
        DWORD id;
        ComPtr<IMFMediaType> type;
        HRESULT want;
        const char* what;
    };
    const Case cases[] = {
        {0, h264_type(), S_OK, "H.264 without a sequence header"},
        {0, h264_type(1920, 1080), S_OK, "H.264 of another size"},
        {0, aac_type(0), MF_E_INVALIDMEDIATYPE, "audio on the video stream"},
        {0, nv12_type(), MF_E_INVALIDMEDIATYPE, "uncompressed video"},
        {1, aac_type(1), S_OK, "AAC in ADTS"},
        {1, flac_type(), MF_E_INVALIDMEDIATYPE, "another audio codec"},
        {1, pcm_type(), MF_E_INVALIDMEDIATYPE, "PCM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComPtr<IMFMediaTypeHandler> handler;
        ASSERT_EQ(sink->GetStreamSinkById(c.id, &stream), S_OK);
        ASSERT_EQ(stream->GetMediaTypeHandler(&handler), S_OK);
        IMFMediaType* closest = reinterpret_cast<IMFMediaType*>(1);
        EXPECT_EQ(handler->IsMediaTypeSupported(c.type.Get(), &closest), c.want);
        EXPECT_EQ(closest, nullptr);
        GUID major = GUID_NULL;
        ASSERT_EQ(handler->GetMajorType(&major), S_OK);
        EXPECT_EQ(major, c.id == 0 ? MFMediaType_Video : MFMediaType_Audio);
        ComPtr<IMFMediaType> current;
        ASSERT_EQ(handler->GetCurrentMediaType(&current), S_OK);
        UINT32 w = 0, h = 0;
        (void)MFGetAttributeSize(current.Get(), MF_MT_FRAME_SIZE, &w, &h);
        EXPECT_EQ(w, c.id == 0 ? 64u : 0u) << "the type the stream was made from";
    }
    EXPECT_EQ(sink->Shutdown(), S_OK);
    EXPECT_EQ(sink->Shutdown(), MF_E_SHUTDOWN);
}

// CREATE_NEW: a file already at the path is neither opened nor changed; a type the sink cannot write
// leaves no file behind.
TEST_F(Mp4MediaSinkTest, CreatesANewFileOnlyAndLeavesNothingWhenItCannot) {
    ASSERT_TRUE(test_support::write_file(path, "someone else's"));
    ComPtr<IMFMediaSink> sink;
    EXPECT_EQ(mp4_media_sink_create(path.c_str(), h264_type().Get(), nullptr, &sink),
              HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_FALSE(sink);
    EXPECT_EQ(test_support::read_file(path), "someone else's");

    const std::wstring other = dir.file(L"other.mp4");
    EXPECT_EQ(mp4_media_sink_create(other.c_str(), nv12_type().Get(), nullptr, &sink), MF_E_INVALIDMEDIATYPE);
    EXPECT_EQ(mp4_media_sink_create(other.c_str(), h264_type().Get(), pcm_type().Get(), &sink),
              MF_E_INVALIDMEDIATYPE);
    EXPECT_FALSE(sink);
    EXPECT_FALSE(test_support::file_exists(other)) << "the file the sink made was deleted";
}

// The events a stream raises, read with GetEvent as a pipeline would: Started, then the requests kept
// outstanding; one more request per sample; a marker answered with a copy of its context value; Stopped.
TEST_F(Mp4MediaSinkTest, ClockStatesRequestsAndMarkersAsEvents) {
    ComPtr<IMFMediaSink> sink = make_sink(h264_type().Get(), nullptr);
    ASSERT_TRUE(sink);
    ComPtr<IMFStreamSink> stream;
    ASSERT_EQ(sink->GetStreamSinkByIndex(0, &stream), S_OK);
    ComPtr<IMFClockStateSink> clock_sink;
    ASSERT_EQ(sink.As(&clock_sink), S_OK);
    auto next_event = [&]() -> MediaEventType {
        ComPtr<IMFMediaEvent> event;
        if (FAILED(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event))) return MEUnknown;
        MediaEventType type = MEUnknown;
        (void)event->GetType(&type);
        return type;
    };
    EXPECT_EQ(next_event(), MEUnknown) << "nothing before the clock starts";
    // Without a clock nothing is refused: a sample is written all the same.
    ASSERT_EQ(stream->ProcessSample(make_sample(video[0], 0, frame_hns, true).Get()), S_OK);
    EXPECT_EQ(next_event(), MEUnknown) << "no request while the clock is not running";

    ASSERT_EQ(clock_sink->OnClockStart(0, 0), S_OK);
    EXPECT_EQ(next_event(), MEStreamSinkStarted);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(next_event(), MEStreamSinkRequestSample) << i;
    EXPECT_EQ(next_event(), MEUnknown) << "three requests outstanding";
    ASSERT_EQ(stream->ProcessSample(make_sample(video[1], frame_hns, frame_hns, false).Get()), S_OK);
    EXPECT_EQ(next_event(), MEStreamSinkRequestSample) << "one more for the sample taken";
    EXPECT_EQ(next_event(), MEUnknown);

    PROPVARIANT context, tick;
    PropVariantInit(&context);
    context.vt = VT_LPWSTR;
    wchar_t text[] = L"context";
    context.pwszVal = text;
    PropVariantInit(&tick);
    tick.vt = VT_I8;
    tick.hVal.QuadPart = 5 * frame_hns;
    ASSERT_EQ(stream->PlaceMarker(MFSTREAMSINK_MARKER_TICK, &tick, &context), S_OK);
    ComPtr<IMFMediaEvent> event;
    ASSERT_EQ(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), S_OK);
    MediaEventType type = MEUnknown;
    HRESULT status = E_FAIL;
    PROPVARIANT value;
    PropVariantInit(&value);
    ASSERT_EQ(event->GetType(&type), S_OK);
    ASSERT_EQ(event->GetStatus(&status), S_OK);
    ASSERT_EQ(event->GetValue(&value), S_OK);
    EXPECT_EQ(type, MEStreamSinkMarker);
    EXPECT_EQ(status, S_OK);
    ASSERT_EQ(value.vt, VT_LPWSTR);
    EXPECT_NE(value.pwszVal, text) << "a copy of the context value";
    EXPECT_EQ(std::wstring(value.pwszVal), L"context");
    PropVariantClear(&value);
    EXPECT_EQ(stream->Flush(), S_OK) << "nothing pending: nothing to drop";
    EXPECT_EQ(next_event(), MEUnknown) << "and no marker left to abort";

    ASSERT_EQ(clock_sink->OnClockPause(0), S_OK);
    EXPECT_EQ(next_event(), MEStreamSinkPaused);
    ASSERT_EQ(clock_sink->OnClockRestart(0), S_OK);
    EXPECT_EQ(next_event(), MEStreamSinkStarted);
    EXPECT_EQ(next_event(), MEUnknown) << "the three requests are still outstanding";
    ASSERT_EQ(clock_sink->OnClockStop(0), S_OK);
    EXPECT_EQ(next_event(), MEStreamSinkStopped);
    ASSERT_EQ(sink->Shutdown(), S_OK);
    EXPECT_EQ(stream->GetEvent(MF_EVENT_FLAG_NO_WAIT, &event), MF_E_SHUTDOWN);
}

// A recording of H.264 and AAC (in ADTS, which the sink strips) through the sink-writer double: samples,
// ticks over a still picture, an end of segment, then Finalize.
TEST_F(Mp4MediaSinkTest, ARecordingThroughTheSinkWriterIsAStandardMp4) {
    // Under ctest the file is left in the build tree; a copy of an earlier run never stands in for it.
    std::wstring left_for_ffmpeg;
    if (const std::wstring build = test_support::environment(L"VORLITH_BUILD_DIR"); !build.empty()) {
        CreateDirectoryW((build + L"\\media-sink").c_str(), nullptr);
        left_for_ffmpeg = build + L"\\media-sink\\recording.mp4";
        DeleteFileW(left_for_ffmpeg.c_str());
    }
    ComPtr<IMFMediaSink> sink = make_sink(h264_type().Get(), aac_type(1).Get());
    ASSERT_TRUE(sink);
    ComPtr<IMFSinkWriter> writer = writer_for(sink.Get());
    ASSERT_TRUE(writer);
    DWORD index = 0;
    EXPECT_EQ(writer->AddStream(h264_type().Get(), &index), MF_E_STREAMSINKS_FIXED) << "streams are fixed";
    ASSERT_EQ(writer->SetInputMediaType(0, h264_type().Get(), nullptr), S_OK) << "pass-through";
    ASSERT_EQ(writer->SetInputMediaType(1, aac_type(1).Get(), nullptr), S_OK);
    EXPECT_EQ(writer->SetInputMediaType(1, pcm_type().Get(), nullptr), MF_E_INVALIDMEDIATYPE)
        << "without an encoder the sink must take the input as it is";
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    LONGLONG time = 0;
    size_t next_audio = 0;
    for (size_t n = 0; n < video.size(); ++n) {
        if (n == 20) { // a still picture: ticks for a second instead of frames
            for (int t = 0; t < 3; ++t)
                ASSERT_EQ(writer->SendStreamTick(0, time + t * frame_hns), S_OK);
            time += 30 * frame_hns;
        }
        ASSERT_EQ(write_video(writer.Get(), n, time), S_OK) << n;
        for (; next_audio < audio.size() && static_cast<LONGLONG>(next_audio) * aac_frame_hns <= time;
             ++next_audio)
            ASSERT_EQ(write_audio(writer.Get(), next_audio), S_OK) << next_audio;
        if (n == 15) {
            ASSERT_EQ(writer->NotifyEndOfSegment(0), S_OK);
        }
        time += frame_hns;
    }
    for (; next_audio < audio.size(); ++next_audio)
        ASSERT_EQ(write_audio(writer.Get(), next_audio), S_OK);
    ASSERT_EQ(writer->Finalize(), S_OK);
    Mp4MediaSinkStats stats{};
    ASSERT_TRUE(mp4_media_sink_stats(sink.Get(), stats));
    EXPECT_TRUE(stats.clock_set);
    EXPECT_TRUE(stats.started);
    EXPECT_TRUE(stats.finalized);
    EXPECT_EQ(stats.dropped_before_config, 0u);
    EXPECT_EQ(stats.dropped_malformed, 0u);
    EXPECT_GE(stats.writer.fragments, 2u) << "the end of segment cut a fragment";
    {
        MediaSinkWriterRecord& r = *media_sink_writer_last;
        std::lock_guard hold(r.mutex);
        EXPECT_EQ(r.samples_sent[0], 30u);
        EXPECT_EQ(r.samples_sent[1], 48u);
        EXPECT_EQ(r.ticks_sent[0], 3u);
        EXPECT_EQ(r.started[0], 1u);
        EXPECT_EQ(r.stopped[1], 1u);
        EXPECT_EQ(r.markers[0], 5u) << "3 ticks and 2 ends of segment";
    }
    close(writer, sink);

    const ExaminedFile file = examine_file(path);
    ASSERT_TRUE(file.read);
    EXPECT_EQ(file.exam.state, Mp4RecordingState::standard);
    EXPECT_EQ(file.exam.video_samples, 30u);
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_EQ(file.tracks[0].handler, "vide");
    EXPECT_EQ(file.tracks[0].samples, 30u);
    EXPECT_EQ(file.tracks[1].handler, "soun");
    EXPECT_EQ(file.tracks[1].samples, 48u);
    // Left in the build tree for ffmpeg to decode and compare with the sources (checks/media_sink_decodes.py).
    if (!left_for_ffmpeg.empty())
        EXPECT_TRUE(CopyFileW(path.c_str(), left_for_ffmpeg.c_str(), FALSE)) << GetLastError();
}

// The H.264 type without its sequence header and the parameter sets never in a sample: the encoder
// completes its output type once it is set, and the sink writer passes it on. Without that, every frame
// is dropped (counted) and the file holds no video.
TEST_F(Mp4MediaSinkTest, ACompletedTypeLaterGivesTheConfiguration) {
    // The first access unit without its SPS and PPS; they go into MF_MT_MPEG_SEQUENCE_HEADER.
    Bytes parameter_sets, first;
    split_parameter_sets(video[0], parameter_sets, first);
    ASSERT_FALSE(parameter_sets.empty());
    ASSERT_FALSE(first.empty());
    video[0] = first;
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed ? "completed type" : "never completed");
        DeleteFileW(path.c_str());
        if (completed) {
            ComPtr<IMFMediaType> type = h264_type();
            ASSERT_EQ(type->SetBlob(MF_MT_MPEG_SEQUENCE_HEADER, parameter_sets.data(),
                                    static_cast<UINT32>(parameter_sets.size())),
                      S_OK);
            media_sink_writer_options.completed_types[0] = type;
        } else {
            media_sink_writer_options.completed_types[0].Reset();
        }
        ComPtr<IMFMediaSink> sink = make_sink(h264_type().Get(), nullptr);
        ASSERT_TRUE(sink);
        ComPtr<IMFSinkWriter> writer = writer_for(sink.Get());
        ASSERT_EQ(writer->SetInputMediaType(0, h264_type().Get(), nullptr), S_OK);
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        for (size_t n = 0; n < 10; ++n)
            ASSERT_EQ(write_video(writer.Get(), n, static_cast<LONGLONG>(n) * frame_hns), S_OK);
        const HRESULT finalized = writer->Finalize();
        Mp4MediaSinkStats stats{};
        ASSERT_TRUE(mp4_media_sink_stats(sink.Get(), stats));
        close(writer, sink);
        if (completed) {
            EXPECT_EQ(finalized, S_OK);
            EXPECT_EQ(stats.dropped_before_config, 0u);
            EXPECT_EQ(examine_file(path).exam.state, Mp4RecordingState::standard);
            EXPECT_EQ(examine_file(path).exam.video_samples, 10u);
        } else {
            EXPECT_EQ(finalized, MF_E_SINK_NO_SAMPLES_PROCESSED) << hr_text(finalized);
            EXPECT_EQ(stats.dropped_before_config, 10u);
        }
    }
}

// AAC raw frames with the configuration in MF_MT_USER_DATA, and FLAC with its header as the first
// sample: both reach the file with every frame.
TEST_F(Mp4MediaSinkTest, AudioConfigurationFromUserDataOrAHeaderSample) {
    // AAC: the raw frames (ADTS headers taken off here) and HEAACWAVEINFO + AudioSpecificConfig.
    ComPtr<IMFMediaType> aac = aac_type(0);
    const uint8_t user_data[] = {0, 0, 0xfe, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x90};
    ASSERT_EQ(aac->SetBlob(MF_MT_USER_DATA, user_data, sizeof user_data), S_OK);
    const FlacParts flac = flac_parts(read_test_data(L"sink_audio.flac"));
    ASSERT_EQ(flac.frames.size(), 12u) << "tests/data/sink_audio.flac";
    struct Case {
        const char* what;
        ComPtr<IMFMediaType> type;
        std::vector<Bytes> samples;
        uint32_t frames;
    };
    std::vector<Bytes> raw;
    for (const Bytes& frame : audio)
        raw.emplace_back(frame.begin() + 7, frame.end());
    std::vector<Bytes> flac_samples{flac.header};
    flac_samples.insert(flac_samples.end(), flac.frames.begin(), flac.frames.end());
    const Case cases[] = {{"AAC, raw", aac, raw, 48}, {"FLAC, header first", flac_type(), flac_samples, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileW(path.c_str());
        ComPtr<IMFMediaSink> sink = make_sink(h264_type().Get(), c.type.Get());
        ASSERT_TRUE(sink);
        ComPtr<IMFSinkWriter> writer = writer_for(sink.Get());
        ASSERT_EQ(writer->BeginWriting(), S_OK);
        for (size_t n = 0; n < video.size(); ++n)
            ASSERT_EQ(write_video(writer.Get(), n, static_cast<LONGLONG>(n) * frame_hns), S_OK);
        LONGLONG time = 0;
        for (const Bytes& sample : c.samples) {
            const LONGLONG duration = c.frames == 12 ? 853333 : aac_frame_hns; // FLAC: 4096 samples
            ASSERT_EQ(writer->WriteSample(1, make_sample(sample, time, duration, true).Get()), S_OK);
            if (sample.size() < 4 || memcmp(sample.data(), "fLaC", 4) != 0) time += duration;
        }
        ASSERT_EQ(writer->Finalize(), S_OK);
        Mp4MediaSinkStats stats{};
        ASSERT_TRUE(mp4_media_sink_stats(sink.Get(), stats));
        EXPECT_EQ(stats.dropped_malformed, 0u);
        close(writer, sink);
        const ExaminedFile file = examine_file(path);
        EXPECT_EQ(file.exam.state, Mp4RecordingState::standard);
        ASSERT_EQ(file.tracks.size(), 2u);
        EXPECT_EQ(file.tracks[1].samples, c.frames);
    }
}

// The owner gave up without Finalize (its Finalize failed): Shutdown writes what the writer holds ready
// as a last fragment, and the file is a crash-safe fragmented MP4 that start-up recovery finishes.
TEST_F(Mp4MediaSinkTest, ShutdownWithoutFinalizeLeavesACrashSafeFile) {
    ComPtr<IMFMediaSink> sink = make_sink(h264_type().Get(), nullptr);
    ASSERT_TRUE(sink);
    ComPtr<IMFSinkWriter> writer = writer_for(sink.Get());
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    for (size_t n = 0; n < video.size(); ++n)
        ASSERT_EQ(write_video(writer.Get(), n, static_cast<LONGLONG>(n) * frame_hns), S_OK);
    // Samples still waiting in a sink writer when it is released are lost with it: wait until the sink
    // took them all.
    auto sent = [] {
        std::lock_guard hold(media_sink_writer_last->mutex);
        return media_sink_writer_last->samples_sent[0];
    };
    for (int i = 0; i < 500 && sent() < 30; ++i)
        Sleep(10);
    ASSERT_EQ(sent(), 30u);
    ComPtr<IMFMediaSink> kept = sink;
    close(writer, sink);
    Mp4MediaSinkStats stats{};
    ASSERT_TRUE(mp4_media_sink_stats(kept.Get(), stats));
    EXPECT_TRUE(stats.shut_down);
    EXPECT_FALSE(stats.finalized);
    ExaminedFile file = examine_file(path);
    EXPECT_EQ(file.exam.state, Mp4RecordingState::fragmented);
    EXPECT_EQ(file.exam.keep_bytes, file.size);
    // The writer holds the last few samples back until it knows their decoding order (at most nine
    // for H.264); everything before them is in the file.
    EXPECT_EQ(file.exam.video_samples, stats.writer.samples[0]);
    EXPECT_GE(file.exam.video_samples, 21u);

    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    const Mp4RecoverResult recovered = mp4_recover_recording(container_file_for_handle(&handle), file.size);
    CloseHandle(handle);
    EXPECT_TRUE(recovered.ok);
    file = examine_file(path);
    EXPECT_EQ(file.exam.state, Mp4RecordingState::standard);
    ASSERT_EQ(file.tracks.size(), 1u);
    EXPECT_EQ(file.tracks[0].samples, stats.writer.samples[0]);
}

// Wine's own sink writer over our sink, with the stream types as input (nothing to encode): where it
// runs, a recording is made and read back; where it cannot, the step and its code say why (the double
// above stands in for it, and the check is listed for Windows).
// Its own suite: a skip here must not hide the sink's other results.
class WineSinkWriter : public Mp4MediaSinkTest {};

TEST_F(WineSinkWriter, DrivesOurSinkWithCompressedInput) {
    ComPtr<IMFMediaSink> sink = make_sink(h264_type().Get(), aac_type(1).Get());
    ASSERT_TRUE(sink);
    ComPtr<IMFSinkWriter> writer;
    HRESULT hr = MFCreateSinkWriterFromMediaSink(sink.Get(), nullptr, &writer);
    std::string step = "MFCreateSinkWriterFromMediaSink";
    // The input types equal the stream types: nothing to encode. A writer without SetInputMediaType
    // (E_NOTIMPL) passes samples as they come, which is the same here.
    bool input_types_set = true;
    if (SUCCEEDED(hr)) {
        step = "SetInputMediaType(video)";
        hr = writer->SetInputMediaType(0, h264_type().Get(), nullptr);
        if (hr == E_NOTIMPL) {
            input_types_set = false;
            hr = S_OK;
        }
    }
    if (SUCCEEDED(hr) && input_types_set) {
        step = "SetInputMediaType(audio)";
        hr = writer->SetInputMediaType(1, aac_type(1).Get(), nullptr);
    }
    if (SUCCEEDED(hr)) {
        step = "BeginWriting";
        hr = writer->BeginWriting();
    }
    for (size_t n = 0; SUCCEEDED(hr) && n < video.size(); ++n) {
        step = "WriteSample(video)";
        hr = write_video(writer.Get(), n, static_cast<LONGLONG>(n) * frame_hns);
    }
    for (size_t n = 0; SUCCEEDED(hr) && n < audio.size(); ++n) {
        step = "WriteSample(audio)";
        hr = write_audio(writer.Get(), n);
    }
    if (SUCCEEDED(hr)) {
        step = "Finalize";
        hr = writer->Finalize();
    }
    Mp4MediaSinkStats stats{};
    ASSERT_TRUE(mp4_media_sink_stats(sink.Get(), stats));
    writer.Reset();
    EXPECT_EQ(sink->Shutdown(), S_OK);
    if (FAILED(hr))
        GTEST_SKIP() << "Wine's sink writer cannot run our sink: " << step << " hr=" << hr_text(hr)
                     << " (input types set " << input_types_set << ", clock set " << stats.clock_set
                     << ", started " << stats.started << ")";
    EXPECT_TRUE(stats.finalized);
    const ExaminedFile file = examine_file(path);
    EXPECT_EQ(file.exam.state, Mp4RecordingState::standard);
    ASSERT_EQ(file.tracks.size(), 2u);
    EXPECT_EQ(file.tracks[0].samples, 30u);
    EXPECT_EQ(file.tracks[1].samples, 48u);
}

} // namespace
