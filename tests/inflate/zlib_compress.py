#!/usr/bin/env python3
"""Compress files into gzip members with Python's zlib, for the decoder's
differential tests: a level and a strategy that the command-line tools do
not offer (Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED).

usage: zlib_compress.py SETTINGS INPUT OUTPUT_STEM [INPUT OUTPUT_STEM ...]
SETTINGS is a comma-separated list of LEVEL:STRATEGY, STRATEGY one of
default, filtered, huffman, rle, fixed. Each input is written once per
setting, to OUTPUT_STEM.LEVEL-STRATEGY.gz. One run does them all, since
starting the interpreter costs more than compressing.
"""
import sys
import zlib

STRATEGIES = {
    "default": zlib.Z_DEFAULT_STRATEGY,
    "filtered": zlib.Z_FILTERED,
    "huffman": zlib.Z_HUFFMAN_ONLY,
    "rle": zlib.Z_RLE,
    "fixed": zlib.Z_FIXED,
}
GZIP_WINDOW_BITS = 16 + 15  # a gzip header and trailer around the deflate data


def main(argv):
    if len(argv) < 4 or len(argv) % 2 != 0:
        sys.stderr.write(__doc__)
        return 2
    settings = [item.split(":") for item in argv[1].split(",")]
    if any(len(s) != 2 or s[1] not in STRATEGIES for s in settings):
        sys.stderr.write(__doc__)
        return 2
    for source, stem in zip(argv[2::2], argv[3::2]):
        with open(source, "rb") as f:
            data = f.read()
        for level, strategy in settings:
            compressor = zlib.compressobj(int(level), zlib.DEFLATED, GZIP_WINDOW_BITS, 9, STRATEGIES[strategy])
            with open("%s.%s-%s.gz" % (stem, level, strategy), "wb") as f:
                f.write(compressor.compress(data) + compressor.flush())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
