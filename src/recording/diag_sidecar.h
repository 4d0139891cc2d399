#pragma once
// The recording's ".diag.txt" sidecar: 28 "key=value" lines of configuration, frame-callback timing,
// encoder and audio counters (with the lost audio devices and their silent gaps), written by the stop beside the final file name (also when the recording
// later keeps its temporary name). User-interface thread.

// Only with WriteDiagnostics on and a final_path: replaces "<final_path>.diag.txt" with the text in
// UTF-8 (create_new_plain_file: a link at that name is refused, never written through). Nothing is
// written when the file cannot be created; the stop goes on either way.
void write_diag_sidecar();
