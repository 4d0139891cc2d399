#!/usr/bin/env python3
"""check_recovered.py OUTPUT.mp4 --crash-at SECONDS [--tolerance SECONDS] [--no-audio] [--unfinished TMP]

A recording the program recovered at its next start after a crash: OUTPUT must be a standard MP4
(whole top-level boxes to the end of the file, one "moov" without "mvex", no "moof": the recovery
finished the fragmented file), decode without an error, have a video and (unless --no-audio) an audio
stream, and last about as long as the recording ran before the crash: its duration within the
tolerance (default 1.5 s) of SECONDS (the crash's time on the input's time line, whose 0 is the
recording's first frame). Its manifest (OUTPUT.mp4.json) must say "recovered" and give the file's
size and, when it has one, its SHA-256. --unfinished: the file as the crash left it, which must be
a fragmented MP4 (whole fragments after the initial "moov"), and the recovered file at least as long
as its whole fragments (the recovery keeps them all; no media data moves). Prints each figure;
exits 1 when any check fails.
"""

import argparse
import hashlib
import json
import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402


def boxes(data, start, end):
    """(type, body start, box end) of the boxes between start and end; None when one is cut or
    malformed."""
    found = []
    at = start
    while at < end:
        if end - at < 8:
            return None
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            if end - at < 16:
                return None
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            return None
        found.append((kind.decode("latin-1"), at + header, at + size))
        at += size
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[2])
    parser.add_argument("output")
    parser.add_argument("--crash-at", type=float, required=True)
    parser.add_argument("--tolerance", type=float, default=1.5)
    parser.add_argument("--no-audio", action="store_true")
    parser.add_argument("--unfinished")
    args = parser.parse_args()

    failures = []

    def judge(name, ok, text):
        print(f"recovered.{name} {text} {'ok' if ok else 'FAIL'}")
        if not ok:
            failures.append(name)

    with open(args.output, "rb") as f:
        data = f.read()
    top = boxes(data, 0, len(data))
    if top is None:
        judge("layout", False, "top-level boxes cut or malformed")
    else:
        kinds = [kind for kind, _, _ in top]
        moovs = [(body, end) for kind, body, end in top if kind == "moov"]
        moov_children = boxes(data, *moovs[0]) if len(moovs) == 1 else None
        standard = (bool(kinds) and kinds[0] == "ftyp" and len(moovs) == 1 and "moof" not in kinds and
                    moov_children is not None and "mvex" not in [k for k, _, _ in moov_children])
        judge("layout", standard, "top-level " + " ".join(kinds))

    if args.unfinished:
        with open(args.unfinished, "rb") as f:
            left = f.read()
        # The whole boxes at the start of the file the crash left (a last box cut short is not
        # counted), and the end of its last whole fragment ("moof" and its "mdat").
        whole, at, safe_end = [], 0, 0
        while at + 8 <= len(left):
            size, kind = struct.unpack(">I4s", left[at:at + 8])
            if size < 8 or at + size > len(left):
                break
            whole.append(kind.decode("latin-1"))
            at += size
            if whole[-2:] == ["moof", "mdat"]:
                safe_end = at
        fragmented = bool(whole) and whole[0] == "ftyp" and "moov" in whole and safe_end > 0
        judge("unfinished", fragmented and len(data) >= safe_end,
              f"{len(left)} bytes, {whole.count('moof')} whole fragments ending at {safe_end}, "
              f"recovered {len(data)} bytes")

    errors = media.run(["ffmpeg", "-v", "error", "-i", args.output, "-f", "null", "-"])[1].strip()
    judge("decode", not errors, "clean" if not errors else errors.splitlines()[0])

    info = media.probe(args.output)
    has_audio = media.audio_stream(info) is not None
    judge("streams", media.video_stream(info) is not None and (has_audio or args.no_audio),
          f"video={media.video_stream(info) is not None} audio={has_audio}")
    duration = float(info["format"].get("duration", 0))
    judge("duration", abs(duration - args.crash_at) <= args.tolerance,
          f"{duration:.3f}s for a crash at {args.crash_at:.3f}s (tolerance {args.tolerance} s)")

    try:
        with open(args.output + ".json") as f:
            manifest = json.load(f)
    except (OSError, ValueError) as e:
        judge("manifest", False, f"unreadable: {e}")
    else:
        record = manifest.get("file", {})
        sha = record.get("sha256", "")
        ok = (manifest.get("result") == "recovered" and record.get("size_bytes") == len(data) and
              (not sha or sha == hashlib.sha256(data).hexdigest()))
        judge("manifest", ok, f"result={manifest.get('result')} size_bytes={record.get('size_bytes')} "
              f"(file {len(data)}) sha256={'matches' if sha == hashlib.sha256(data).hexdigest() else sha or 'none'}")

    print(f"recovered: {'FAIL ' + ','.join(failures) if failures else 'ok'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
