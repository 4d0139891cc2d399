#!/usr/bin/env python3
"""check_av_sync.py INPUT OUTPUT.mp4 [--tolerance-frames N] [--paused START:END]

For a flash-and-beep input (make_input.sh flash-beep: black frames, now and then one white frame with a
beep starting at that frame's time): finds each flash in the picture and each beep in the audio of
both files and prints, per event, the flash's time, the beep's onset and the A/V offset (onset minus
flash; positive: the sound comes late). Exits 1 when OUTPUT lacks a flash or a beep that INPUT has, or
any event's offset exceeds --tolerance-frames (default 1) of INPUT's frame period. --paused: the
recording was paused from START to END seconds of INPUT's time line, so INPUT's events in that stretch
are not expected in OUTPUT (choose both between events: a key's moment is known to a few ms only).

A flash is a frame whose mean gray (64x36, from RGB) is above mid-grey after one that is not: its time
is that frame's presentation time. A beep's onset is its first sample whose magnitude exceeds 30 % of
the loudest sample of the track; for the generated 1 kHz beep that starts at phase 0 this is about
0.1 ms after the true onset, in both files alike. Beeps closer than 0.25 s to the previous onset are the same
beep.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import media  # noqa: E402

BLOCK = 480  # 10 ms at 48 kHz: the scan looks at blocks, then at samples inside the first loud block
REFRACTORY_SECONDS = 0.25


def flash_times(path):
    times = []
    was_bright = False
    for time, picture in media.gray_frames(path):
        bright = media.mean(picture) > 128
        if bright and not was_bright:
            times.append(time)
        was_bright = bright
    return times


def beep_onsets(path):
    """Onset times (s) of the beeps in PATH's audio; None when it has no audio stream."""
    samples = media.mono_samples(path)
    if samples is None:
        return None
    if not samples:
        return []
    peak = max(max(samples), -min(samples))
    if peak < 328:  # quieter than -40 dBFS: no beep at all
        return []
    threshold = 0.3 * peak
    onsets = []
    last_loud = None  # end of the last block with a loud sample
    refractory = int(REFRACTORY_SECONDS * media.AUDIO_RATE)
    for start in range(0, len(samples), BLOCK):
        block = samples[start:start + BLOCK]
        if max(block) <= threshold and -min(block) <= threshold:
            continue
        if last_loud is None or start - last_loud >= refractory:
            first = next(i for i, value in enumerate(block) if abs(value) > threshold)
            onsets.append((start + first) / media.AUDIO_RATE)
        last_loud = start + len(block)
    return onsets


def pair(flashes, onsets, window):
    """Each flash with the nearest beep onset within WINDOW seconds (None when there is none)."""
    events = []
    for flash in flashes:
        nearest = min(onsets, key=lambda onset: abs(onset - flash), default=None)
        if nearest is not None and abs(nearest - flash) > window:
            nearest = None
        events.append((flash, nearest))
    return events


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[2])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--tolerance-frames", type=float, default=1.0)
    parser.add_argument("--paused", default=None)
    args = parser.parse_args()
    paused = tuple(float(t) for t in args.paused.split(":")) if args.paused else None

    period = 1.0 / float(media.frame_rate(args.input))
    tolerance = args.tolerance_frames * period
    window = 0.5
    ok = True
    results = {}
    for label, path in (("input", args.input), ("output", args.output)):
        flashes = flash_times(path)
        onsets = beep_onsets(path)
        if onsets is None:
            print(f"av.{label}: no audio stream")
            onsets = []
        events = pair(flashes, onsets, window)
        paired = [onset - flash for flash, onset in events if onset is not None]
        worst = f", largest offset {max(abs(o) for o in paired) * 1000:.1f} ms" if paired else ""
        print(f"av.{label}: {len(flashes)} flashes, {len(onsets)} beeps{worst}")
        results[label] = (flashes, onsets, events)

    input_flashes, input_onsets, _ = results["input"]
    if paused:
        input_flashes = [t for t in input_flashes if not paused[0] <= t <= paused[1]]
        input_onsets = [t for t in input_onsets if not paused[0] <= t <= paused[1]]
        print(f"av.paused {paused[0]:.3f}s-{paused[1]:.3f}s: {len(input_flashes)} flashes, "
              f"{len(input_onsets)} beeps of the input expected")
    output_flashes, output_onsets, events = results["output"]
    if not input_flashes:
        print("av: FAIL (the input has no flash; make it with make_input.sh flash-beep)")
        return 1
    if len(output_flashes) != len(input_flashes) or len(output_onsets) != len(input_onsets):
        print(f"av: FAIL (output has {len(output_flashes)} flashes and {len(output_onsets)} beeps, "
              f"input {len(input_flashes)} and {len(input_onsets)})")
        ok = False

    offsets = []
    for k, (flash, onset) in enumerate(events):
        # Where this output time lies on INPUT's time line: after the pause, later by its length.
        on_input = flash + (paused[1] - paused[0]) if paused and flash >= paused[0] else flash
        input_flash = min(input_flashes, key=lambda t: abs(t - on_input), default=0.0)
        where = f"av.event {k} flash={flash:.3f}s (input {input_flash:.3f}s, {on_input - input_flash:+.3f}s)"
        if onset is None:
            print(f"{where} beep=none FAIL")
            ok = False
            continue
        offset = onset - flash
        offsets.append(offset)
        good = abs(offset) <= tolerance
        ok = ok and good
        print(f"{where} beep={onset:.4f}s offset={offset * 1000:+.1f} ms {'ok' if good else 'FAIL'}")
    if offsets:
        print(f"av.offset_first {offsets[0] * 1000:+.1f} ms")
        print(f"av.offset_last {offsets[-1] * 1000:+.1f} ms")
        print(f"av.offset_mean {sum(offsets) / len(offsets) * 1000:+.1f} ms")
        print(f"av.offset_max_abs {max(abs(o) for o in offsets) * 1000:.1f} ms")
    print(f"av: {'ok' if ok else 'FAIL'} (tolerance +-{tolerance * 1000:.1f} ms)")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
