#!/usr/bin/env python3
"""A recording made through our media sink under Wine, checked with ffmpeg.

    media_sink_decodes.py FILE VIDEO_SOURCE AUDIO_SOURCE

FILE is the MP4 the Wine test Mp4MediaSinkTest.ARecordingThroughTheSinkWriterIsAStandardMp4 leaves in
the build tree: the H.264 access units of VIDEO_SOURCE (Annex B) and the ADTS frames of AUDIO_SOURCE,
handed to the sink as an encoder's output. Shows that ffmpeg reads it as a standard MP4 (no fragment
left, one movie box), that its video decodes to exactly the source's frames (the hash column of
framemd5) and its audio to exactly the source's sound (the ADTS headers were taken off, the
AudioSpecificConfig describes the frames).
Exits 0 when every check holds, 1 naming the first that does not, 77 (skipped) without ffmpeg.
"""
import shutil
import subprocess
import sys

SKIP = 77


def hashes(*args):
    """The hash column of ffmpeg's framemd5 output for one stream."""
    out = subprocess.run(["ffmpeg", "-v", "error", *args, "-f", "framemd5", "-"], check=True,
                         capture_output=True, text=True).stdout
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        print("skipped: no ffmpeg")
        return SKIP
    recording, video, audio = sys.argv[1:]
    try:
        trace = subprocess.run(["ffprobe", "-v", "trace", recording], capture_output=True, text=True).stderr
    except OSError as error:
        print(f"media_sink_decodes: {error}")
        return 1
    boxes = [line.split("type:'")[1][:4] for line in trace.splitlines() if "type:'" in line]
    if not boxes:
        print(f"media_sink_decodes: {recording} is missing or unreadable")
        return 1
    if "moof" in boxes or boxes.count("moov") != 1:
        print(f"media_sink_decodes: not a standard MP4: boxes {boxes}")
        return 1
    want_video = hashes("-i", video)
    got_video = hashes("-i", recording, "-map", "0:v")
    if got_video != want_video:
        print(f"media_sink_decodes: video decodes to {len(got_video)} frames, the source to {len(want_video)}"
              f"; first difference at {next((i for i, (a, b) in enumerate(zip(got_video, want_video)) if a != b), None)}")
        return 1
    want_audio = hashes("-i", audio)
    got_audio = hashes("-i", recording, "-map", "0:a")
    if got_audio != want_audio:
        print(f"media_sink_decodes: audio decodes to {len(got_audio)} frames, the source to {len(want_audio)},"
              " or they differ")
        return 1
    print(f"media_sink_decodes: standard MP4, {len(got_video)} video and {len(got_audio)} audio frames "
          "decoded as the sources")
    return 0


if __name__ == "__main__":
    sys.exit(main())
