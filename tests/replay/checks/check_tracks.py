#!/usr/bin/env python3
"""check_tracks.py OUTPUT.mp4 --names NAME,... --sound FREQ@T,...=TRACK[!],... [--sound ...] [--tolerance S]

For a recording with separate audio tracks: checks that OUTPUT's audio tracks are exactly --names, in
order (the name each track carries, as players and editors show it), that all of them last as long as
each other (one time line), and, per track, which sounds it holds. Each --sound gives a sound: its
frequency, the times it starts (s of the recording's time line) and the tracks that must hear it; every
other track must not hear it (--sound FREQ@TIMES=TRACKS, any number):

    --sound "3000@1,2,3=Mix!,System audio!" --sound "1000@0.5,1.5=Mix,Microphone"

A sound is heard at T when the track's strongest 20-ms stretch (steps of 5 ms) from T-0.1 to T+0.15 s
holds that frequency at an amplitude of at least 5 % of full scale; it is not heard below 1 %. Where a
track must hear a sound, its onset (the first 1-ms block above 30 % of that stretch's peak, at the
frequency's amplitude) must lie within --tolerance (default 0.034 s, one frame at 30 fps) of T on the
tracks marked with "!".
"""

import argparse
import json
import math
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402

RATE = media.AUDIO_RATE
WINDOW = RATE // 50  # 20 ms
STEP = RATE // 200   # 5 ms
HEARD, SILENT = 0.05, 0.01


def audio_tracks(path):
    out, _ = media.run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                        "stream=index,duration:stream_tags=handler_name", "-of", "json", path])
    return json.loads(out)["streams"]


def track_samples(path, n):
    """Audio track N (0-based among the audio tracks) as mono floats at RATE on the file's time line."""
    audio_filter = f"aresample={RATE}:async=1:min_hard_comp=0.001:first_pts=0"
    out, _ = media.run(["ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-copyts", "-i", path,
                        "-map", f"0:a:{n}", "-af", audio_filter, "-ac", "1", "-f", "s16le", "-"])
    import array
    samples = array.array("h")
    samples.frombytes(out[: len(out) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return [s / 32768.0 for s in samples]


def amplitude(samples, start, length, freq):
    """The amplitude of FREQ in samples[start:start+length] (Goertzel), as a fraction of full scale."""
    k = 2.0 * math.cos(2.0 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    for x in samples[max(start, 0):max(start + length, 0)]:
        s1, s2 = x + k * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - k * s1 * s2
    return 2.0 * math.sqrt(max(power, 0.0)) / length


def strongest(samples, t, freq):
    """(amplitude, start sample) of the strongest 20-ms stretch around T."""
    best = (0.0, 0)
    for start in range(int((t - 0.1) * RATE), int((t + 0.15) * RATE) - WINDOW, STEP):
        a = amplitude(samples, start, WINDOW, freq)
        if a > best[0]:
            best = (a, start)
    return best


def onset(samples, t, freq, peak):
    """The first 1-ms block from T-0.1 s whose amplitude of FREQ exceeds 30 % of PEAK, in seconds."""
    block = RATE // 1000
    for start in range(int((t - 0.1) * RATE), int((t + 0.15) * RATE), block):
        if amplitude(samples, start, block * 2, freq) > 0.3 * peak:
            return start / RATE
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--names", required=True)
    parser.add_argument("--sound", action="append", default=[], required=True)
    parser.add_argument("--tolerance", type=float, default=0.034)
    args = parser.parse_args()

    failed = False
    tracks = audio_tracks(args.output)
    names = [t.get("tags", {}).get("handler_name", "") for t in tracks]
    want_names = args.names.split(",")
    print(f"tracks: {names}")
    if names != want_names:
        print(f"FAIL: the audio tracks are {names}, not {want_names}")
        return 1
    durations = [float(t.get("duration", "nan")) for t in tracks]
    print(f"durations: {durations}")
    if max(durations) - min(durations) > 0.05:
        print("FAIL: the tracks' durations differ by more than 50 ms")
        failed = True
    samples = [track_samples(args.output, n) for n in range(len(tracks))]
    for sound in args.sound:
        spec, _, hearers = sound.partition("=")
        freq_text, _, times_text = spec.partition("@")
        freq = float(freq_text)
        timed = {h[:-1] for h in hearers.split(",") if h.endswith("!")}
        hearers = {h.rstrip("!") for h in hearers.split(",")}
        for t in (float(x) for x in times_text.split(",")):
            for name, track in zip(names, samples):
                level, start = strongest(track, t, freq)
                line = f"{freq:.0f} Hz at {t:.3f} s on {name!r}: amplitude {level:.4f}"
                if name in hearers:
                    at = onset(track, t, freq, level) if level >= HEARD else None
                    if at is not None:
                        line += f", onset {at:.4f} s ({(at - t) * 1000:+.1f} ms)"
                    if level < HEARD:
                        line += " FAIL: not heard"
                        failed = True
                    elif name in timed and (at is None or abs(at - t) > args.tolerance):
                        line += f" FAIL: not within {args.tolerance * 1000:.0f} ms of its time"
                        failed = True
                elif level > SILENT:
                    line += " FAIL: heard on a track that must not hear it"
                    failed = True
                print(line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
