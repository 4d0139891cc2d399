#!/usr/bin/env python3
"""check_duration.py INPUT OUTPUT.mp4 [--tolerance SECONDS] [--video-only] [--paused SECONDS]

Compares the length of the replayed OUTPUT with INPUT: the container's duration, and the end of each
stream (video; audio when both files have it). Prints each figure; exits 1 when any differs by more
than the tolerance (default 0.2 s) or OUTPUT lacks a stream INPUT has. --video-only compares the video
stream's end alone (for a replay whose sound could not be played on time). --paused: the recording
was paused that long, so OUTPUT is expected that much shorter than INPUT.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[2])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--tolerance", type=float, default=0.2)
    parser.add_argument("--video-only", action="store_true")
    parser.add_argument("--paused", type=float, default=0.0)
    args = parser.parse_args()

    failures = []

    def compare(name, expected, actual):
        expected -= args.paused
        difference = actual - expected
        ok = abs(difference) <= args.tolerance
        print(f"duration.{name} input={expected:.3f}s output={actual:.3f}s "
              f"difference={difference:+.3f}s {'ok' if ok else 'FAIL'}")
        if not ok:
            failures.append(name)

    input_duration, input_spans = media.spans(args.input)
    output_duration, output_spans = media.spans(args.output)
    if not args.video_only:
        compare("container", input_duration, output_duration)
    for kind in ("video",) if args.video_only else ("video", "audio"):
        if kind not in input_spans:
            continue
        name = f"{kind}_end"
        if kind not in output_spans:
            print(f"duration.{name} input={input_spans[kind][1]:.3f}s output=missing FAIL")
            failures.append(name)
            continue
        compare(name, input_spans[kind][1], output_spans[kind][1])

    print(f"duration: {'FAIL ' + ','.join(failures) if failures else 'ok'} (tolerance {args.tolerance} s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
