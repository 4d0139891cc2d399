// Media Foundation's colour enums (values from the SDK headers) as ITU-T H.273 code points.
#include "container/codec_config.h"

#include <iterator>

namespace {

constexpr uint16_t unspecified = 2;

struct CodeMap {
    uint32_t media_foundation;
    uint16_t h273;
};

uint16_t look_up(const CodeMap* table, size_t count, uint32_t value) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].media_foundation == value) return table[i].h273;
    return unspecified;
}

// MFVideoPrimaries_*: BT709, BT470_2_SysM, BT470_2_SysBG, SMPTE170M, SMPTE240M, EBU3213, SMPTE_C
// (the SMPTE 170M primaries), BT2020, XYZ (SMPTE ST 428), DCI_P3 (SMPTE RP 431).
constexpr CodeMap primaries_codes[] = {{2, 1},  {3, 4}, {4, 5}, {5, 6},   {6, 7},
                                       {7, 22}, {8, 6}, {9, 9}, {10, 10}, {11, 11}};
// MFVideoTransFunc_*: 10 (linear), 22, 709, 240M, sRGB, 28, Log_100, Log_316, 2020, 2084 (PQ), HLG.
constexpr CodeMap transfer_codes[] = {{1, 8}, {4, 4},   {5, 1},   {6, 7},   {7, 13}, {8, 5},
                                      {9, 9}, {10, 10}, {13, 14}, {15, 16}, {16, 18}};
// MFVideoTransferMatrix_*: BT709, BT601, SMPTE240M, BT2020_10 and BT2020_12 (non-constant luminance).
constexpr CodeMap matrix_codes[] = {{1, 1}, {2, 6}, {3, 7}, {4, 9}, {5, 9}};

constexpr uint32_t nominal_range_0_255 = 1; // MFNominalRange_0_255

} // namespace

ContainerColour colour_from_media_foundation(uint32_t primaries, uint32_t transfer, uint32_t matrix,
                                             uint32_t nominal_range) {
    ContainerColour colour{};
    colour.primaries = look_up(primaries_codes, std::size(primaries_codes), primaries);
    colour.transfer = look_up(transfer_codes, std::size(transfer_codes), transfer);
    colour.matrix = look_up(matrix_codes, std::size(matrix_codes), matrix);
    colour.full_range = nominal_range == nominal_range_0_255;
    colour.present =
        colour.primaries != unspecified || colour.transfer != unspecified || colour.matrix != unspecified;
    return colour;
}
