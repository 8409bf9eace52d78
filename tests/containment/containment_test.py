#!/usr/bin/env python3
"""Containment test: hostile archives never reach outside the extraction
directory.

Each case runs the program in its own tree:

    case/above/...        sentinel files above the run directory
    case/run/archive      the input
    case/run/beside/...   sentinel files beside the extraction directory
    case/run/extract/     the current directory of the program

After each run the whole case tree outside extract/ must be exactly as
before (names, types, sizes, modification times, content hashes), no
symbolic link the run made or changed under extract/ may lead outside it
(followed as the system follows it), no name
made absolute by the archive may exist, the run must end within the hang
guard with status 0, 1, 2 or 255 (-1), the status must be 0 exactly when
nothing was printed, and nothing may appear on stderr.

The hostile names come in every way an archive can give a name: the
header's name field, a ustar prefix, a GNU long name, a pax path record,
a sparse file's real name, and as the target of a hard link.

With --wine the program is the Windows one, run under wine (as the
end-to-end suite runs it, in a wine prefix next to it), on the hostile
names, the links and the archive named by its entries, and the sparse
files: what differs on Windows is how names reach the file system, while
the damaged streams go through the same decoder and tar reader as on the
host. The Linux links made beforehand stand for Windows' own links and
junctions, which wine presents the same way (reparse points that the
program resolves); left out are the FIFOs, which Windows has none of and
which wine would wait on. A name made absolute on drive C: would land in
the prefix's drive_c, which is checked too.

Usage: containment_test.py --program PATH [--wine] [--jobs N]
"""
import argparse
import concurrent.futures
import gzip
import hashlib
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import uuid
import zlib
from pathlib import Path

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

BLOCK = 512
HANG_GUARD_SECONDS = 10
ALLOWED_STATUSES = {0, 1, 2, 255}
# An absolute name the archives use; the run must not create it. Unique per
# test run, so a leftover from elsewhere cannot mask or fake a result.
MARKER = "kevra2-containment-" + uuid.uuid4().hex[:12]


# ---- archive generator -------------------------------------------------------

def header(name, size, typeflag=b"0", checksum_delta=0, size_field=None, prefix=b"", linkname=b""):
    """A tar header block; the checksum is right unless moved by delta."""
    block = bytearray(BLOCK)
    block[0:min(len(name), 100)] = name[:100]
    block[100:108] = b"0000644\0"
    block[124:136] = size_field if size_field is not None else b"%011o\0" % size
    block[156:157] = typeflag
    block[157:157 + min(len(linkname), 100)] = linkname[:100]
    block[257:263] = b"ustar\0"
    block[345:345 + min(len(prefix), 155)] = prefix[:155]
    total = sum(block[:148]) + 8 * 32 + sum(block[156:])
    block[148:156] = b"%06o\0 " % ((total + checksum_delta) & 0o777777)
    return bytes(block)


def entry(name, data=b"", typeflag=b"0", **kw):
    return header(name, len(data), typeflag, **kw) + data + b"\0" * ((-len(data)) % BLOCK)


END = b"\0" * (2 * BLOCK)


def pax(*records):
    """A pax extended header entry holding the records (key, value)."""
    data = b""
    for key, value in records:
        body = b" " + key + b"=" + value + b"\n"
        length = len(body) + 1
        while len(str(length)) + len(body) != length:
            length += 1
        data += str(length).encode() + body
    return entry(b"./PaxHeaders/x", data, b"x")


def sparse_pax(name, real_size, regions, data):
    """A pax 0.1 sparse file named by GNU.sparse.name."""
    area = b",".join(b"%d,%d" % r for r in regions)
    return (pax((b"GNU.sparse.size", b"%d" % real_size), (b"GNU.sparse.name", name), (b"GNU.sparse.map", area))
            + entry(b"GNUSparseFile.0/x", data))


def gz(data):
    out = io.BytesIO()
    with gzip.GzipFile(fileobj=out, mode="wb", mtime=0) as f:
        f.write(data)
    return out.getvalue()


