#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made from real archives and crafted
streams.

Real archives come from GNU tar (gnu, ustar, v7 and pax formats), bsdtar
and busybox tar over a small tree (also split into gzip members), compressed by gzip, pigz, zopfli and
zlib with each strategy; crafted ones hold the names and damage an
extractor must survive. Usage: make_seeds.py --out DIR (one folder per
target below DIR). Tools that are missing are skipped.
"""
import argparse
import gzip
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

BLOCK = 512


# ---- tar headers made here -------------------------------------------------

def tar_header(name, size, typeflag=b"0", checksum_delta=0, raw_size=None, prefix=b"", linkname=b""):
    """A header block for `name` (bytes, at most 100) whose checksum is right
    unless `checksum_delta` moves it."""
    block = bytearray(BLOCK)
    block[0:len(name)] = name[:100]
    block[100:108] = b"0000644\0"
    block[124:136] = raw_size if raw_size is not None else b"%011o\0" % size
    block[156:157] = typeflag
    block[157:157 + len(linkname)] = linkname[:100]
    block[345:345 + len(prefix)] = prefix[:155]
    block[257:263] = b"ustar\0"
    block[263:265] = b"00"
    total = sum(block[:148]) + 8 * 32 + sum(block[156:])
    block[148:156] = b"%06o\0 " % ((total + checksum_delta) & 0o777777)
    return bytes(block)


def tar_entry(name, data=b"", typeflag=b"0", **kw):
    pad = (-len(data)) % BLOCK
    return tar_header(name, len(data), typeflag, **kw) + data + b"\0" * pad


def end_blocks():
    return b"\0" * (2 * BLOCK)


def hostile_tars():
    """Archives with the names and damage that the extractor must contain."""
    names = [b"../escape", b"a/../../escape", b"a/..", b"..", b"/abs/file", b"//abs2",
             b"C:/drive", b"C:drive2", b"c:\\win\\x", b"\\back\\slash", b"..\\up", b"a\\..\\..\\up2",
             b"./../x", b"ok/./../../y", b"x" * 100, b"d" * 99 + b"/", b"...", b"a/...", b"./", b".",
             b"/", b"C:", b"C:..", b"/C:/../z"]
    cases = {}
    cases["names"] = b"".join(tar_entry(n, b"data\n") for n in names) + tar_entry(b"last", b"L") + end_blocks()
    cases["dirs"] = b"".join(tar_entry(n, typeflag=b"5") for n in names) + end_blocks()
    cases["size_past_end"] = tar_header(b"big", 0, raw_size=b"77777777777\0") + b"y" * 700
    cases["bad_checksum"] = tar_entry(b"first", b"1" * 600, checksum_delta=1) + tar_entry(b"second", b"2") + end_blocks()
    cases["zero_mid"] = tar_entry(b"one", b"1") + b"\0" * BLOCK + tar_entry(b"two", b"2") + end_blocks()
    cases["octal_wide"] = tar_entry(b"wide", b"w", raw_size=b"000000000017777") + end_blocks()
    cases["link_types"] = b"".join(tar_entry(b"t" + t, typeflag=t) for t in [b"1", b"2", b"3", b"4", b"6", b"L", b"x", b"g"]) + end_blocks()
    cases["empty_name_file"] = tar_entry(b"\x01", b"z") + end_blocks()
    # The header extensions: pax records (names, sizes, times, sparse maps,
    # a malformed one), GNU long names, a ustar prefix, hard links, an old
    # GNU sparse file with an extension block, a base-256 size.
    cases["pax_records"] = (tar_entry(b"./PaxHeaders/a", pax_records((b"path", b"p/" + b"q" * 150),
                                                                     (b"mtime", b"1700000000.5"), (b"size", b"3")),
                                      b"x")
                            + tar_entry(b"a", b"abcdef") + tar_entry(b"g", pax_records((b"comment", b"c")), b"g")
                            + tar_entry(b"./PaxHeaders/b", b"12 size=1x\n30 path=never\n", b"x")
                            + tar_entry(b"b", b"b") + end_blocks())
    cases["gnu_long"] = (tar_entry(b"././@LongLink", b"l" * 200 + b"\0", b"L")
                         + tar_entry(b"././@LongLink", b"../up\0", b"K") + tar_entry(b"l" * 100, typeflag=b"1")
                         + end_blocks())
    cases["prefix_and_links"] = (tar_entry(b"f", b"data", prefix=b"pre/fix") + tar_entry(b"c1", typeflag=b"1",
                                                                                         linkname=b"pre/fix/f")
                                 + tar_entry(b"c2", typeflag=b"1", linkname=b"c2") + end_blocks())
    sparse_header = bytearray(tar_header(b"gs", 6, b"S"))
    sparse_header[386:410] = b"%011o\0%011o\0" % (0, 3)
    sparse_header[482] = 1
    sparse_header[483:495] = b"%011o\0" % 9000
    extension = bytearray(BLOCK)
    extension[0:24] = b"%011o\0%011o\0" % (8000, 3)
    cases["gnu_sparse"] = fix_checksum(sparse_header) + bytes(extension) + b"abcdef".ljust(BLOCK, b"\0") + end_blocks()
    cases["pax_sparse"] = (tar_entry(b"./PaxHeaders/s", pax_records((b"GNU.sparse.major", b"1"),
                                                                    (b"GNU.sparse.minor", b"0"),
                                                                    (b"GNU.sparse.name", b"s.bin"),
                                                                    (b"GNU.sparse.realsize", b"5000")), b"x")
                           + tar_entry(b"GNUSparseFile.0/s", b"1\n4000\n3\n".ljust(BLOCK, b"\0") + b"xyz")
                           + end_blocks())
    cases["base256_size"] = tar_entry(b"b256", b"q", raw_size=b"\x80" + b"\0" * 10 + b"\x01") + end_blocks()
    # Headers as old tars wrote them: numbers padded with spaces (the
    # checksum too), a leading zero byte, twelve digits without a
    # terminator, a checksum over signed bytes; then stale blocks after the
    # end, and a directory whose parents have no entries.
    old = bytearray(tar_header(b"old/v7.txt", 5))
    old[100:108] = b"  644 \0\0"
    old[124:136] = b"          5 "
    old[136:148] = b"\0" + b"%10o " % 1700000000
    old[257:265] = bytes(8)
    old[148:156] = b" " * 8
    old[148:156] = b"%6o\0 " % sum(old)
    twelve = bytearray(tar_header(b"twelve", 3))
    twelve[124:136] = b"000000000003"
    signed = bytearray(tar_header(b"sign\xe9\xff", 2))
    signed[148:156] = b" " * 8
    signed[148:156] = b"%06o\0 " % sum(b - 256 if b >= 0x80 else b for b in signed)
    cases["old_headers"] = (bytes(old) + b"five!".ljust(BLOCK, b"\0") + fix_checksum(twelve) + b"abc".ljust(BLOCK, b"\0")
                            + bytes(signed) + b"si".ljust(BLOCK, b"\0") + tar_entry(b"a/b/c/", typeflag=b"5")
                            + end_blocks() + tar_entry(b"stale", b"never") + b"\0" * 3000)
    # Symbolic links inside and out, hard links to them, entries through them.
    cases["symlinks"] = (tar_entry(b"d/", typeflag=b"5") + tar_header(b"in", 0, b"2", linkname=b"d")
                         + tar_header(b"out", 0, b"2", linkname=b"../x") + tar_header(b"abs", 0, b"2", linkname=b"/x")
                         + tar_entry(b"in/f", b"f") + tar_header(b"h", 0, b"1", linkname=b"in")
                         + tar_header(b"d/up", 0, b"2", linkname=b"../d/../in") + tar_entry(b"in", b"over")
                         + end_blocks())
    # Links to links: a chain that climbs back to the top and one higher,
    # hard links of links at other depths, names under each.
    cases["links_to_links"] = (tar_entry(b"sub/", typeflag=b"5") + tar_header(b"sub/s", 0, b"2", linkname=b"..")
                               + tar_header(b"t", 0, b"2", linkname=b"sub/s/..")
                               + tar_header(b"u", 0, b"2", linkname=b"sub/s/sub/s/x")
                               + tar_header(b"a/b/l", 0, b"2", linkname=b"../../u")
                               + tar_header(b"up", 0, b"1", linkname=b"a/b/l")
                               + tar_header(b"a/b/m", 0, b"1", linkname=b"a/b/l")
                               + tar_entry(b"u/x", b"through") + tar_entry(b"a\\b", b"bs")
                               + tar_header(b"a/b", 0, b"1", linkname=b"a\\b") + end_blocks())
    return cases


def pax_records(*records):
    data = b""
    for key, value in records:
        body = b" " + key + b"=" + value + b"\n"
        length = len(body) + 1
        while len(str(length)) + len(body) != length:
            length += 1
        data += str(length).encode() + body
    return data


def fix_checksum(block):
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


# ---- real archives -----------------------------------------------------------

def make_tree(root):
    os.makedirs(os.path.join(root, "sub", "deep"))
    sizes = {"empty": 0, "one.txt": 1, "b511": 511, "c512": 512, "d513": 513, "e1000": 1000}
    for name, size in sizes.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(bytes((i * 7 + 3) & 0xFF for i in range(size)))
    with open(os.path.join(root, "sub", "deep", "text.c"), "w") as f:
        f.write("int main(void) { return 0; }\n" * 100)
    with open(os.path.join(root, "n" * 90 + ".longname"), "w") as f:
        f.write("long\n")
    os.symlink("one.txt", os.path.join(root, "link"))
    os.link(os.path.join(root, "one.txt"), os.path.join(root, "hard"))


def run(cmd, **kw):
    try:
        return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, **kw).stdout
    except (OSError, subprocess.CalledProcessError):
        return None


def real_tars(tree):
    tars = {}
    for fmt in ["gnu", "ustar", "v7", "pax"]:
        out = run(["tar", "-b1", "--format=" + fmt, "-C", tree, "-cf", "-", "."])
        if out:
            tars["gnu_" + fmt] = out
    out = run(["tar", "-C", tree, "-cf", "-", "one.txt", "sub"])   # default 10240-byte record
    if out:
        tars["gnu_record"] = out
    out = run(["bsdtar", "-C", tree, "-cf", "-", "."])
    if out:
        tars["bsdtar"] = out
    out = run(["busybox", "tar", "-C", tree, "-cf", "-", "one.txt", "sub", "c512"])
    if out:
        tars["busybox"] = out
    return tars


def compressors(data):
    """The same bytes through every compressor at hand, as gzip members."""
    out = {}
    for level in ["-1", "-9"]:
        z = run(["gzip", "-c", "-n", level], input=data)
        if z:
            out["gzip" + level] = z
    z = run(["gzip", "-c"], input=data)   # with its modification time
    if z:
        out["gzip"] = z
    z = run(["pigz", "-c", "-n"], input=data)
    if z:
        out["pigz"] = z
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        z = run(["zopfli", "-c", "--i5", f.name])
        if z:
            out["zopfli"] = z
    for label, strategy in [("stored", None), ("fixed", zlib.Z_FIXED), ("huffman", zlib.Z_HUFFMAN_ONLY), ("rle", zlib.Z_RLE)]:
        if strategy is None:
            c = zlib.compressobj(0, zlib.DEFLATED, -15)
        else:
            c = zlib.compressobj(6, zlib.DEFLATED, -15, 9, strategy)
        raw = c.compress(data) + c.flush()
        out["zlib_" + label] = gzip_member(raw, data)
    return out


def gzip_member(raw, data, flags=0, extra=b""):
    header = b"\x1f\x8b\x08" + bytes([flags]) + b"\0\0\0\0\0\x03" + extra
    return header + raw + struct.pack("<II", zlib.crc32(data), len(data) & 0xFFFFFFFF)


def raw_deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


def crafted_gzip(tar):
    raw = raw_deflate(tar)
    return {
        "name_and_comment": gzip_member(raw, tar, 0x18, b"name.tar\0a comment\0"),
        "name_unterminated": b"\x1f\x8b\x08\x08\0\0\0\0\0\x03name-without-end",
        "method7": b"\x1f\x8b\x07\0\0\0\0\0\0\x03" + raw,
        "fhcrc": b"\x1f\x8b\x08\x02\0\0\0\0\0\x03\x12\x34" + raw,
        "fextra_bgzf": gzip_member(raw, tar, 0x04, b"\x06\0BC\x02\0\x1b\0"),
        "every_field": gzip_member(raw, tar, 0x1E, b"\x02\0xyn\0c\0\xab\xcd"),
        "fextra_cut": b"\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\x00abc",
        "magic_only": b"\x1f\x8b",
        "magic_method": b"\x1f\x8b\x08",
        "truncated": gzip_member(raw, tar)[: 10 + len(raw) // 2],
        "no_trailer": gzip_member(raw, tar)[:-8],
        "bad_crc": gzip_member(raw, tar)[:-8] + b"\0" * 8,
        "trailing_member": gzip_member(raw, tar) * 2,
        "empty_deflate": gzip_member(b"\x03\x00", b""),
        "type3": gzip_member(b"\x07", b""),
    }


# ---- corpora per target --------------------------------------------------------

def crafted_deflate():
    """Raw streams for the decoder's edge cases."""
    long_run = raw_deflate(b"a" * 70000)                       # windows, distance 1
    far = raw_deflate(bytes(range(256)) * 130 + bytes(range(256)))  # distances near 32768
    return {
        "stored_empty": b"\x01\x00\x00\xff\xff",
        "stored_bad_nlen": b"\x01\x05\x00\x00\x00hello",
        "fixed_empty": b"\x03\x00",
        "type3": b"\x07",
        "two_blocks": b"\x00\x03\x00\xfc\xffabc" + b"\x03\x00",
        "long_run": long_run,
        "far": far,
        "dynamic_small": raw_deflate(b"the quick brown fox jumps over the lazy dog " * 20, 9),
    }


