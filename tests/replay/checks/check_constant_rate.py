#!/usr/bin/env python3
"""check_constant_rate.py INPUT OUTPUT.mp4 --rate N[/D] [--tolerance-frames N] [--threshold T] [--paused START:END]

For a recording made with a constant frame rate: every video frame of OUTPUT lasts exactly one
interval of the nominal rate N/D (each frame's time is the one before plus its duration, and every
duration is the same: no frame held longer over a still stretch, no hole), and each of OUTPUT's frames
shows INPUT's picture of its time, so the picture's changes land on time through still stretches and
repeats. Times are counted from each file's first frame; --paused: the recording was paused from START
to END seconds of INPUT's time line, so OUTPUT's time T shows INPUT's time T before START and
T + (END - START) from there on.

A frame at time T shows INPUT's picture of its time when one of INPUT's frames shown within
--tolerance-frames (default 1) of INPUT's frame period around T matches it: both reduced to 64x36 gray,
no pixel differs by more than --threshold (default 24 of 255; coding noise stays below 3). Exits 1 when
a duration differs, a frame's time does not follow its predecessor's, or some frame matches none.
"""

import argparse
import json
import os
import sys
from fractions import Fraction

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402


def video_packets(path):
    """(time base, [(pts, duration)] of the first video stream in presentation order), in time-base units."""
    out, _ = media.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                        "stream=time_base:packet=pts,duration", "-of", "json", path])
    info = json.loads(out)
    time_base = Fraction(info["streams"][0]["time_base"])
    packets = [(int(p["pts"]), int(p.get("duration", 0))) for p in info.get("packets", []) if "pts" in p]
    return time_base, sorted(packets)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[2])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--rate", required=True, help="the recording's nominal frame rate, N or N/D")
    parser.add_argument("--tolerance-frames", type=float, default=1.0)
    parser.add_argument("--threshold", type=float, default=24.0)
    parser.add_argument("--paused", default=None)
    args = parser.parse_args()

    ok = True
    interval = 1 / Fraction(args.rate)
    time_base, packets = video_packets(args.output)
    if len(packets) < 2:
        print(f"constant_rate: FAIL ({len(packets)} video frames)")
        return 1
    durations = {d for _, d in packets}
    breaks = [i for i in range(1, len(packets)) if packets[i][0] != packets[i - 1][0] + packets[i - 1][1]]
    wanted = interval / time_base
    print(f"constant_rate.durations frames={len(packets)} distinct={sorted(durations)[:6]} "
          f"want={float(wanted):g} (time base {time_base}) breaks={len(breaks)}")
    if durations != {wanted}:
        ok = False
    for i in breaks[:5]:
        print(f"constant_rate.break frame {i}: {packets[i - 1][0]}+{packets[i - 1][1]} -> {packets[i][0]}")
    ok = ok and not breaks

    period = 1.0 / float(media.frame_rate(args.input))
    tolerance = args.tolerance_frames * period
    input_frames = media.gray_frames(args.input)
    output_frames = media.gray_frames(args.output)
    if not input_frames or len(output_frames) != len(packets):
        print(f"constant_rate: FAIL ({len(output_frames)} frames decoded of {len(packets)})")
        return 1
    input_start, output_start = input_frames[0][0], output_frames[0][0]
    pause_start, pause_end = (float(t) for t in args.paused.split(":")) if args.paused else (0.0, 0.0)
    starts = [t - input_start for t, _ in input_frames]
    unmatched = []
    for time, picture in output_frames:
        t = time - output_start
        if args.paused and t >= pause_start:
            t += pause_end - pause_start
        # INPUT's frame k is shown from starts[k] to starts[k + 1].
        candidates = [k for k in range(len(starts))
                      if starts[k] <= t + tolerance and (k + 1 == len(starts) or starts[k + 1] > t - tolerance)]
        if not any(media.max_abs_difference(picture, input_frames[k][1]) <= args.threshold
                   for k in candidates):
            unmatched.append(t)
    print(f"constant_rate.pictures frames={len(output_frames)} off_time={len(unmatched)}"
          + (f" first at {unmatched[0]:.3f}s" if unmatched else ""))
    ok = ok and not unmatched
    print(f"constant_rate: {'ok' if ok else 'FAIL'} (interval {float(interval) * 1000:.3f} ms, "
          f"tolerance {tolerance * 1000:.1f} ms)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
