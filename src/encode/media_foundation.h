#pragma once
// Media Foundation is loaded at run time. Windows "N" editions without the Media Feature Pack have no
// mfplat.dll, mfreadwrite.dll or evr.dll, and an exe that imported them would not start at all; this
// one starts, keeps its tray, settings and dialogs, and refuses to record with a clear message.
//
// media_foundation.cpp defines the Media Foundation functions the program calls (MFStartup,
// MFCreateSample, MFCreateSinkWriterFromMediaSink, MFCreateEventQueue, MFCreateVideoSampleFromSurface,
// ...) under their own names, with the platform's signatures: each looks its entry point up once (from
// System32 only) and calls it, or answers HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) when the DLLs are
// missing. No Media Foundation import library is linked, so a call to a function without such a
// definition fails the link instead of adding a static import.
//
// Threads: any thread; the first call loads (once, thread-safe).

// True when all three DLLs and every entry point the program uses were found, and MFStartup did not
// fail in media_foundation_start.
bool media_foundation_available();

// The first DLL or entry point that was not found, with its GetLastError; null when all were found.
const wchar_t* media_foundation_missing_part(unsigned long& error);

// Start-up, user-interface thread: loads Media Foundation and traces what is missing; then
// MFStartup when it is there. False when recording is impossible: a DLL or entry point is missing, or
// MFStartup failed (E_NOTIMPL on an "N" edition or in safe mode), after which
// media_foundation_available is false too and a recording attempt says media_foundation_missing_text.
bool media_foundation_start();

// Process end, user-interface thread: MFShutdown once for media_foundation_start's successful
// MFStartup; nothing when it did not start. No Media Foundation object may be in use meanwhile.
void media_foundation_stop();

// The two calls media_foundation_start and media_foundation_stop make: the platform's MFStartup and
// MFShutdown, replaceable by the tests. Changed only while no start or stop runs.
struct MediaFoundationLifetime {
    long (*startup)(unsigned long version, unsigned long flags);
    long (*shutdown)();
};
extern const MediaFoundationLifetime media_foundation_lifetime_product;
extern MediaFoundationLifetime media_foundation_lifetime;

// What a recording attempt says when Media Foundation is missing.
inline constexpr wchar_t media_foundation_missing_text[] =
    L"Recording needs Windows Media Foundation, which this edition of Windows does not include. Install "
    L"the Media Feature Pack (Settings > Apps > Optional features) and start Vorlith again.";
