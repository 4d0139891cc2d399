#!/usr/bin/env python3
"""Builds the replay's MP4 from the sink-writer dump (format: tests/replay/replay_sink_writer.h).

    replay_assemble.py DUMP_DIR WORK_DIR OUTPUT.mp4

Picture: each written frame is shown from its sample time until the next sample's time; the last one
until the later of its own end (time + duration) and the last stream tick. Every frame becomes a
one-frame Y4M file and an entry of an ffconcat list with its exact duration, so the MP4 (H.264, track
timescale 90 kHz) keeps the program's time stamps: the only error is the rounding to whole
microseconds and then to the 90 kHz grid (at most 6 us, never accumulating). A final copy of the last
frame lasting 1 us marks the end.
Sound: the PCM samples placed at their sample times (rounded to the nearest sample frame; silence
fills gaps, an overlap is cut from the later sample), as AAC from time 0 of the video.
"""
import os
import subprocess
import sys


def read_numbers(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [[int(v) for v in line.split()] for line in f if line.strip()]


def main():
    dump, work, output = sys.argv[1:4]
    streams = {}
    with open(os.path.join(dump, "streams.txt")) as f:
        for line in f:
            fields = line.split()
            streams[fields[0]] = fields[1:]
    width, height = int(streams["video"][0]), int(streams["video"][1])
    p010 = streams["video"][2] == "p010"
    matrix, primaries, transfer = (int(v) for v in streams["video"][5:8])
    samples = read_numbers(os.path.join(dump, "video.txt"))
    ticks = [t[0] for t in read_numbers(os.path.join(dump, "ticks.txt"))]
    if not samples:
        sys.exit("replay_assemble: no video sample was written")

    # The picture: one Y4M file per frame (planar 4:2:0, 8 or 16 bits) and its display time.
    value_bytes = 2 if p010 else 1
    luma = width * height * value_bytes
    frame_bytes = luma * 3 // 2
    header = "YUV4MPEG2 W%d H%d F1000000:1 Ip A1:1 %s\nFRAME\n" % (
        width, height, "C420p16" if p010 else "C420mpeg2")
    frames_dir = os.path.join(work, "frames")
    os.makedirs(frames_dir, exist_ok=True)
    starts_us = [(s[0] + 5) // 10 for s in samples]
    last_end = max(samples[-1][0] + samples[-1][1], max((t for t in ticks if t > samples[-1][0]), default=0))
    starts_us.append((last_end + 5) // 10)
    entries = ["ffconcat version 1.0"]
    with open(os.path.join(dump, "video.yuv"), "rb") as video:
        for i in range(len(samples)):
            planes = video.read(frame_bytes)
            if len(planes) != frame_bytes:
                sys.exit("replay_assemble: video.yuv is shorter than video.txt says")
            chroma = memoryview(planes)[luma:]
            if p010:
                chroma = chroma.cast("H")
                cb, cr = chroma[0::2].tobytes(), chroma[1::2].tobytes()
            else:
                cb, cr = bytes(chroma[0::2]), bytes(chroma[1::2])
            name = os.path.join(frames_dir, "%06d.y4m" % i)
            with open(name, "wb") as f:
                f.write(header.encode())
                f.write(planes[:luma])
                f.write(cb)
                f.write(cr)
            entries += ["file '%s'" % name, "duration %d.%06d" % divmod(max(starts_us[i + 1] - starts_us[i], 1),
                                                                          1000000)]
    entries += ["file '%s'" % name, "duration 0.000001"]
    concat = os.path.join(work, "frames.ffconcat")
    with open(concat, "w") as f:
        f.write("\n".join(entries) + "\n")

    # The sound: one continuous PCM stream from time 0.
    audio_inputs = []
    if "audio" in streams:
        rate, channels, bits = (int(v) for v in streams["audio"][:3])
        align = channels * bits // 8
        pcm = bytearray()
        with open(os.path.join(dump, "audio.pcm"), "rb") as source:
            for time, _duration, size in read_numbers(os.path.join(dump, "audio.txt")):
                data = source.read(size)
                at = max(0, (time * rate + 5000000) // 10000000) * align
                if at > len(pcm):
                    pcm += bytes(at - len(pcm))
                skip = len(pcm) - at
                pcm += data[skip:]
        if pcm:
            path = os.path.join(work, "audio.s16")
            with open(path, "wb") as f:
                f.write(pcm)
            audio_inputs = ["-f", "s16le", "-ar", str(rate), "-ac", str(channels), "-i", path]

    colour = {1: "bt709", 2: "smpte170m", 4: "bt2020nc"}.get(matrix, "bt709")
    prim = {2: "bt709", 5: "smpte170m", 9: "bt2020"}.get(primaries, "bt709")
    trc = {5: "bt709", 15: "smpte2084", 16: "arib-std-b67"}.get(transfer, "bt709")
    command = ["ffmpeg", "-y", "-v", "error", "-f", "concat", "-safe", "0", "-i", concat] + audio_inputs
    command += ["-map", "0:v"] + (["-map", "1:a", "-c:a", "aac", "-b:a", "256k"] if audio_inputs else [])
    command += ["-c:v", "libx264", "-preset", "veryfast", "-crf", "12",
                "-pix_fmt", "yuv420p10le" if p010 else "yuv420p", "-fps_mode", "passthrough",
                "-color_range", "tv", "-colorspace", colour, "-color_primaries", prim, "-color_trc", trc,
                "-video_track_timescale", "90000", "-movflags", "+faststart", output]
    subprocess.run(command, check=True)


if __name__ == "__main__":
    main()
