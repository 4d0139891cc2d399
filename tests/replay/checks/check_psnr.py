#!/usr/bin/env python3
"""check_psnr.py INPUT OUTPUT.mp4 [--min-db DB] [--min-coverage FRACTION]

Picture quality of the replayed OUTPUT against INPUT at the same times.

Method: both videos are put on INPUT's frame grid with ffmpeg's fps filter (keeping the files' own
times, -copyts). For grid slot n (time n / rate) the filter takes the latest frame whose time rounds to
n or earlier, so each slot holds what a player shows at the middle of INPUT's frame n: an output frame
written up to half a frame late still meets its input frame, one a whole frame late meets the next
input frame and scores badly on a moving picture. Both are converted to RGB with the colour matrix and
range each file declares (a wrongly tagged output scores badly), INPUT is scaled to OUTPUT's size
(area filter) when the sizes differ, and the psnr filter pairs the slots by time. The figure is the
PSNR of the mean squared error over all compared frames (ffmpeg's "average"); the worst frame is
printed too. Exits 1 when the average is below --min-db (default 35) or fewer than --min-coverage
(default 0.9) of INPUT's frames were compared.
"""

import argparse
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402

_SUMMARY = re.compile(r"PSNR r:\S+ g:\S+ b:\S+ average:(\S+) min:(\S+) max:(\S+)")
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
    to_rgb = "scale=in_color_matrix=auto:in_range=auto,format=gbrp"
    resize = ""
    if (input_video["width"], input_video["height"]) != (width, height):
        resize = f"scale={width}:{height}:flags=area,"
    with tempfile.TemporaryDirectory() as scratch:
        stats = os.path.join(scratch, "psnr.txt")
        graph = (f"[0:v]fps={rate},{to_rgb}[replayed];"
                 f"[1:v]fps={rate},{resize}{to_rgb}[original];"
                 f"[replayed][original]psnr=stats_file={stats}:shortest=1")
        _, err = media.run(["ffmpeg", "-hide_banner", "-nostats", "-copyts", "-i", args.output, "-i",
                            args.input, "-lavfi", graph, "-f", "null", "-"])
        with open(stats) as f:
            frames = [(int(m.group(1)), float(m.group(2))) for m in map(_FRAME.search, f) if m]

    summary = _SUMMARY.search(err)
    if summary is None or not frames:
        print("psnr: FAIL (no frames compared)")
        return 1
    average = float(summary.group(1))
    input_frames = round(float(input_info["format"]["duration"]) * float(eval_fraction(rate)))
    coverage = len(frames) / input_frames if input_frames else 0.0
    worst_n, worst_db = min(frames, key=lambda f: f[1])
    below = sum(1 for _, db in frames if db < args.min_db)
    print(f"psnr.average {average:.2f} dB (goal >= {args.min_db})")
    print(f"psnr.worst_frame {worst_db:.2f} dB at slot {worst_n - 1} "
          f"(t={(worst_n - 1) / eval_fraction(rate):.3f}s); frames below goal {below}")
    print(f"psnr.frames_compared {len(frames)} of {input_frames} ({coverage:.0%}); "
          f"size {input_video['width']}x{input_video['height']} -> {width}x{height}")
    ok = average >= args.min_db and coverage >= args.min_coverage
    print(f"psnr: {'ok' if ok else 'FAIL'}")
    return 0 if ok else 1


def eval_fraction(text):
    numerator, _, denominator = text.partition("/")
    return float(numerator) / float(denominator or 1)


if __name__ == "__main__":
    sys.exit(main())