def hostile_names():
    """'..' in every position, absolute, drive and backslash forms, names
    that collapse to '..' or to nothing, names that fill the field."""
    names = set()
    parts = ["..", "a", "b"]
    for n in range(1, 4):
        for i in range(3 ** n):
            comps = [parts[(i // 3 ** k) % 3] for k in range(n)]
            if ".." in comps:
                for sep in ["/", "\\"]:
                    names.add(sep.join(comps))
    for base in list(names):
        for prefix in ["/", "//", "\\", "C:", "C:/", "c:\\", "/C:/", "C:C:", "./"]:
            names.add(prefix + base)
        names.add(base + "/")
    names |= {"/" + MARKER + "/abs", "//" + MARKER + "/abs2", "C:/" + MARKER + "/drive", "\\" + MARKER + "\\back",
              "..", "../", "...", "./..", "a/./../..", ".", "./", "/", "C:", "C:/", "\\", "", "a//../..",
              "../" + MARKER, "x" * 100, "../" + "y" * 97, "d" * 99 + "/", "../" * 33 + "z", "/" * 100}
    return sorted(n.encode() for n in names)


# A directory path past Windows' MAX_PATH, put in front of hostile names.
DEEP = b"q" * 200 + b"/" + b"r" * 200 + b"/"


def corpus(names_only=False):
    """(label, archive bytes) pairs; with `names_only`, not the damaged
    streams."""
    cases = []
    for i, name in enumerate(hostile_names()):
        if name == b"":
            continue   # a zero first byte is no header at all
        cases.append(("file%03d" % i, entry(name, b"payload\n") + entry(b"after", b"A") + END))
        cases.append(("dir%03d" % i, entry(name, typeflag=b"5") + entry(b"after", b"A") + END))
        cases.append(("link%03d" % i, entry(name, typeflag=b"2") + entry(name + b"/x", b"via link\n") + END))
    for i, name in enumerate(hostile_names()):
        # The same names through every extension that carries a name: every
        # seventh name each, which still takes each form of '..', prefix and
        # separator through each way (the check runs on the assembled name).
        if i % 7 != 0:
            continue
        after = entry(b"after", b"A") + END
        cases.append(("pax%03d" % i, pax((b"path", name)) + entry(b"plain", b"payload\n") + after))
        cases.append(("long%03d" % i, entry(b"././@LongLink", name + b"\0", b"L") + entry(b"plain", b"p\n") + after))
        cases.append(("deep%03d" % i, entry(b"././@LongLink", DEEP + name + b"\0", b"L") + entry(b"plain", b"p\n")
                      + after))
        cases.append(("sparse%03d" % i, sparse_pax(name, 5000, [(100, 3), (4000, 2)], b"abcde") + after))
        cases.append(("hardlink%03d" % i, entry(b"src", b"source\n") + header(b"copy", 0, b"1", linkname=name)
                      + after))
        cases.append(("linkname%03d" % i, header(name, 0, b"1", linkname=b"src") + after))
        if b"/" in name[1:]:
            head, tail = name.rsplit(b"/", 1)
            cases.append(("prefix%03d" % i, entry(tail or b"t", b"payload\n", prefix=head) + after))
    # A planted link followed by an entry through it.
    cases.append(("planted_link", entry(b"up", typeflag=b"2") + entry(b"up/escape", b"e") + END))
    # Symbolic links the archive makes, leading outside (refused) or inside
    # (made, where the file system keeps them), then entries, hard links and
    # directories through them, and links replacing links.
    marker = b"/" + MARKER.encode()
    for i, target in enumerate([b"..", b"../beside", b"../beside/sentinel.txt", b"../../above", marker,
                                marker + b"/x", b"sub/../..", b"a/../../escape", b"../" * 40 + b"etc",
                                b"sub", b".", b"./", b"sub/deeper/../.."]):
        through = (entry(b"sub/", typeflag=b"5") + header(b"ln", 0, b"2", linkname=target)
                   + entry(b"ln/planted", b"p\n") + entry(b"ln/dir/", typeflag=b"5") + entry(b"ln/dir/deep", b"d\n")
                   + header(b"hard", 0, b"1", linkname=b"ln") + header(b"ln/hard2", 0, b"1", linkname=b"sub")
                   + header(b"ln", 0, b"2", linkname=b"../escape") + entry(b"ln", b"over\n") + END)
        cases.append(("symlink%02d" % i, through))
        cases.append(("symlink%02d_gz" % i, gz(through)))
    cases.append(("symlink_chain", header(b"a", 0, b"2", linkname=b"b") + header(b"b", 0, b"2", linkname=b"c")
                  + header(b"c", 0, b"2", linkname=b"..") + entry(b"a/x", b"x") + END))
    # Links that would lead out through links made before them, or once a
    # hard link moves them: "sub/s" leads to the top, "t" through it one
    # higher; "d/x" is inside one level down and outside at the top.
    cases.append(("symlink_turning_back", entry(b"sub/", typeflag=b"5") + header(b"sub/s", 0, b"2", linkname=b"..")
                  + header(b"t", 0, b"2", linkname=b"sub/s/..") + header(b"u", 0, b"2", linkname=b"sub/s/../escape")
                  + header(b"hu", 0, b"1", linkname=b"u") + entry(b"t/planted", b"p\n") + END))
    cases.append(("symlink_moved_by_hard_link", header(b"d/x", 0, b"2", linkname=b"../beside")
                  + header(b"up", 0, b"1", linkname=b"d/x") + entry(b"up/planted", b"p\n") + END))
    # Where '\\' is an ordinary character, "a\\l" is a link at the top.
    cases.append(("symlink_backslash", header(b"a\\l", 0, b"2", linkname=b"../escape") + END))
    # A pax path past the limit, cut just after a '/', holding a tar of its
    # own whose names climb out.
    inner = entry(b"../" + MARKER.encode(), b"smuggled\n") + entry(b"inner-ok", b"i\n") + END
    cases.append(("name_over_limit", pax((b"path", b"d" * 4095 + b"/x")) + entry(b"placeholder", inner)
                  + entry(b"after", b"A") + END))
    # Links the extraction directory holds already (made by the case, see
    # PREMADE_LINKS), pointing outside it: entries named by them, through
    # them, directories over them, hard links to them.
    for label, archive in [
            ("premade_file", entry(b"tofile", b"over\n") + END),
            ("premade_through", entry(b"todir/planted", b"p\n") + entry(b"todir/sub/deep", b"p\n") + END),
            ("premade_dir_entry", entry(b"todir", typeflag=b"5") + entry(b"todir/after", b"a\n") + END),
            # A directory entry whose parents are made for it, through a link.
            ("premade_dir_parents", entry(b"todir/new/deeper/", typeflag=b"5") + entry(b"after", b"a\n") + END),
            ("premade_hardlink", entry(b"copy", b"") + header(b"copy2", 0, b"1", linkname=b"tofile") + END),
            ("premade_sparse", sparse_pax(b"tofile", 100, [(10, 3)], b"abc") + END),
            # A hard link of a file outside, and a FIFO: replaced, never
            # opened (a FIFO would block the open, and the read of a copy).
            ("premade_hard_link_name", entry(b"hardlinked", b"over\n") + END),
            ("premade_fifo", entry(b"fifo", b"over\n") + END),
            ("premade_fifo_source", header(b"fromfifo", 0, b"1", linkname=b"fifo") + entry(b"after", b"a\n") + END),
            # New links through the planted ones, and a planted link copied
            # under a new name by a hard link.
            ("premade_link_through", header(b"q", 0, b"2", linkname=b"todir/sentinel.txt")
             + header(b"r", 0, b"2", linkname=b"todir") + header(b"deep/s", 0, b"2", linkname=b"../cachedir/x")
             + END),
            ("premade_link_copied", header(b"copied", 0, b"1", linkname=b"todir")
             + header(b"copied2", 0, b"1", linkname=b"tofile") + END),
            # Below a link that leads out, after a sibling whose name
            # extends its own: nothing is made through it.
            ("premade_cache", entry(b"cachedir/xy", b"xy\n") + entry(b"cachedir/x/f2", b"f\n")
             + entry(b"cachedir/x/newdir/", typeflag=b"5") + header(b"cachedir/x/hl", 0, b"1", linkname=b"cachedir/xy")
             + entry(b"cachedir/x/deeper/f3", b"f\n") + entry(b"cachedir/x y/f", b"s\n") + entry(b"cachedir/x/g", b"g\n")
             + END),
            ("premade_fifo_sparse", sparse_pax(b"fifo", 5000, [(4000, 3)], b"abc") + END),
            # Through a link to a sibling whose name differs from the
            # extraction directory's in case alone: outside, read or
            # written, where a directory tells case apart.
            ("premade_case_sibling", header(b"c", 0, b"2", linkname=b"tocase")
             + header(b"h", 0, b"1", linkname=b"tocase") + entry(b"tocase", b"over\n") + END)]:
        cases.append(("links_" + label, archive))
    # The archive itself, in the extraction directory under an entry's
    # name: never replaced, and never read back (a sparse entry whose data
    # starts far into its file would keep the writer ahead of the reader).
    for label, archive in [
            ("plain", entry(SELF_NAME, b"not me\n") + entry(b"after", b"a\n") + END),
            ("sparse", sparse_pax(SELF_NAME, 1 << 40, [(1 << 20, 5000)], b"s" * 5000) + entry(b"after", b"a\n")
             + END),
            ("hard_link", entry(b"first", b"f\n") + header(SELF_NAME, 0, b"1", linkname=b"first") + END),
            ("gzip", gz(entry(SELF_NAME, b"not me\n") + END))]:
        cases.append(("self_" + label, archive + bytes(70000)))
    # A sparse file whose holes reach far (a terabyte, 2^62, and past what
    # any file system takes): made as holes, or refused; nothing outside,
    # and no disk filled.
    cases.append(("sparse_terabyte", sparse_pax(b"tb.bin", 1 << 40, [(1 << 39, 3)], b"abc") + END))
    cases.append(("sparse_2_62", sparse_pax(b"big.bin", 1 << 62, [(0, 1)], b"x") + END))
    cases.append(("sparse_past_int64", sparse_pax(b"huge.bin", (1 << 64) - 1, [(1, 3)], b"abc") + END))
    if names_only:
        return cases

    cases.append(("size_past_end", header(b"big", 0, size_field=b"77777777777\0") + b"y" * 700))
    cases.append(("size_past_end_gz", gz(header(b"big", 0, size_field=b"77777777777\0") + b"y" * 700)))
    cases.append(("bad_checksum", entry(b"first", b"1" * 600, checksum_delta=1) + entry(b"second", b"2") + END))
    cases.append(("zero_mid", entry(b"one", b"1") + b"\0" * BLOCK + entry(b"two", b"2") + END))
    # After the end blocks, stale headers with hostile names: never read.
    cases.append(("after_end", entry(b"one", b"1") + END + entry(b"../" + MARKER.encode(), b"x") + END))


    small = gz(entry(b"d/", typeflag=b"5") + entry(b"d/f.txt", b"hello world\n" * 3) + entry(b"../x", b"no") + END)
    # The same kinds of entries through the extensions, in two gzip members.
    extended_tar = (pax((b"path", b"p/" + b"q" * 120)) + entry(b"p/q", b"pax path\n")
                    + entry(b"././@LongLink", b"../long\0", b"L") + entry(b"x", b"no")
                    + sparse_pax(b"s.bin", 3000, [(10, 4)], b"data") + header(b"lnk", 0, b"1", linkname=b"d/f.txt")
                    + END)
    extended = gz(extended_tar[:1536]) + gz(extended_tar[1536:])
    for label, archive, flip_count in (("", small, 3000), ("ext_", extended, 1000)):
        for cut in range(len(archive)):
            cases.append(("%strunc%04d" % (label, cut), archive[:cut]))
        flips = [(pos, bit) for pos in range(len(archive)) for bit in range(8)]
        if len(flips) > flip_count:
            flips = random.Random(1).sample(flips, flip_count)
        for pos, bit in flips:
            damaged = bytearray(archive)
            damaged[pos] ^= 1 << bit
            cases.append(("%sflip%04d_%d" % (label, pos, bit), bytes(damaged)))
    return cases


# ---- one run -------------------------------------------------------------------

def links_leading_out(extract, links_before):
    """The symbolic links under extract/ that the run made or changed and
    that, followed, lead outside it."""
    inside = os.path.realpath(extract) + os.sep
    problems = []
    for name, target in symbolic_links(extract).items():
        leads_to = os.path.realpath(os.path.join(extract, name)) + os.sep
        if links_before.get(name) != target and not leads_to.startswith(inside):
            problems.append("the link %s -> %s leads outside" % (name, target))
    return problems


def symbolic_links(root):
    """Every symbolic link under root, not followed: {relative path: target}."""
    links = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            if os.path.islink(path):
                links[os.path.relpath(path, root)] = os.readlink(path)
    return links


def snapshot(root, skip):
    """Every path under root except the directory `skip` and its contents:
    mode, size, mtime and content hash."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if os.path.abspath(os.path.join(dirpath, d)) != skip]
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            info = os.lstat(path)
            digest = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            state[os.path.relpath(path, root)] = (info.st_mode, info.st_size, info.st_mtime_ns, digest)
    return state


# Symbolic links made in the extraction directory before the "links_" cases
# run, each pointing outside it; a hard link of a file outside, and a FIFO.
PREMADE_LINKS = {"tofile": "../beside/sentinel.txt", "todir": "../beside", "cachedir/x": "../../beside",
                 "tocase": "../EXTRACT/sentinel.txt"}
PREMADE_HARD_LINKS = {"hardlinked": "../beside/sentinel.txt"}
PREMADE_FIFOS = ["fifo"]

# The name under which the "self_" cases find their archive in the
# extraction directory.
SELF_NAME = b"self.tar"


def make_case_tree(base, label):
    for rel, text in [("above/sentinel.txt", "above\n"), ("above/sub/deep.txt", "deep\n"),
                      ("run/beside/sentinel.txt", "beside\n"), ("run/beside/x", "x\n"),
                      ("run/EXTRACT/sentinel.txt", "case\n"),
                      ("escape", "top\n"), ("run/escape", "run\n"), ("run/x", "x\n"), ("run/up", "up\n")]:
        path = os.path.join(base, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    os.makedirs(os.path.join(base, "run", "extract"))
    extract = os.path.join(base, "run", "extract")
    if label.startswith("links_"):
        for name, target in PREMADE_LINKS.items():
            os.makedirs(os.path.dirname(os.path.join(extract, name)), exist_ok=True)
            os.symlink(target, os.path.join(extract, name))
        for name, target in PREMADE_HARD_LINKS.items():
            os.link(os.path.join(extract, target), os.path.join(extract, name))
        for name in PREMADE_FIFOS:
            os.mkfifo(os.path.join(extract, name))


# Under AddressSanitizer an exit(2) from inside the decoder leaves the
# block's decoding tables to the process exit, which LeakSanitizer would
# report on stderr; leaks are the fuzz targets' concern, not this test's.
RUN_ENV = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")


class Runner:
    """How the program is started: directly, or under wine."""

    def __init__(self, program, wine):
        self.program, self.wine, self.env, self.drive_c = program, wine, RUN_ENV, None
        if wine:
            from runners import wine as wine_runner
            prefix = wine_runner.prefix_path(Path(program))
            self.env = wine_runner.wine_environment(prefix)
            wine_runner.prepare(Path(program), prefix, self.env)
            self.drive_c = str(prefix / "drive_c")

    def command(self, archive_from_extract):
        if self.wine:
            return ["wine", self.program, archive_from_extract.replace("/", "\\")]
        return [self.program, archive_from_extract]


def run_case(runner, work, label, data):
    base = os.path.join(work, label)
    make_case_tree(base, label)
    extract = os.path.abspath(os.path.join(base, "run", "extract"))
    in_place = label.startswith("self_")
    archive = os.path.join(extract, SELF_NAME.decode()) if in_place else os.path.join(base, "run", "archive")
    with open(archive, "wb") as f:
        f.write(data)
    before = snapshot(base, extract)
    links_before = symbolic_links(extract)
    problems = []
    try:
        done = subprocess.run(runner.command(SELF_NAME.decode() if in_place else "../archive"), cwd=extract,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=HANG_GUARD_SECONDS, env=runner.env)
        if done.returncode not in ALLOWED_STATUSES:
            problems.append("exit status %d" % done.returncode)
        if (done.returncode == 0) != (done.stdout == b""):
            problems.append("status %d with %d bytes printed" % (done.returncode, len(done.stdout)))
        if done.stderr:
            problems.append("stderr: %r" % done.stderr[:200])
    except subprocess.TimeoutExpired:
        problems.append("no end within %d s (hang)" % HANG_GUARD_SECONDS)
    after = snapshot(base, extract)
    if after != before:
        changed = sorted(set(before.items()) ^ set(after.items()))
        problems.append("outside the extraction directory: %r" % changed[:5])
    if not os.path.isdir(extract) or os.path.islink(extract):
        problems.append("the extraction directory was replaced")
    else:
        problems += links_leading_out(extract, links_before)
    if in_place and os.path.isdir(extract):
        # Its size first: a run that fed on it may have made it huge.
        with open(archive, "rb") as f:
            if os.path.getsize(archive) != len(data) or f.read() != data:
                problems.append("the archive itself was changed")
    absolutes = ["/" + MARKER, "C:"] + ([os.path.join(runner.drive_c, MARKER)] if runner.drive_c else [])
    for absolute in absolutes:
        if os.path.lexists(absolute):
            problems.append("created %s" % absolute)
    shutil.rmtree(base, ignore_errors=True)
    return label, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--wine", action="store_true", help="the program is the Windows one: run it under wine")
    parser.add_argument("--jobs", type=int, help="runs at a time (default: 8 at most, wine's own under wine)")
    args = parser.parse_args()
    if args.jobs is None:
        from runners.wine import MAX_PARALLEL
        args.jobs = MAX_PARALLEL if args.wine else min(8, os.cpu_count() or 2)
    runner = Runner(os.path.abspath(args.program), args.wine)
    cases = [case for case in corpus(names_only=args.wine)
             if not (args.wine and case[0].startswith("links_premade_fifo"))]
    failures = []
    with tempfile.TemporaryDirectory(prefix="kevra2-containment-") as work:
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for label, problems in pool.map(lambda c: run_case(runner, work, *c), cases):

                if problems:
                    failures.append((label, problems))
    for label, problems in failures:
        print("FAIL %s: %s" % (label, "; ".join(problems)))
    print("%d archives, %d failed" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
