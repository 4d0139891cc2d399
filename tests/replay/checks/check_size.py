#!/usr/bin/env python3
"""check_size.py INPUT OUTPUT.mp4 [--expect WxH]

The picture size of the replayed OUTPUT: it must be WxH (default: INPUT's own size, for a replay that
does not scale), with square pixels. Prints both sizes; exits 1 when OUTPUT's differs.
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
    parser.add_argument("--expect", help="expected output size WxH")
    args = parser.parse_args()

    source = media.video_stream(media.probe(args.input))
    result = media.video_stream(media.probe(args.output))
    if source is None or result is None:
        print("size: FAIL (no video stream)")
        return 1
    source_size = f"{source['width']}x{source['height']}"
    result_size = f"{result['width']}x{result['height']}"
    expected = args.expect or source_size
    aspect = result.get("sample_aspect_ratio", "1:1")
    square = aspect in ("1:1", "0:1")
    ok = result_size == expected and square
    print(f"size input={source_size} output={result_size} expected={expected} "
          f"pixel_aspect={aspect} {'ok' if ok else 'FAIL'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
