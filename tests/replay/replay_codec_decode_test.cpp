// The replay's stand-in encoders against a real decoder (natively, with ffmpeg): pictures coded as
// I_PCM H.264 and PCM coded as verbatim FLAC decode to exactly the input bytes. Skipped when ffmpeg
// is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "replay/replay_flac_verbatim.h"
#include "replay/replay_h264_pcm.h"

namespace {

// std::system returns the shell's exit status, which is 0 only when both tools started and exited
// with 0; their output is discarded. If either one is missing, both tests skip.
bool have_ffmpeg() {
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
           std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// A folder for one test's files, removed afterwards.
struct ScratchFolder {
    std::string path;
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder. On failure `path`
    // stays empty, which each test checks with ASSERT_FALSE and which also keeps the destructor
    // from running rm.
    ScratchFolder() {
        char name[] = "/tmp/vorlith-codec-test.XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~ScratchFolder() {
        if (!path.empty()) (void)std::system(("rm -rf '" + path + "'").c_str());
    }
};

// The temporary ofstream is closed at the end of the statement, so the bytes are on disk before
// ffmpeg is started. A file that cannot be opened is not reported here; it shows up as a decoder
// error instead.
void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// An unopened stream yields an empty string, so a missing errors file reads the same as a decoder
// that wrote nothing.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command and returns what it wrote to its standard output; its standard error goes to
// `errors`. `ok` tells whether it exited with 0.
std::vector<uint8_t> run(const std::string& command, const std::string& errors, bool& ok) {
    std::vector<uint8_t> out;
    // Standard error is redirected into the file by the shell, so only standard output, the raw
    // decoded bytes, comes through the pipe.
    FILE* pipe = popen((command + " 2>'" + errors + "'").c_str(), "r");
    if (!pipe) {
        ok = false;
        return out;
    }
    uint8_t buffer[65536];
    size_t n = 0;
    // Reads in 64 KiB chunks until end of file. All of the output is collected before pclose, so
    // the child never blocks on a full pipe.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    // pclose waits for the child and returns its wait status. WIFEXITED rules out death by a
    // signal before WEXITSTATUS is read.
    const int status = pclose(pipe);
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

// A picture of random values in NV12 or P010 layout, rows `pitch` bytes apart (the bytes between
// rows random too, so a coder that reads them shows).
struct Picture {
    std::vector<uint8_t> bytes; // luma rows, then chroma rows
    size_t pitch;
    std::vector<uint8_t> packed; // the planes without the gaps: what a decoder gives back
};

// value_bytes is 1 for 8-bit and 2 for 10-bit. The chroma rows are height/2 rows of the same byte
// width as luma, because Cb and Cr interleave at half width. Example: 34x18 8-bit with extra 14
// gives a pitch of 48, 18 + 9 = 27 rows and 1296 bytes, of which `packed` keeps 34 bytes a row.
Picture random_picture(uint32_t width, uint32_t height, uint32_t bit_depth, size_t extra_pitch,
                       std::mt19937& random) {
    const size_t value_bytes = bit_depth / 8 + (bit_depth > 8 ? 1 : 0);
    Picture p;
    p.pitch = width * value_bytes + extra_pitch;
    const uint32_t rows = height + height / 2;
    p.bytes.resize(p.pitch * rows);
    for (uint8_t& b : p.bytes)
        b = static_cast<uint8_t>(random());
    for (uint32_t row = 0; row < rows; ++row) {
        uint8_t* line = p.bytes.data() + row * p.pitch;
        // Masking is needed because the comparison is against ffmpeg's p010le output, which
        // carries zeros in those low bits.
        if (value_bytes == 2)
            for (uint32_t i = 0; i < width; ++i)
                line[2 * i] &= 0xC0; // P010: the value in the top 10 bits, the low 6 zero
        // Runs of zeros, to need emulation prevention.
        if (row % 5 == 0)
            for (uint32_t i = 0; i < p.pitch / 3; ++i)
                line[i] = 0;
        // The row is appended only after masking and zeroing, so `packed` holds exactly the final
        // values the coder sees. The gap bytes past width * value_bytes are left out.
        p.packed.insert(p.packed.end(), line, line + width * value_bytes);
    }
    return p;
}

} // namespace

TEST(ReplayCodecDecode, H264PcmPicturesDecodeToTheInputBytes) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed: no decoder to compare with";
    struct Case {
        uint32_t width, height, bit_depth;
        size_t extra_pitch;
        bool colour;
        const char* why;
    };
    const Case cases[] = {
        {16, 16, 8, 0, false, "one macroblock"},
        {2, 2, 8, 0, false, "the smallest picture: cropped from 16x16"},
        {34, 18, 8, 14, true, "cropped on both sides, rows with a gap"},
        {640, 360, 8, 0, true, "the replay's size: cropped at the bottom"},
        {16, 16, 10, 0, false, "10-bit: one macroblock"},
        {66, 38, 10, 4, true, "10-bit: cropped, rows with a gap"},
        {320, 180, 10, 0, false, "10-bit at a replay size"},
    };
    // A fixed seed makes every run code the same pictures, so a failure can be repeated.
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " " << c.bit_depth << "-bit: " << c.why);
        ScratchFolder folder;
        ASSERT_FALSE(folder.path.empty());
        const H264PcmFormat format{c.width, c.height, c.bit_depth, c.colour, 1, 1, 1}; // BT.709
        ASSERT_TRUE(h264_pcm_format_valid(format));
        std::vector<uint8_t> stream, expected;
        // Three access units go into one stream, each given its index and whether it is the first.
        // The expected bytes are the packed pictures in the same order.
        for (uint32_t k = 0; k < 3; ++k) {
            const Picture p = random_picture(c.width, c.height, c.bit_depth, c.extra_pitch, random);
            // The chroma plane starts height rows into the same buffer and shares the luma pitch.
            const H264PcmPicture picture{p.bytes.data(), p.pitch, p.bytes.data() + p.pitch * c.height,
                                         p.pitch};
            h264_pcm_access_unit(format, picture, k, k == 0, stream);
            expected.insert(expected.end(), p.packed.begin(), p.packed.end());
        }
        const std::string file = folder.path + "/x.h264", errors = folder.path + "/errors.txt";
        write_file(file, stream);
        bool ok = false;
        const std::vector<uint8_t> decoded =
            run("ffmpeg -v error -f h264 -i '" + file + "' -fps_mode passthrough -f rawvideo -pix_fmt " +
                    (c.bit_depth == 8 ? "nv12" : "p010le") + " -",
                errors, ok);
        EXPECT_TRUE(ok) << read_text(errors);
        // Any line at error level fails the case, even when the exit status is 0.
        EXPECT_EQ(read_text(errors), "") << "the decoder complained";
        // The size is asserted first, so a wrong picture count stops the case before the byte
        // comparison.
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected) << "the decoded pictures differ from the input";

        // `default=nw=1` prints bare key=value lines. The searches below include the trailing
        // newline, so "width=16" cannot match "width=160".
        const std::vector<uint8_t> probed =
            run("ffprobe -v error -show_entries stream=profile,width,height,color_primaries,color_space,"
                "color_transfer -of default=nw=1 '" +
                    file + "'",
                errors, ok);
        const std::string facts(probed.begin(), probed.end());
        EXPECT_NE(facts.find("width=" + std::to_string(c.width) + "\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find("height=" + std::to_string(c.height) + "\n"), std::string::npos) << facts;
        EXPECT_NE(facts.find(c.bit_depth == 8 ? "profile=Constrained Baseline" : "profile=High 10"),
                  std::string::npos)
            << facts;
        // The colour fields are checked only for the cases whose format carries colour
        // information.
        if (c.colour) {
            EXPECT_NE(facts.find("color_space=bt709"), std::string::npos) << facts;
            EXPECT_NE(facts.find("color_primaries=bt709"), std::string::npos) << facts;
            EXPECT_NE(facts.find("color_transfer=bt709"), std::string::npos) << facts;
        }
    }
}

