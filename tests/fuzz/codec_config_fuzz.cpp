// libFuzzer target for the codec data the writer takes from encoders (and the developer tool from
// files): Annex B samples and parameter sets, AV1 temporal units and sequence headers, AAC and FLAC
// user data. The first byte picks the codec; the rest is the input.
// Built and run by scripts/fuzz.sh under AddressSanitizer and UndefinedBehaviorSanitizer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "container/codec_config.h"

namespace {

void check_dimensions(ContainerCodec codec, const ParameterSets& sets, const Bytes& sequence_header) {
    uint32_t width = 0, height = 0;
    if (video_dimensions(codec, sets, sequence_header, width, height) &&
        (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF))
        std::abort();
}

void fuzz_annexb(ContainerCodec codec, const Bytes& input) {
    ParameterSets sets;
    ConvertedSample sample;
    if (annexb_to_mp4_sample(codec, input.data(), input.size(), sets, sample)) {
        // Each NAL unit (at least one byte after a 3-byte start code) gains a 4-byte length.
        if (sample.bytes.size() > 2 * input.size()) std::abort();
        if (sample.sync && !sample.has_picture) std::abort();
    } else if (!sample.bytes.empty()) {
        std::abort();
    }
    parameter_sets_from_annexb(codec, input.data(), input.size(), sets);
    if (sets.vps.size() > 32 || sets.sps.size() > 32 || sets.pps.size() > 32) std::abort();
    Bytes record;
    const bool made =
        codec == ContainerCodec::h264 ? avc_configuration(sets, record) : hevc_configuration(sets, record);
    if (made && (record.size() < 7 || record[0] != 1)) std::abort();
    check_dimensions(codec, sets, {});
}

void fuzz_av1(const Bytes& input) {
    Bytes sequence_header;
    ConvertedSample sample;
    if (av1_to_mp4_sample(input.data(), input.size(), sequence_header, sample)) {
        // Only the last OBU may lack a size field: at most one is added.
        if (sample.bytes.size() > input.size() + 10) std::abort();
        if (sample.sync && sequence_header.empty()) std::abort();
        Bytes record;
        if (av1_configuration(sequence_header, record) && (record.size() < 5 || record[0] != 0x81))
            std::abort();
    }
    Bytes record;
    if (av1_configuration(input, record) && record[0] != 0x81) std::abort();
    check_dimensions(ContainerCodec::av1, ParameterSets{}, input);
}

void fuzz_audio(const Bytes& input) {
    Bytes config;
    if (aac_config_from_user_data(input.data(), input.size(), config) && config.size() + 12 != input.size())
        std::abort();
    if (flac_config_from_user_data(input.data(), input.size(), config) &&
        (config.size() != 38 || config[0] != 0x80 || config[3] != 34))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // An exact-size heap copy, so any read past the end is caught by the address sanitizer.
    const Bytes input(data + 1, data + size);
    switch (data[0] % 4) {
    case 0: fuzz_annexb(ContainerCodec::h264, input); break;
    case 1: fuzz_annexb(ContainerCodec::hevc, input); break;
    case 2: fuzz_av1(input); break;
    default: fuzz_audio(input); break;
    }
    return 0;
}
