#!/usr/bin/env python3
"""check_timeline.py INPUT OUTPUT.mp4 [--tolerance-frames N]

For an input whose picture stands still and then moves (make_input.sh static-motion): the time at
which the motion starts in OUTPUT must be the time it starts in INPUT, and OUTPUT's picture must start
with the still picture at the start of INPUT. A recording that skips or shortens the still stretch (no
frames arrive while the picture does not change) moves the motion earlier; one that stamps frames late
moves it later.

The motion starts at the first frame that differs from the file's first frame: both reduced to 64x36
gray, some pixel differs by more than --threshold (default 24 of 255; coding noise of a still
picture stays below 3, the pattern's first change reaches about 85). Exits 1 when either time differs by more than
--tolerance-frames (default 1) of INPUT's frame period, or no motion is found.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402


def motion_start(frames, threshold):
    """(time of the first frame, time of the first frame that differs from it, its difference)."""
    first_time, first_picture = frames[0]
    for time, picture in frames[1:]:
        difference = media.max_abs_difference(picture, first_picture)
        if difference > threshold:
            return first_time, time, difference
    return first_time, None, 0.0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[2])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--tolerance-frames", type=float, default=1.0)
    parser.add_argument("--threshold", type=float, default=24.0)
    args = parser.parse_args()

    period = 1.0 / float(media.frame_rate(args.input))
    tolerance = args.tolerance_frames * period
    input_frames = media.gray_frames(args.input)
    output_frames = media.gray_frames(args.output)
    if not input_frames or not output_frames:
        print("timeline: FAIL (no frames)")
        return 1
    input_first, input_motion, _ = motion_start(input_frames, args.threshold)
    output_first, output_motion, output_difference = motion_start(output_frames, args.threshold)
    if input_motion is None:
        print("timeline: FAIL (the input has no motion; make it with make_input.sh static-motion)")
        return 1

    # The still picture must be what OUTPUT starts with: its first frame is INPUT's first picture.
    start_difference = media.max_abs_difference(output_frames[0][1], input_frames[0][1])
    ok = True
    print(f"timeline.first_frame input={input_first:.3f}s output={output_first:.3f}s "
          f"difference={output_first - input_first:+.3f}s (picture difference {start_difference})")
    if abs(output_first - input_first) > tolerance or start_difference > args.threshold:
        ok = False
    if output_motion is None:
        print(f"timeline.motion_start input={input_motion:.3f}s output=none")
        ok = False
    else:
        shift = output_motion - input_motion
        print(f"timeline.motion_start input={input_motion:.3f}s output={output_motion:.3f}s "
              f"difference={shift:+.3f}s = {shift / period:+.2f} frames "
              f"(picture difference {output_difference})")
        ok = ok and abs(shift) <= tolerance
    print(f"timeline: {'ok' if ok else 'FAIL'} (tolerance {tolerance * 1000:.1f} ms)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
