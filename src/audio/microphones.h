#pragma once
// The active microphones (capture endpoints), for the settings and pre-flight dialogs.
#include <windows.h>

#include <cstdint>

// Fills up to `max` entries, in enumeration order, with each active capture endpoint's friendly name
// and endpoint id as separate CoTaskMemAlloc copies that the caller frees with CoTaskMemFree. Either
// array may be null (that part is then not returned). Devices whose id, property store or name cannot
// be read are skipped. Returns the number of entries filled; 0 when the devices cannot be enumerated.
// COM must be initialised on the calling thread.
uint32_t list_microphones(wchar_t** names, wchar_t** ids, uint32_t max);
