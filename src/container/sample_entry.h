#pragma once
// The "stsd" box of a track: one sample entry ("avc1", "hvc1", "av01", "mp4a", "fLaC") with its
// configuration box ("avcC", "hvcC", "av1C", "esds", "dfLa") and, for video, its colour ("colr").
// Portable.
#include "container/container_types.h"

Bytes build_stsd(const ContainerTrackInfo& info);

// The compatible brand that names the codec in "ftyp".
const char* codec_brand(ContainerCodec codec);
