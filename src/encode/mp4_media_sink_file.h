#pragma once
// The file behind our media sink, for a caller that must have it removed should the process end
// before the sink is done with it (the self-test's watchdog ends the process with TerminateProcess).
#include <windows.h>
#include <mfidl.h>

// A duplicate of the handle of the file `sink` writes, with DELETE access only: null when `sink` is not
// ours, its file is closed already, or DuplicateHandle fails (traced). The file stays open until the
// caller closes the duplicate too, so a delete disposition set through it removes the file at the
// latest when the process ends, however it ends. Any thread.
HANDLE mp4_media_sink_duplicate_file(IMFMediaSink* sink);