def fast_loop_streams():
    """Streams for the decoder's fast loop: copies at distances 1..9 whose
    output passes the window's end several times (so copies reach its
    slack), text that crosses it, and the same cut inside the fast loop's
    look-ahead (the last 16 bytes) and just before it."""
    periodic = b"".join(bytes((d * 7 + i) & 0xFF for i in range(d)) * (40000 // d) for d in range(1, 10))
    words = [b"alpha", b"beta", b"gamma", b"delta", b"window", b"slack", b"copy", b"literal"]
    text = b" ".join(words[(i * i + i // 3) % len(words)] + b"%d" % (i % 97) for i in range(5000))
    seeds = {}
    for label, data in (("periodic", periodic), ("text", text)):
        for level in (1, 6, 9):
            stream = raw_deflate(data, level, 0)
            seeds["fast_%s_l%d" % (label, level)] = stream
            for cut in (1, 3, 8, 15, 16, 17, 40):
                if cut < len(stream):
                    seeds["fast_%s_l%d_cut%d" % (label, level, cut)] = stream[:-cut]
    return seeds


def write_all(folder, items, prefix=b""):
    os.makedirs(folder, exist_ok=True)
    for name, data in items.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(prefix + data)


def decode_table_seeds():
    def seed(kind, bits, lengths, allocation=0xFF):
        count = len(lengths)
        return bytes([kind + 3 * (bits - 1), count >> 8, count & 0xFF, allocation]) + bytes(lengths)
    fixed_literal = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8
    return {
        "fixed_literal": seed(0, 7, fixed_literal),
        "fixed_distance": seed(1, 5, [5] * 30),
        "code_length": seed(2, 7, [2, 3, 3, 0, 0, 4, 4, 4, 4, 3, 3, 0, 0, 0, 0, 0, 4, 4, 4]),
        "canonical_order": seed(1, 9, [3, 1, 3, 2]),
        "oversubscribed": seed(1, 1, [1, 1, 1]),
        "single_1": seed(1, 6, [1]),
        "single_5": seed(1, 6, [5]),
        "shortest_9": seed(0, 7, [9] * 257 + [10] * 29),
        "one_of_30": seed(1, 6, [1] + [0] * 29),
        "deep": seed(1, 1, list(range(1, 16)) + [15]),
        "fixed_literal_oom": seed(0, 7, fixed_literal, 3),
    }


def dos_name_seeds():
    names = [b"readme.txt", b"averylongfilename.txt", b"abcdefghi.jk", b"abcdefgh.ijkl", b"file.html",
             b"archive.tar.gz", b"libfoo.so.1.2", b"a.bc.d", b"a..b", b"a.", b"a..", b".profile", b".a.b",
             b"./src/main.c", b"src/.hidden/x.c", b"verylongdirectoryname/verylongfilename.extension",
             b"longdirectoryname/", b"a/b.c/d.e.f/g", b"x./y", b"..", b"../x", b".", b"a/.", b"a,b+c=d.e,f",
             b"a b.txt", b"/abcdefghijk", b"/.profile", b"a\\b\\cdefghijk.txt", b"...", b"x/.../y", b"C:/..",
             b"/../etc", b"x" * 100]
    seeds = {}
    for i, name in enumerate(names):
        seeds["name%02d" % i] = b"0" + name
        seeds["dir%02d" % i] = b"5" + name
    return seeds


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", required=True)
    out = parser.parse_args().out
    if os.path.isdir(out):
        shutil.rmtree(out)
    with tempfile.TemporaryDirectory() as work:
        tree = os.path.join(work, "tree")
        make_tree(tree)
        tars = real_tars(tree)
        tars.update(hostile_tars())
        small = tars.get("gnu_ustar", next(iter(tars.values())))

        archives = dict(tars)
        for name in ["gnu_gnu", "gnu_ustar", "names"]:
            if name in tars:
                for label, z in compressors(tars[name]).items():
                    archives[name + "_" + label] = z
        archives.update(crafted_gzip(small))
        archives["empty"] = b""
        # One tar stream in several gzip members, with zero padding after.
        if "gnu_pax" in tars:
            pax_tar = tars["gnu_pax"]
            archives["members"] = (gzip.compress(pax_tar[:1536], mtime=0) + gzip.compress(pax_tar[1536:], mtime=0)
                                   + b"\0" * 9)
        write_all(os.path.join(out, "archive"), archives)

        write_all(os.path.join(out, "tar_chunks"), tars, b"\x00\x00")
        write_all(os.path.join(out, "tar_chunks"), {k + "_s": v for k, v in tars.items()}, b"\x5a\xa5")

        streams = crafted_deflate()
        for name in ["gnu_ustar", "names", "gnu_pax"]:
            if name in tars:
                for level, strategy, label in [(1, 0, "l1"), (9, 0, "l9"), (6, zlib.Z_FIXED, "fixed"),
                                               (6, zlib.Z_HUFFMAN_ONLY, "huff"), (0, 0, "stored")]:
                    streams[name + "_" + label] = raw_deflate(tars[name], level, strategy)
        streams.update(fast_loop_streams())
        write_all(os.path.join(out, "inflate"), streams, b"\xff")
        write_all(os.path.join(out, "inflate"), {"oom_" + k: v for k, v in list(streams.items())[:6]}, b"\x01")

        write_all(os.path.join(out, "decode_table"), decode_table_seeds())
        write_all(os.path.join(out, "dos_name"), dos_name_seeds())


if __name__ == "__main__":
    main()
