#!/usr/bin/env python3
"""check_psnr.py INPUT OUTPUT.mp4 [--min-db DB] [--min-coverage FRACTION]

Picture quality of the replayed OUTPUT against INPUT at the same times.

Method: both videos are put on INPUT's frame grid with ffmpeg's fps filter (keeping the files' own
times, -copyts). For grid slot n (time n / rate) the filter takes the latest frame whose time rounds to
n or earlier, so each slot holds what a player shows at the middle of INPUT's frame n: an output frame
written up to half a frame late still meets its input frame, one a whole frame late meets the next
input frame and scores badly on a moving picture. OUTPUT is brought to INPUT's colour matrix (each
file read with the matrix and range it declares, so a wrongly declared output scores badly) as 8-bit
limited-range 4:2:0, INPUT is scaled to OUTPUT's size (area filter) when the sizes differ, and the
psnr filter pairs the slots by time. The figure is the usual video PSNR (ffmpeg's "average"): from the
mean squared error over all compared frames and the Y, U and V samples (weighted 4:1:1 by their
count); the planes' own figures and the worst frame are printed too, and, to tell a late picture from
a poor one, how late each output frame is: the time of the output frame minus that of the input frame
it shows (the input frame within four frames before and one after whose 64x36 gray picture is
closest). Exits 1 when the average is below --min-db (default 35) or fewer than --min-coverage
(default 0.9) of INPUT's frames were compared.
"""

import argparse
import bisect
import os
import re
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402

_SUMMARY = re.compile(r"PSNR y:(\S+) u:(\S+) v:(\S+) average:(\S+) min:\S+ max:\S+")
_FRAME = re.compile(r"n:(\d+) mse_avg:\S+ .*psnr_avg:(\S+)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[2])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--min-db", type=float, default=35.0)
    parser.add_argument("--min-coverage", type=float, default=0.9)
    args = parser.parse_args()

    input_info = media.probe(args.input)
    output_info = media.probe(args.output)
    input_video = media.video_stream(input_info)
    output_video = media.video_stream(output_info)
    if input_video is None or output_video is None:
        print("psnr: FAIL (no video stream)")
        return 1
    rate = input_video["r_frame_rate"]
    width, height = output_video["width"], output_video["height"]
    # swscale's names of the matrices ffprobe reports; anything else (or nothing) is read as BT.601.
    matrix = {"bt709": "bt709", "smpte170m": "smpte170m", "bt470bg": "bt470", "bt2020nc": "bt2020",
              "smpte240m": "smpte240m", "fcc": "fcc"}.get(input_video.get("color_space"), "bt601")
    common = (f"scale=in_color_matrix=auto:in_range=auto:out_color_matrix={matrix}:out_range=tv,"
              "format=yuv420p")
    resize = ""
    if (input_video["width"], input_video["height"]) != (width, height):
        resize = f"scale={width}:{height}:flags=area,"
    with tempfile.TemporaryDirectory() as scratch:
        stats = os.path.join(scratch, "psnr.txt")
        graph = (f"[0:v]fps={rate},{common}[replayed];"
                 f"[1:v]fps={rate},{resize}{common}[original];"
                 f"[replayed][original]psnr=stats_file={stats}:shortest=1")
        _, err = media.run(["ffmpeg", "-hide_banner", "-nostats", "-copyts", "-i", args.output, "-i",
                            args.input, "-lavfi", graph, "-f", "null", "-"])
        with open(stats) as f:
            frames = [(int(m.group(1)), float(m.group(2))) for m in map(_FRAME.search, f) if m]

    summary = _SUMMARY.search(err)
    if summary is None or not frames:
        print("psnr: FAIL (no frames compared)")
        return 1
    y, u, v, average = (float(summary.group(i)) for i in range(1, 5))
    input_frames = round(float(input_info["format"]["duration"]) * float(eval_fraction(rate)))
    coverage = len(frames) / input_frames if input_frames else 0.0
    worst_n, worst_db = min(frames, key=lambda f: f[1])
    below = sum(1 for _, db in frames if db < args.min_db)
    print(f"psnr.average {average:.2f} dB (goal >= {args.min_db}); y {y:.2f} u {u:.2f} v {v:.2f}")
    print(f"psnr.worst_frame {worst_db:.2f} dB at slot {worst_n - 1} "
          f"(t={(worst_n - 1) / eval_fraction(rate):.3f}s); frames below goal {below}")
    print(f"psnr.frames_compared {len(frames)} of {input_frames} ({coverage:.0%}); "
          f"size {input_video['width']}x{input_video['height']} -> {width}x{height}")
    print_lateness(args.input, args.output)
    ok = average >= args.min_db and coverage >= args.min_coverage
    print(f"psnr: {'ok' if ok else 'FAIL'}")
    return 0 if ok else 1


def print_lateness(input_path, output_path):
    """Prints the median and largest lateness of OUTPUT's frames against the INPUT frames they show."""
    originals = media.gray_frames(input_path)
    times = [time for time, _ in originals]
    lateness = []
    for time, picture in media.gray_frames(output_path):
        at = bisect.bisect_right(times, time + 1e-6) - 1
        candidates = range(max(at - 4, 0), min(at + 2, len(originals)))
        if not candidates:
            continue
        shown = min(candidates, key=lambda k: media.sum_abs_difference(picture, originals[k][1]))
        lateness.append(time - times[shown])
    if lateness:
        lateness.sort()
        print(f"psnr.frame_lateness median={lateness[len(lateness) // 2] * 1000:+.1f} ms "
              f"max={lateness[-1] * 1000:+.1f} ms min={lateness[0] * 1000:+.1f} ms over {len(lateness)} frames")


def eval_fraction(text):
    numerator, _, denominator = text.partition("/")
    return float(numerator) / float(denominator or 1)


if __name__ == "__main__":
    sys.exit(main())
