#!/usr/bin/env python3
"""Round trips through our MP4 writer, checked with ffmpeg.

    mux_round_trip.py TOOL WORKDIR CASE

TOOL is vorlith_mux (or scripts/mux.sh). Each case makes 2-second 160x96 inputs with ffmpeg, writes
them with the tool and shows:
  - the finished file is a standard MP4 (ffprobe's box list has no "moof" and one "moov"), its
    decoded frames equal the input's (the hash column of framemd5, per stream), the video starts at
    0 and frame i is shown at i/fps s;
  - cases with cuts: the file cut (as by a power loss) inside the first fragment, at every fragment
    boundary, inside the second fragment's header and its data, at the end of the last fragment and
    inside the finishing step holds exactly the bytes before the cut, opens, and decodes only the
    input's first frames; after start-up recovery it is a standard MP4 that decodes the same frames.
Exits 0 when every check holds, 1 naming the first that does not, 77 (skipped) when ffmpeg or an
encoder the case needs is missing.
"""
import os
import re
import shutil
import subprocess
import sys

SKIP = 77

def source(fps):
    return ["-f", "lavfi", "-i", f"testsrc2=size=160x96:rate={fps}", "-t", "2"]


def sine(rate):
    return ["-f", "lavfi", "-i", f"sine=frequency=1000:sample_rate={rate}", "-t", "2", "-ac", "2"]


# case: (video file, encoder, video options, audio file, encoder, audio options, cuts)
CASES = {
    # B-frames (two, pyramid) with a key frame every 15 frames.
    "h264_aac44": ("v.h264", "libx264", ["-preset", "ultrafast", "-bf", "2", "-g", "15"],
                   "a.aac", "aac", sine(44100), True),
    # Open GOPs: CRA pictures with leading (RASL) pictures, B-frames.
    "hevc_aac48": ("v.hevc", "libx265", ["-preset", "ultrafast", "-g", "15"],
                   "a.aac", "aac", sine(48000), False),
    # Main 10 with closed GOPs: the order count restarts at every IDR. 24-bit FLAC.
    "hevc10_flac24": ("v.hevc", "libx265",
                      ["-preset", "ultrafast", "-g", "15", "-pix_fmt", "yuv420p10le", "-x265-params", "open-gop=0"],
                      "a.flac", "flac", sine(48000) + ["-sample_fmt", "s32", "-bits_per_raw_sample", "24"], True),
    "av1_obu_flac16": ("v.obu", "libaom-av1", ["-cpu-used", "8", "-g", "15"],
                       "a.flac", "flac", sine(44100) + ["-sample_fmt", "s16"], True),
    "av1_ivf": ("v.ivf", "libaom-av1", ["-cpu-used", "8"], None, None, None, False),
    # No B-frames: pic_order_cnt_type 2; 25 frames a second given to the tool with --fps.
    "h264_no_bframes": ("v.h264", "libx264", ["-preset", "ultrafast", "-bf", "0", "-g", "15"],
                        None, None, None, False),
}
# Frame rates other than 30 (the tool's default).
FRAME_RATE = {"h264_no_bframes": 25}


class Failure(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def run(args, ok_codes=(0,)):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode not in ok_codes:
        raise Failure(f"{' '.join(args)} exited {result.returncode}: {result.stderr.strip()[-400:]}")
    return result


def skip(reason):
    print(f"SKIP: {reason}")
    sys.exit(SKIP)


def encoders():
    listing = run(["ffmpeg", "-hide_banner", "-encoders"]).stdout
    return {line.split()[1] for line in listing.splitlines() if len(line.split()) > 1 and line.startswith(" ")}


def frame_hashes(path, stream):
    """The hash column of the decoded frames of the file's first video ('v') or audio ('a') stream."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", f"0:{stream}:0?", "-f", "framemd5", "-"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        # ffmpeg fails on a stream without packets; that is an empty prefix, anything else a failure.
        count = run(["ffprobe", "-v", "error", "-select_streams", f"{stream}:0", "-count_packets",
                     "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path]).stdout.strip()
        check(count in ("0", "", "N/A"), f"ffmpeg cannot decode {path}: {result.stderr.strip()[-300:]}")
        return []
    out = result.stdout
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def top_level_boxes(path):
    """(type, offset, size) of the top-level boxes in ffprobe's trace."""
    trace = subprocess.run(["ffprobe", "-v", "trace", path], capture_output=True, text=True).stderr
    boxes = []
    for m in re.finditer(r"type:'(.{4})' parent:'root' sz: (\d+) (\d+) \d+", trace):
        boxes.append((m.group(1), int(m.group(3)), int(m.group(2))))
    return boxes


def box_types(path):
    trace = subprocess.run(["ffprobe", "-v", "trace", path], capture_output=True, text=True).stderr
    return re.findall(r"type:'(.{4})'", trace)


def opens(path):
    return subprocess.run(["ffprobe", "-v", "error", path], capture_output=True).returncode == 0


def video_times(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
               "-of", "compact", path]).stdout
    return [float(t) for t in re.findall(r"pts_time=([0-9.]+)", out)]


