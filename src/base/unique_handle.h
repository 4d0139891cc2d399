#pragma once
// Move-only owners for Win32 handles, heap blocks, GDI objects, icons and local memory. The traits say
// how to release a value and what "none" is, since CreateFileW fails with INVALID_HANDLE_VALUE and
// CreateEventW/CreateThread with nullptr. An area with a handle type of its own (WinHTTP, BCrypt)
// declares its traits beside its code and uses Unique<Traits>.
#include <windows.h>

#include <utility>

template <class Traits>
class Unique {
    using T = typename Traits::Type;
    T v_ = Traits::invalid();

  public:
    Unique() = default;
    explicit Unique(T v) noexcept : v_(v) {}
    Unique(Unique&& o) noexcept : v_(o.release()) {}
    Unique& operator=(Unique&& o) noexcept {
        reset(o.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;
    ~Unique() { reset(); }
    void reset(T v = Traits::invalid()) noexcept {
        if (v_ != Traits::invalid()) Traits::close(v_);
        v_ = v;
    }
    T release() noexcept { return std::exchange(v_, Traits::invalid()); }
    T get() const noexcept { return v_; }
    explicit operator bool() const noexcept { return v_ != Traits::invalid(); }
};

struct HandleTraits {
    using Type = HANDLE;
    static HANDLE invalid() { return nullptr; }
    static void close(HANDLE h) { CloseHandle(h); }
};
struct FileTraits {
    using Type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { CloseHandle(h); }
};
struct FindTraits {
    using Type = HANDLE;
    static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) { FindClose(h); }
};
struct LocalTraits {
    using Type = HLOCAL;
    static HLOCAL invalid() { return nullptr; }
    static void close(HLOCAL h) { LocalFree(h); }
};
struct HeapBlockTraits {
    using Type = void*;
    static void* invalid() { return nullptr; }
    static void close(void* p) { HeapFree(GetProcessHeap(), 0, p); }
};
template <class Object>
struct GdiTraits {
    using Type = Object;
    static Object invalid() { return nullptr; }
    static void close(Object h) { DeleteObject(h); }
};
struct DcTraits {
    using Type = HDC;
    static HDC invalid() { return nullptr; }
    static void close(HDC h) { DeleteDC(h); }
};
struct ScreenDcTraits {
    using Type = HDC;
    static HDC invalid() { return nullptr; }
    static void close(HDC h) { ReleaseDC(nullptr, h); }
};
struct IconTraits {
    using Type = HICON;
    static HICON invalid() { return nullptr; }
    static void close(HICON h) { DestroyIcon(h); }
};

using UniqueHandle = Unique<HandleTraits>;       // CreateEventW, OpenProcess, CreateMutexW
using UniqueThread = Unique<HandleTraits>;       // CreateThread: join before the owner goes
using UniqueFile = Unique<FileTraits>;           // CreateFileW
using UniqueFind = Unique<FindTraits>;           // FindFirstFileW
using UniqueLocal = Unique<LocalTraits>;         // CommandLineToArgvW, FormatMessageW(ALLOCATE_BUFFER)
using UniqueHeapBlock = Unique<HeapBlockTraits>; // HeapAlloc(GetProcessHeap(), ...)
using UniqueBitmap = Unique<GdiTraits<HBITMAP>>; // CreateBitmap, CreateCompatibleBitmap, GetIconInfo's
using UniqueFont = Unique<GdiTraits<HFONT>>;     // CreateFontIndirectW (never a stock font)
using UniqueDc = Unique<DcTraits>;               // CreateCompatibleDC
using UniqueScreenDc = Unique<ScreenDcTraits>;   // GetDC(nullptr)
using UniqueIcon = Unique<IconTraits>;           // CreateIconIndirect, LoadImageW without LR_SHARED
