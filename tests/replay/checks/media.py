"""Reading media for the replay checks through ffprobe and ffmpeg (python3 standard library only).

Times are the file's own presentation times as a player shows them (ffmpeg -copyts: the container's
start offset is kept, so a recording whose first frame or sample starts late shows it), in seconds.
"""

import array
import functools
import json
import re
import subprocess
import sys
from fractions import Fraction


def run(command):
    """Runs a command and returns (stdout bytes, stderr text); exits with status 2 when it fails."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace")[-2000:])
        sys.exit(f"failed: {' '.join(command[:6])} ... (exit {result.returncode})")
    return result.stdout, result.stderr.decode(errors="replace")


@functools.lru_cache(maxsize=None)
def probe(path):
    """The container and stream facts of PATH (ffprobe's JSON; read once per file)."""
    out, _ = run(["ffprobe", "-v", "error", "-show_format", "-show_streams", "-of", "json", path])
    return json.loads(out)


def video_stream(info):
    return next((s for s in info["streams"] if s["codec_type"] == "video"), None)


def audio_stream(info):
    return next((s for s in info["streams"] if s["codec_type"] == "audio"), None)


def frame_rate(path):
    """The video's nominal frame rate (r_frame_rate) as a Fraction."""
    stream = video_stream(probe(path))
    if stream is None:
        sys.exit(f"{path}: no video stream")
    return Fraction(stream["r_frame_rate"])


def spans(path):
    """The container's duration and, per stream kind present ("video", "audio"), (first, end): the first
    packet's time and the end of the last one (its time plus duration), from one ffprobe run."""
    out, _ = run(["ffprobe", "-v", "error", "-show_entries",
                  "format=duration:stream=index,codec_type:packet=stream_index,pts_time,duration_time",
                  "-of", "json", path])
    info = json.loads(out)
    first_of_kind = {}
    for stream in sorted(info.get("streams", []), key=lambda s: s["index"]):
        first_of_kind.setdefault(stream["codec_type"], stream["index"])
    kinds = {index: kind for kind, index in first_of_kind.items() if kind in ("video", "audio")}
    result = {}
    for packet in info.get("packets", []):
        kind = kinds.get(packet.get("stream_index"))
        if kind is None or "pts_time" not in packet:
            continue
        start = float(packet["pts_time"])
        end = start + float(packet.get("duration_time", 0.0))
        first, last = result.get(kind, (start, end))
        result[kind] = (min(first, start), max(last, end))
    return float(info["format"]["duration"]), result


_PTS_TIME = re.compile(r"\bn:\s*(\d+)\s+pts:\s*-?\d+\s+pts_time:(-?[0-9.e+-]+)")


def gray_frames(path, width=64, height=36):
    """Every decoded frame of PATH's video as (time, bytes of a WIDTHxHEIGHT 8-bit gray picture), in
    presentation order, without dropping or repeating any (passthrough). The gray is made from RGB
    decoded with the colour matrix and range the file declares, so files that code the same picture
    with different matrices give the same gray."""
    video_filter = (f"scale={width}:{height}:flags=area:in_color_matrix=auto:in_range=auto,"
                    "format=rgb24,format=gray,showinfo")
    out, err = run(["ffmpeg", "-hide_banner", "-nostats", "-copyts", "-i", path, "-map", "0:v:0",
                    "-vf", video_filter, "-fps_mode", "passthrough", "-f", "rawvideo", "-"])
    times = [float(m.group(2)) for m in _PTS_TIME.finditer(err)]
    size = width * height
    count = len(out) // size
    if count != len(times):
        sys.exit(f"{path}: {count} frames decoded but {len(times)} frame times read")
    return [(times[i], out[i * size:(i + 1) * size]) for i in range(count)]


AUDIO_RATE = 48000


def mono_samples(path):
    """PATH's first audio stream as mono 16-bit samples at AUDIO_RATE, sample k at time k / AUDIO_RATE
    (silence before the stream's first sample and in holes between its timestamps is filled in, so the
    index is the time line); None when there is no audio stream."""
    if audio_stream(probe(path)) is None:
        return None
    audio_filter = f"aresample={AUDIO_RATE}:async=1:min_hard_comp=0.001:first_pts=0"
    out, _ = run(["ffmpeg", "-hide_banner", "-nostats", "-loglevel", "error", "-copyts", "-i", path,
                  "-map", "0:a:0", "-af", audio_filter, "-ac", "1", "-f", "s16le", "-"])
    samples = array.array("h")
    samples.frombytes(out[: len(out) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples


def mean(picture):
    return sum(picture) / len(picture)


def sum_abs_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b))


def max_abs_difference(a, b):
    return max(abs(x - y) for x, y in zip(a, b))