def stream_info(path):
    out = run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,profile,start_time",
               "-of", "compact", path]).stdout
    return [dict(kv.split("=", 1) for kv in line.split("|")[1:]) for line in out.splitlines() if line]


def check_standard(path, what):
    types = box_types(path)
    check("moof" not in types and "mvex" not in types, f"{what}: fragment boxes remain: {types}")
    check([b[0] for b in top_level_boxes(path)].count("moov") == 1, f"{what}: not exactly one moov")


def check_prefix(got, want, what):
    check(got == want[:len(got)], f"{what}: decoded frames are not the input's first {len(got)}")


def mux(tool, out, video, audio, *extra, ok_codes=(0,)):
    args = [tool, out, "--video", video] + (["--audio", audio] if audio else []) + list(extra)
    return run(args, ok_codes).stdout.strip()


def finished_file(tool, work, video, audio, want_video, want_audio, codec, profile, fps):
    out = os.path.join(work, "finished.mp4")
    line = mux(tool, out, video, audio, *(["--fps", f"{fps}/1"] if fps != 30 else []))
    check("finished" in line, f"the tool did not finish: {line}")
    check_standard(out, "finished file")
    check(frame_hashes(out, "v") == want_video, "finished file: decoded video differs from the input")
    if audio:
        check(frame_hashes(out, "a") == want_audio, "finished file: decoded audio differs from the input")
    streams = stream_info(out)
    check(streams[0].get("codec_name") == codec, f"finished file: video codec {streams[0]}")
    check(profile is None or streams[0].get("profile") == profile, f"finished file: video profile {streams[0]}")
    check(abs(float(streams[0].get("start_time", "nan")) - 0) < 1e-6, f"video start_time {streams[0]}")
    times = video_times(out)
    check(len(times) == len(want_video), "finished file: frame count")
    check(all(abs(t - i / fps) < 1e-4 for i, t in enumerate(times)), f"frame times are not i/{fps}: {times[:8]}")
    print(line)
    return out, streams


