/*
 * Gives a caller a DELETE-only duplicate of the sink's file handle. The exported function confirms
 * the sink is ours through QueryInterface with the private IID, then the member duplicates the
 * handle under the sink's lock so that it cannot race the file being closed.
 */
#include "encode/mp4_media_sink_file.h"

#include "core/trace.h"
#include "encode/mp4_media_sink_internal.h"

HANDLE Mp4MediaSink::duplicate_file() {
    SinkLock hold(lock);
    if (file_.handle == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file_.handle, GetCurrentProcess(), &copy, DELETE, FALSE, 0)) {
        trace_call_failed(L"mp4sink.duplicate_failed", L"DuplicateHandle", GetLastError());
        return nullptr;
    }
    return copy;
}

HANDLE mp4_media_sink_duplicate_file(IMFMediaSink* sink) {
    if (!sink) return nullptr;
    Mp4MediaSink* own = nullptr;
    if (FAILED(sink->QueryInterface(iid_mp4_media_sink, reinterpret_cast<void**>(&own))) || !own)
        return nullptr;
    const HANDLE copy = own->duplicate_file();
    // Balances the reference QueryInterface added; the duplicated handle is a separate handle and
    // outlives this release.
    own->Release();
    return copy;
}
