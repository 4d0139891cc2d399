#include "audio/ring_mapping.h"

#include "core/trace.h"
#include "base/unique_handle.h"

namespace {

// Not in MinGW's headers; values from the Windows SDK (winnt.h).
constexpr ULONG mem_replace_placeholder = 0x00004000;
constexpr ULONG mem_reserve_placeholder = 0x00040000;
constexpr ULONG mem_preserve_placeholder = 0x00000002;

using VirtualAlloc2Fn = PVOID(WINAPI*)(HANDLE, PVOID, SIZE_T, ULONG, ULONG, void*, ULONG);
using MapViewOfFile3Fn = PVOID(WINAPI*)(HANDLE, HANDLE, PVOID, ULONG64, SIZE_T, ULONG, ULONG, void*, ULONG);

// Neither function has an import library in MinGW, and Windows before 1803 lacks MapViewOfFile3; look
// both up where the documentation places them (kernel32) and where they live (kernelbase).
template <class Fn>
Fn look_up(const char* name) {
    for (const wchar_t* dll : {L"kernelbase.dll", L"kernel32.dll"}) {
        if (HMODULE module = GetModuleHandleW(dll))
            if (FARPROC proc = GetProcAddress(module, name))
                return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
    }
    return nullptr;
}

UniqueHandle create_section(uint32_t size) {
    UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr));
    if (!section) trace_eventf(L"audio.ring_failed call=CreateFileMappingW error=%lu", GetLastError());
    return section;
}

uint8_t* map_with_placeholders(uint32_t size) {
    static const auto virtual_alloc2 = look_up<VirtualAlloc2Fn>("VirtualAlloc2");
    static const auto map_view3 = look_up<MapViewOfFile3Fn>("MapViewOfFile3");
    if (!virtual_alloc2 || !map_view3) return nullptr;
    auto* base = static_cast<uint8_t*>(virtual_alloc2(nullptr, nullptr, 2 * static_cast<SIZE_T>(size),
                                                      MEM_RESERVE | mem_reserve_placeholder, PAGE_NOACCESS,
                                                      nullptr, 0));
    if (!base) return nullptr; // e.g. error 87 where placeholders are not supported
    // Split into two placeholders of `size`; the views replace them.
    if (!VirtualFree(base, size, MEM_RELEASE | mem_preserve_placeholder)) {
        VirtualFree(base, 0, MEM_RELEASE);
        return nullptr;
    }
    const UniqueHandle section = create_section(size);
    void* first = section ? map_view3(section.get(), nullptr, base, 0, size, mem_replace_placeholder,
                                      PAGE_READWRITE, nullptr, 0)
                          : nullptr;
    void* second = first ? map_view3(section.get(), nullptr, base + size, 0, size, mem_replace_placeholder,
                                     PAGE_READWRITE, nullptr, 0)
                         : nullptr;
    if (first && second) return base;
    // Give back what is left: a view (which frees its range) and the placeholders.
    if (first)
        UnmapViewOfFile(first);
    else
        VirtualFree(base, 0, MEM_RELEASE);
    VirtualFree(base + size, 0, MEM_RELEASE);
    return nullptr;
}

uint8_t* map_classic(uint32_t size) {
    const UniqueHandle section = create_section(size);
    if (!section) return nullptr;
    // Another thread may take the free range between the release and the mapping: try again a few times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        auto* base = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, 2 * static_cast<SIZE_T>(size), MEM_RESERVE, PAGE_NOACCESS));
        if (!base) {
            trace_eventf(L"audio.ring_failed call=VirtualAlloc error=%lu", GetLastError());
            return nullptr;
        }
        VirtualFree(base, 0, MEM_RELEASE);
        void* first = MapViewOfFileEx(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, size, base);
        void* second =
            first ? MapViewOfFileEx(section.get(), FILE_MAP_ALL_ACCESS, 0, 0, size, base + size) : nullptr;
        if (first && second) return base;
        if (first) UnmapViewOfFile(first);
    }
    trace_eventf(L"audio.ring_failed call=MapViewOfFileEx error=%lu", GetLastError());
    return nullptr;
}

} // namespace

uint8_t* map_mirrored_ring(uint32_t size, bool allow_placeholders, RingMappingWay* way) {
    if (allow_placeholders) {
        if (uint8_t* ring = map_with_placeholders(size)) {
            if (way) *way = RingMappingWay::placeholders;
            return ring;
        }
    }
    uint8_t* ring = map_classic(size);
    if (ring && way) *way = RingMappingWay::classic;
    return ring;
}

void unmap_mirrored_ring(uint8_t* ring, uint32_t size) {
    if (!ring) return;
    // Either way the views own their ranges: unmapping without MEM_PRESERVE_PLACEHOLDER frees them.
    UnmapViewOfFileEx(ring, 0);
    UnmapViewOfFileEx(ring + size, 0);
}