def cut_points(finished):
    """Named byte counts of the finished file's layout: its fragments lie between the initial
    "moov" (now "free") and the complete "moov"."""
    boxes = top_level_boxes(finished)
    check(len(boxes) >= 5 and boxes[0][0] == "ftyp" and boxes[-1][0] == "moov", f"layout {boxes}")
    fragments = [(boxes[i][1], boxes[i + 1]) for i in range(2, len(boxes) - 1) if boxes[i + 1][0] == "mdat"]
    check(len(fragments) >= 2, f"fewer than two fragments: {boxes}")
    moov_at, moov_size = boxes[-1][1], boxes[-1][2]
    points = [("inside the first fragment's header", fragments[0][0] + 16, "none")]
    for k in range(1, len(fragments)):
        points.append((f"fragment boundary {k}", fragments[k][0], k))
    second_header, second_mdat = fragments[1][0], fragments[1][1]
    points.append(("inside the second fragment's header", second_header + 24, 1))
    points.append(("inside the second fragment's data", second_mdat[1] + second_mdat[2] // 2, 1))
    points.append(("end of the last fragment", moov_at, len(fragments)))
    points.append(("inside the finishing step", moov_at + moov_size // 2, len(fragments)))
    return points, len(fragments)


def cuts(tool, work, video, audio, want_video, want_audio, finished):
    frames_at = {}
    points, fragment_count = cut_points(finished)
    for what, at, whole in points:
        cut = os.path.join(work, "cut.mp4")
        line = mux(tool, cut, video, audio, "--cut-after", str(at))
        check(os.path.getsize(cut) == at, f"{what}: {os.path.getsize(cut)} bytes on disk, not {at}")
        check(opens(cut), f"{what} ({at}): ffprobe cannot open the cut file")
        got_video = frame_hashes(cut, "v")
        check_prefix(got_video, want_video, f"{what} ({at})")
        if audio:
            check_prefix(frame_hashes(cut, "a"), want_audio, f"{what} ({at}), audio")
        recovered = os.path.join(work, "recovered.mp4")
        if whole == "none":
            check(not got_video, f"{what}: frames decoded before any whole fragment")
            result = subprocess.run([tool, recovered, "--video", video] + (["--audio", audio] if audio else [])
                                    + ["--cut-after", str(at), "--recover"], capture_output=True, text=True)
            check(result.returncode != 0 and "unusable" in result.stderr,
                  f"{what}: recovery of a file without a whole fragment did not report it: {result.stderr}")
            check(os.path.getsize(recovered) == at and opens(recovered), f"{what}: recovery changed the file")
            print(f"{what} ({at}): no whole fragment; recovery reports it and leaves the file")
            continue
        check(got_video, f"{what} ({at}): no frame decoded after {whole} whole fragments")
        if whole in frames_at:
            check(len(got_video) == frames_at[whole], f"{what}: {len(got_video)} frames, not {frames_at[whole]}")
        frames_at[whole] = len(got_video)
        if whole == fragment_count:
            check(len(got_video) == len(want_video), f"{what}: not every frame decoded")
        line = mux(tool, recovered, video, audio, "--cut-after", str(at), "--recover")
        check("recovered from" in line, f"{what}: {line}")
        check_standard(recovered, f"{what}, recovered")
        check(frame_hashes(recovered, "v") == got_video, f"{what}: recovery changed the decoded video")
        if audio:
            check_prefix(frame_hashes(recovered, "a"), want_audio, f"{what}, recovered audio")
        print(f"{what} ({at}): {len(got_video)} frames before and after recovery")
    boundaries = [frames_at[k] for k in sorted(k for k in frames_at)]
    check(boundaries == sorted(set(boundaries)), f"frames do not grow with the fragments: {frames_at}")


def tool_faults(tool, work):
    """The tool names a fault and exits non-zero for input it cannot read."""
    junk = os.path.join(work, "junk.h264")
    with open(junk, "wb") as f:
        f.write(b"\x00\x00\x00\x01\x41\x9a\x21\x6c" * 8)  # slices without parameter sets
    for args, code, words in [
        ([os.path.join(work, "x.mp4"), "--video", junk], 1, "parameter set"),
        ([os.path.join(work, "x.mp4"), "--video", os.path.join(work, "missing.h264")], 1, "cannot read"),
        ([os.path.join(work, "x.mp4"), "--video", junk + ".txt"], 1, "cannot read"),
        ([os.path.join(work, "x.mp4")], 2, "usage"),
    ]:
        result = subprocess.run([tool] + args, capture_output=True, text=True)
        check(result.returncode == code and words in result.stderr,
              f"{args}: exit {result.returncode}, {result.stderr.strip()}")
    print("faults are named")


def main():
    if len(sys.argv) != 4 or (sys.argv[3] not in CASES and sys.argv[3] != "faults"):
        print(__doc__)
        return 2
    tool, work, case = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    if case == "faults":
        tool_faults(tool, work)
        return 0
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        skip("ffmpeg and ffprobe are needed")
    video_file, video_encoder, video_options, audio_file, audio_encoder, audio_options, with_cuts = CASES[case]
    have = encoders()
    for encoder in (video_encoder, audio_encoder):
        if encoder and encoder not in have:
            skip(f"ffmpeg has no {encoder} encoder")
    video = os.path.join(work, video_file)
    fps = FRAME_RATE.get(case, 30)
    run(["ffmpeg", "-v", "error", "-y"] + source(fps) + ["-c:v", video_encoder] + video_options + [video])
    audio = None
    if audio_file:
        audio = os.path.join(work, audio_file)
        run(["ffmpeg", "-v", "error", "-y"] + audio_options + ["-c:a", audio_encoder, audio])
    want_video = frame_hashes(video, "v")
    want_audio = frame_hashes(audio, "a") if audio else []
    check(len(want_video) == 2 * fps, f"the input has {len(want_video)} frames")
    codec = {"libx264": "h264", "libx265": "hevc", "libaom-av1": "av1"}[video_encoder]
    profile = "Main 10" if "yuv420p10le" in video_options else None
    finished, _ = finished_file(tool, work, video, audio, want_video, want_audio, codec, profile, fps)
    if with_cuts:
        cuts(tool, work, video, audio, want_video, want_audio, finished)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failure as failure:
        print(f"FAILED: {failure}")
        sys.exit(1)