TEST(ReplayCodecDecode, FlacVerbatimFramesDecodeToTheInputSamples) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed: no decoder to compare with";
    struct Case {
        FlacVerbatimFormat format;
        uint32_t frames;
        const char* why;
    };
    // 48000 / 3 = 16000 frames in blocks of 1152 gives 13 whole blocks and a last block of 1024.
    // 5100 in blocks of 1000 leaves a last block of 100, while the mono and eight-channel cases
    // divide evenly.
    const Case cases[] = {
        {{48000, 2, 1152}, 48000 / 3, "the replay's: 48 kHz stereo, the last block shorter"},
        {{44100, 1, 4096}, 4096 * 3, "mono, whole blocks only"},
        {{96000, 8, 200}, 2000, "eight channels, a block size the header carries in 8 bits"},
        {{22000, 2, 1000}, 5100, "a rate in kHz and a block size in 16 bits in the header"},
        {{11025, 2, 16}, 300, "a rate in Hz, the smallest block"},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScratchFolder folder;
        ASSERT_FALSE(folder.path.empty());
        ASSERT_TRUE(flac_verbatim_format_valid(c.format));
        // A tone with noise, full scale at both ends included.
        std::vector<int16_t> pcm(size_t{c.frames} * c.format.channels);
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<int16_t>(random());
        // These set the first two samples (in the mono case, the first two frames) to the 16-bit
        // extremes, so the sign and byte order of verbatim samples are checked at full scale.
        pcm[0] = -32768;
        pcm[1] = 32767;
        // A FLAC file is the "fLaC" marker followed by the metadata block, then the frames.
        std::vector<uint8_t> file = {'f', 'L', 'a', 'C'};
        const std::vector<uint8_t> info = flac_verbatim_streaminfo(c.format, c.frames);
        file.insert(file.end(), info.begin(), info.end());
        // In pieces of uneven sizes, as an audio thread delivers them.
        FlacBlockStream stream{c.format};
        std::vector<FlacEncodedBlock> blocks;
        // Piece sizes follow piece * 7 % 1601 + 1: 1, 8, 57, 400, 1200, 396 and so on, ranging
        // from 1 to 1601. They cross block boundaries both ways and sometimes hold more than a
        // whole block. Every push passes time 0.
        for (uint32_t at = 0, piece = 1; at < c.frames; at += piece, piece = piece * 7 % 1601 + 1) {
            // Clamps the last piece to the frames that remain.
            const uint32_t n = std::min(piece, c.frames - at);
            flac_stream_push(stream, pcm.data() + size_t{at} * c.format.channels, n, 0, blocks);
        }
        // Emits the shorter last block, if any frames are left pending.
        flac_stream_drain(stream, blocks);
        for (const FlacEncodedBlock& b : blocks)
            file.insert(file.end(), b.frame.begin(), b.frame.end());
        const std::string path = folder.path + "/x.flac", errors = folder.path + "/errors.txt";
        write_file(path, file);
        bool ok = false;
        const std::vector<uint8_t> decoded =
            run("ffmpeg -v error -err_detect crccheck -i '" + path + "' -f s16le -", errors, ok);
        EXPECT_TRUE(ok) << read_text(errors);
        EXPECT_EQ(read_text(errors), "") << "the decoder complained";
        std::vector<uint8_t> expected(pcm.size() * 2);
        // The expected bytes are built explicitly little-endian to match s16le on any host byte
        // order.
        for (size_t i = 0; i < pcm.size(); ++i) {
            expected[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(pcm[i]));
            expected[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(pcm[i]) >> 8);
        }
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected) << "the decoded samples differ from the input";
    }
}
