"""The end-to-end cases: one row per case, run on every target.

A row states what the program must leave behind: its standard output as
lines (the target profile adds the line ends; a function of the archive
where they depend on it), its exit status (-1 as the
entry returns it; the profile renders it; left out, it is 0 when nothing is
printed and 2 otherwise), and the tree it extracts (every
directory implied by a file is added by the harness; files made before the
run are part of the final tree unless the row replaces them). `targets`
holds only a target's own differences, as replacements of those fields.
"""
import bz2
import lzma
import os
import sys
import tarfile
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional, Union

from fixtures import (literals_with_one_distance_code, BLOCK, DIR, END, Hardlink, Sparse, Symlink, FCOMMENT, FHCRC,
                      FNAME,
                      FTEXT, Builder, Tree, compressed, crafted, dir_entry, dos_name, dos_tree, entry,
                      entry_cut_short, followed, git_archive, gnu_tar_tree, gnu_tar_tree_followed, gunzip_members,
                      gzip_member, joined, long_entry,
                      members, noise, pad, pax_record_bytes, perl_archive_tar, python_members, python_tar, raw,
                      sparse_pax_entry,
                      then, whole_after_gunzip, decoded_by, piped, python_tar_compressed, zstd_skippable,
                      zstd_empty_frame, xz_block_dictionary_patched, xz_block_header_patched, xz_flags_patched,
                      raw_entries, stored_block, tar_header, text, tool_tar)

BANNER = object()  # the usage banner, checked line by line by the harness
SOME_MESSAGES = object()  # one or more of the program's messages, which ones not fixed
DAMAGE_MESSAGES = object()  # as SOME_MESSAGES, one of them calling the data damaged, none calling it no archive

M_OPEN = "derave: error - can't open input file"
M_GZ_TYPE = "derave: error - can't handle this type of .gz file"
M_EOF = "derave: error - unexpected end of file"
M_BAD_DATA = "derave: bad compressed data"
M_CRC = "derave: error - broken file(s), crc32 error!"
M_CANT_READ_CRC = "derave: error - can't read stored crc"
M_NOT_SUPPORTED = "derave: error - not a supported archive type"
M_MKDIR = "derave: error - unable to create directory"
M_CREATE = "derave: error - can't create file, skipping file:"
M_WRITE = "derave: error - can't write file, disk full?"
M_DAMAGED = "derave: error - damaged header, skipping to the next header"
# Why an entry was not made; each is followed by the entry's name.
M_LEADS_OUT = "derave: error - link leads outside, skipping file:"
M_UNDER_LINK = "derave: error - name goes through a link, skipping file:"
M_IS_ARCHIVE = "derave: error - name is the archive being read, skipping file:"
M_TOO_LONG = "derave: error - name too long for this system, skipping file:"
M_RESERVED = "derave: error - name reserved by this system, skipping file:"
M_TO_NOTHING = "derave: error - link leads to nothing extracted, skipping file:"
M_NOT_A_FILE = "derave: error - link source is not a file, skipping file:"
M_OTHER_VOLUME = "derave: error - file begun on another volume, skipping file:"
M_BAD_SPARSE = "derave: error - sparse file map not usable, skipping file:"
M_UNSUPPORTED = "derave: error - can't handle this type of compressed file"
M_WINDOW = "derave: error - compression window too large (xz over 64 MiB, zstd over 128 MiB)"
M_CHECK = "derave: error - broken file(s), checksum error!"
M_TOO_MANY_LINKS = "derave: error - too many links to copy, skipping file:"
M_TOO_MANY_TO_CHECK = "derave: error - too many links to check, skipping file:"


KNOWN_MESSAGES = [M_OPEN, M_GZ_TYPE, M_EOF, M_BAD_DATA, M_CRC, M_CANT_READ_CRC, M_NOT_SUPPORTED, M_MKDIR, M_CREATE,
                  M_WRITE, M_DAMAGED, M_LEADS_OUT, M_UNDER_LINK, M_IS_ARCHIVE, M_TOO_LONG, M_RESERVED, M_TO_NOTHING,
                  M_NOT_A_FILE, M_OTHER_VOLUME, M_BAD_SPARSE, M_UNSUPPORTED, M_WINDOW, M_CHECK, M_TOO_MANY_LINKS,
                  M_TOO_MANY_TO_CHECK,
                  "derave: error - can't allocate memory for write buffer",
                  "derave: error - inflate out of memory", "derave: error - can't allocate memory"]


# The messages followed by the name of what they are about.
NAMED_MESSAGES = [M_MKDIR, M_CREATE, M_WRITE, M_LEADS_OUT, M_UNDER_LINK, M_IS_ARCHIVE, M_TOO_LONG, M_RESERVED,
                  M_TO_NOTHING, M_NOT_A_FILE, M_OTHER_VOLUME, M_BAD_SPARSE, M_TOO_MANY_LINKS, M_TOO_MANY_TO_CHECK]

# The messages that say the data itself is damaged or cut.
DAMAGE = [M_BAD_DATA, M_EOF, M_CRC, M_CANT_READ_CRC, M_DAMAGED, M_CHECK]


def skipped(name: str, why: str = M_CREATE) -> List[str]:
    """A refused entry: why, then its name."""
    return [why, name]


ARCHIVE = "{archive}"  # stands for the case's archive in `args`


@dataclass
class Case:
    name: str
    archive: Optional[Builder]            # None: the case has no archive file
    stdout: Union[List, object, Callable[[bytes], List]] = field(default_factory=list)
    status: Optional[int] = None          # None: 0 when nothing is printed, else 2
    tree: Union[Tree, Callable[[bytes], Tree]] = field(default_factory=dict)
    ext: str = "TAR"
    args: List[str] = field(default_factory=lambda: [ARCHIVE])
    premade: Tree = field(default_factory=dict)
    targets: Dict[str, dict] = field(default_factory=dict)
    only: Optional[List[str]] = None      # the targets that can set the case up
    whole_entries: bool = False           # the tree lists what must be there; more may be
    file_size_limit: Optional[int] = None  # host: writes past this many bytes of a file fail
    mtimes: Dict[str, int] = field(default_factory=dict)  # seconds each file's modification time must be
    cwd: str = ""                         # the program runs in this directory below the case's own
    self_name: Optional[str] = None       # the archive is put in the working directory under this name


# ---------------------------------------------------------------------------
# Trees and archives shared by several rows

SAMPLE: Tree = {
    "d1": DIR,
    "d1/a.txt": b"alpha\n",
    "d1/d2": DIR,
    "d1/d2/b.bin": bytes(range(256)) * 3,
    "d1/d2/d3": DIR,                       # an empty directory
    "top.txt": text(3000, 1),
    "zero.dat": b"",
}

# Text long enough for dynamic blocks, matches reaching across window flushes
# and a file of more than 64 KiB.
SAMPLE_LARGE: Tree = dict(SAMPLE, **{"d1/large.txt": text(70000, 2)})


BIG: Tree = {
    "big.bin": noise(100000, 3),           # incompressible: stored blocks
    "big.txt": text(150000, 4),            # dynamic blocks, far past 64 KiB
    "far.bin": noise(30000, 5) * 3,        # matches at distances near 32 KiB
}


def gnutar(fmt: str, tree: Tree = SAMPLE, *extra: str) -> Builder:
    return tool_tar(["tar", f"--format={fmt}", *extra, "-c"], tree)



def tar_bytes(*parts: bytes) -> bytes:
    return b"".join(parts) + END


SMALL_TAR = tar_bytes(entry("g.txt", b"gzip payload\n"), entry("h.txt", text(900, 6)))
SMALL_TREE: Tree = {"g.txt": b"gzip payload\n", "h.txt": text(900, 6)}


def leading_space_checksum(header: bytes) -> bytes:
    """The right sum, written with two leading spaces instead of zeros."""
    return b"  %05o\0" % (sum(header[:148]) + 8 * 0x20 + sum(header[156:]))


def exact_multiple_of_8192() -> Builder:
    """One 64000-byte file in 16-block records: header, data and the two end
    blocks come to exactly 65536 bytes, so the plain path's last read is
    empty and the compressed path's window fills exactly twice."""
    build = tool_tar(["tar", "--format=ustar", "-b", "16", "-c"], {"f64k.bin": noise(64000, 7)})

    def checked(work):
        data = build(work)
        assert len(data) == 65536, len(data)
        return data
    return checked


def crc_top_bit_tar() -> bytes:
    """A tar whose CRC-32 has its top bit set."""
    for n in range(1000):
        data = tar_bytes(entry("crc.txt", b"top bit %d\n" % n))
        if zlib.crc32(data) & 0x80000000:
            return data
    raise AssertionError("no CRC with the top bit set")


CRC_TOP_TAR = crc_top_bit_tar()

# A dynamic block whose distance code is one length of 15: the host and
# Windows build its 32769-entry table and decode the literals; on DOS the
# table cannot fit the heap, so decoding stops before any byte is produced.
D15_TREE: Tree = {"d15.txt": b"distance fifteen\n" * 50}
D15_TAR = tar_bytes(entry("d15.txt", D15_TREE["d15.txt"]))
D15_GZIP = gzip_member(D15_TAR, body=literals_with_one_distance_code(D15_TAR, 15))
CRC_TOP_TREE: Tree = {name: data for name, _, data in raw_entries(CRC_TOP_TAR)}
BINARY = bytes(range(256)) * 2 + b"\n\r\n\x1a\r\r\n\n\x1a\x00\r" + noise(3000, 8) + b"\r\n"
BINARY_TAR = tar_bytes(entry("bin.dat", BINARY), entry("ctrlz.txt", b"before\x1aafter\r\n"))
BINARY_TREE: Tree = {"bin.dat": BINARY, "ctrlz.txt": b"before\x1aafter\r\n"}


def chunk_edge_tar(second_size: int) -> bytes:
    """A first entry whose data ends at 7680, so the second header is the
    last block of the first 8192-byte chunk (and of the fourth 2048-byte
    chunk); its data, if any, starts the next chunk."""
    return tar_bytes(entry("pad.bin", noise(7168, 9)), entry("edge.txt", text(second_size, 10)),
                     entry("after.txt", b"after\n"))


def chunk_edge_tree(second_size: int) -> Tree:
    return {"pad.bin": noise(7168, 9), "edge.txt": text(second_size, 10), "after.txt": b"after\n"}


def zero_block_tar(chunk: int) -> bytes:
    """a.txt, then a zero block and b.txt in the same chunk, then c.txt at
    the next chunk boundary: the zero block ends the archive, wherever the
    chunks end."""
    head = entry("a.txt", b"a\n") + bytes(512) + entry("b.txt", b"b" * 100)
    boundary = -(-len(head) // chunk) * chunk
    return head + bytes(boundary - len(head)) + tar_bytes(entry("c.txt", b"c\n"))


# The truncated and damaged streams: a small file, then incompressible data.
# Everything decoded before the fault reaches the extractor, as it reaches
# `gzip -dc | tar xf -`: a.txt whole (header 0, data 512..1511) and b.bin
# (header at 1536, data from 2048) as far as the decoded bytes go.
PARTIAL_TAR = tar_bytes(entry("a.txt", text(1000, 11)), entry("b.bin", noise(60000, 12)))


def partial_tree(decoded: int) -> Tree:
    return {"a.txt": text(1000, 11), "b.bin": noise(60000, 12)[:decoded - 2048]}


def truncated_member() -> bytes:
    """A gzip member cut where about 45000 bytes have been decoded."""
    member = gzip_member(PARTIAL_TAR, level=1)
    for cut in range(10, len(member)):
        if len(zlib.decompressobj(-15).decompress(member[10:cut])) >= 45000:
            return member[:cut]
    raise AssertionError("stream too short")


TRUNCATED_MEMBER = truncated_member()
# What zlib decodes from the cut stream is what gzip -dc hands tar.
TRUNCATED_TREE = partial_tree(len(zlib.decompressobj(-15).decompress(TRUNCATED_MEMBER[10:])))


def damaged_after_one_window() -> bytes:
    """A stored block of 40000 bytes, then a block of the reserved type 3.
    The 40000 bytes are handed on; the trailer holds their CRC-32, which is
    what the trailer check compares after bad data."""
    body = stored_block(PARTIAL_TAR[:40000], final=False) + bytes([0b111])  # BFINAL 1, BTYPE 3
    return gzip_member(body=body, crc=zlib.crc32(PARTIAL_TAR[:40000]))


# Names of exactly 100 bytes, and longer ones whose first 100 bytes are
# those. Their components are long so that the DOS 8.3 forms (written out
# here) stay within DOS's limit on the length of a path. A reader that ran
# past the 100 bytes would append the mode field's digits to the last
# component, which changes it on every target.
HUNDRED = "/".join(f"level{i}-longdirname" for i in range(1, 6)) + "/fdata"
HUNDRED_DOS = dos_name(HUNDRED)
LONG_PATH = HUNDRED + "-longer.bin"
PAX_HUNDRED = "/".join(f"pxlevel{i}-dirname" for i in range(1, 6)) + "/" + "f" * 15
PAX_LONG = PAX_HUNDRED + "-tail"
assert len(HUNDRED) == len(PAX_HUNDRED) == 100


def links_and_devices() -> Builder:
    members = [
        ({"name": "target.txt"}, b"link target\n"),
        ({"name": "hard.lnk", "type": tarfile.LNKTYPE, "linkname": "target.txt"}, b""),
        ({"name": "sym.lnk", "type": tarfile.SYMTYPE, "linkname": "target.txt"}, b""),
        ({"name": "chr.dev", "type": tarfile.CHRTYPE, "devmajor": 1, "devminor": 3}, b""),
        ({"name": "blk.dev", "type": tarfile.BLKTYPE, "devmajor": 7, "devminor": 0}, b""),
        ({"name": "fifo.p", "type": tarfile.FIFOTYPE}, b""),
        ({"name": "cont.dat", "type": tarfile.CONTTYPE}, b"contiguous data\n"),
    ]
    return python_members(tarfile.GNU_FORMAT, members)


# The host makes the links; Windows and DOS copy the file a link leads to.
LINKS_TREE: Tree = {"target.txt": b"link target\n", "hard.lnk": b"link target\n", "sym.lnk": Symlink("target.txt"),
                    "chr.dev": b"", "blk.dev": b"", "fifo.p": b"", "cont.dat": b"contiguous data\n"}
LINKS_COPIED: Tree = dict(LINKS_TREE, **{"sym.lnk": b"link target\n"})

# Names longer than 8.3, as stored and as the DOS deliverable converts them.
LONG_NAMES = [
    ("averylongfilename.txt", "averylon.txt"),
    ("file.html", "file.htm"),
    ("archive.tar.gz", "archive.tar"),
    (".profile", "profile"),
    ("a,b+c=d.e,f", "a_b_c_d.e_f"),
    ("verylongdirectoryname/verylongfilename.extension", "verylong/verylong.ext"),
    ("src/.hidden/x.c", "src/hidden/x.c"),
]


# --- Today's archives: names of every length the formats tell apart ----------
# (100 bytes; over 100, in two parts for ustar, that agree in their first
# 100 bytes; up to 255, the most a ustar prefix and name hold), non-empty
# directories without entries of their own, an empty one. Every name's
# components differ in their first eight characters, so that the DOS 8.3
# forms do not meet.
def named(directory: str, length: int, tag: str) -> str:
    """A path of exactly `length` bytes: the directory, then a file name
    beginning with `tag` and padded with x."""
    head = directory + "/" + tag
    return head + "x" * (length - len(head) - 4) + ".txt"


TODAY: Tree = {
    "today/small.txt": b"small\n",
    named("today", 100, "e100-"): text(200, 21),
    named("today", 101, "w101-"): text(300, 22),
    named("today/" + "r" * 60, 150, "t150-"): text(400, 23),
    named("today/" + "u" * 98, 200, "v200-"): text(500, 24),
    named("today/" + "p" * 98 + "/" + "o" * 49, 255, "q255-"): text(600, 25),
    "today/" + "s" * 94 + "/one.txt": b"first of two\n",
    "today/" + "s" * 94 + "/two.txt": b"second of two\n",
    "today/nested/deeper/file.txt": text(5000, 26),
    "today/empty": DIR,
}
assert sorted(len(p) for p in TODAY)[-1] == 255

# A name past every ustar limit and past Windows' MAX_PATH (260): the
# host and Windows take it; DOS, whose name buffer is 256 bytes, refuses
# it with the part it kept.
OVER_260 = named("today/" + "h" * 120 + "/" + "i" * 140, 279, "z279-")
LONGEST: Tree = {OVER_260: b"longest\n", "today/after.txt": b"after\n"}

# Hard links: the tools store the second and later names as links to the first.
LINKED: Tree = {
    "hl/orig.txt": text(7000, 27),
    "hl/second.txt": Hardlink("hl/orig.txt"),
    "hl/sub/third.txt": Hardlink("hl/orig.txt"),
    "hl/other.txt": b"other\n",
}

# Sparse files: holes between regions of data, one of them ending in a hole,
# one with more regions than an old GNU header holds, one with as many as
# GNU tar's own sparse test archives (99).
SPARSE: Tree = {
    "sp/two-regions.bin": Sparse(300000, ((100000, noise(5000, 28)), (250000, noise(3000, 29)))),
    "sp/many-regions.bin": Sparse(400000, tuple((i * 30000 + 5000, noise(700 + i, 30 + i)) for i in range(12))),
    "sp/hundred-regions.bin": Sparse(100 * 8192, tuple((i * 8192 + 4096, noise(100, 50 + i)) for i in range(100))),
    "sp/plain.txt": b"not sparse\n",
}


def oracle_case(name: str, builder: Builder, ext: str = "TAR", *options: str, **extra) -> Case:
    """A real tool's archive: kevra2 leaves what GNU tar leaves from it (on
    DOS under the 8.3 names), prints nothing and ends with 0."""
    expected = gnu_tar_tree(*options)
    return Case(name, builder, [], None, expected, ext=ext, targets={"dos": {"tree": dos_tree(expected)}}, **extra)


TODAYS_ARCHIVES: List[Case] = [
    *(oracle_case(f"today-gnutar-{fmt}", gnutar(fmt, TODAY)) for fmt in ("gnu", "oldgnu", "ustar", "pax", "posix")),
    oracle_case("today-gnutar-posix-gzip", compressed(["gzip", "-c"], gnutar("posix", TODAY)), "TGZ"),
    *(oracle_case(f"today-bsdtar-{fmt}", tool_tar(["bsdtar", f"--format={fmt}", "-c"], TODAY))
      for fmt in ("pax", "ustar", "gnutar")),
    oracle_case("today-bsdtar-default-gzip", tool_tar(["bsdtar", "-cz"], TODAY), "TGZ"),
    oracle_case("today-busybox", tool_tar(["busybox", "tar", "-c"], TODAY)),
    *(oracle_case(f"today-tarfile-{label}", python_tar(fmt, TODAY))
      for label, fmt in (("pax", tarfile.PAX_FORMAT), ("gnu", tarfile.GNU_FORMAT), ("ustar", tarfile.USTAR_FORMAT))),
    # git archive: a pax global header (the commit id), then ustar headers
    # with prefixes, pax records for what a prefix cannot hold.
    oracle_case("today-git-archive", git_archive(TODAY)),
    oracle_case("today-git-archive-gzip", git_archive(TODAY, "--format=tar.gz"), "TGZ"),
    *(Case(f"over-260-{fmt}", gnutar(fmt, LONGEST), [], None, LONGEST, targets={
        # The directory entry holding the file is 268 bytes long too.
        "dos": {"stdout": [*skipped(OVER_260[:OVER_260.rindex("/") + 1][:256], M_TOO_LONG),
                           *skipped(OVER_260[:256], M_TOO_LONG)],
                "tree": {"today/after.txt": b"after\n", dos_name("today/" + "h" * 120): DIR}}})
      for fmt in ("gnu", "pax")),
    *(oracle_case(f"hardlinks-{label}", builder) for label, builder in (
        ("gnutar", gnutar("gnu", LINKED)), ("gnutar-pax", gnutar("pax", LINKED)),
        ("bsdtar", tool_tar(["bsdtar", "-c"], LINKED)), ("tarfile", python_tar(tarfile.GNU_FORMAT, LINKED)))),
    # A directory named twice: GNU tar stores the second copy of each file
    # as a hard link to itself.
    oracle_case("hardlinks-to-themselves", tool_tar(["tar", "-cz"], LINKED, ["hl", "hl/sub"]), "TGZ"),
    *(oracle_case(f"sparse-{label}", gnutar(fmt, SPARSE, *flags)) for label, fmt, flags in (
        ("gnu", "gnu", ("-S",)), ("oldgnu", "oldgnu", ("-S",)),
        ("pax-0.0", "pax", ("--sparse", "--sparse-version=0.0")),
        ("pax-0.1", "pax", ("--sparse", "--sparse-version=0.1")),
        ("pax-1.0", "pax", ("--sparse", "--sparse-version=1.0")))),
    oracle_case("sparse-pax-1.0-gzip", compressed(["gzip", "-c"], gnutar("pax", SPARSE, "--sparse",
                                                                          "--sparse-version=1.0")), "TGZ"),
    # Two archives joined with cat: the first one's end blocks end the
    # archive, as for GNU tar without --ignore-zeros, plain and compressed
    # (where the second member is still decoded and its CRC checked).
    oracle_case("joined-archives", joined(gnutar("gnu", SAMPLE), gnutar("pax", LINKED))),
    oracle_case("joined-archives-gzip", joined(compressed(["gzip", "-c"], gnutar("gnu", SAMPLE)),
                                               compressed(["gzip", "-c"], gnutar("pax", LINKED))), "TGZ"),
    # `tar -C dir .`: the first entry is "./", a directory that exists.
    oracle_case("dot-archive", tool_tar(["tar", "-cz"], SAMPLE, ["."]), "TGZ"),
    # Only files, no directory entries: the parents are made for them.
    oracle_case("files-without-directories", tool_tar(["tar", "--no-recursion", "-c"], SAMPLE,
                                                      sorted(p for p, d in SAMPLE.items() if d != DIR))),
]


UTF8_TREE: Tree = {"café.txt": "café\n".encode(), "ñ": DIR, "ñ/ü.txt": "ü\n".encode(),
                   "日本語.txt": "日本語\n".encode()}


def utf8_names(build: Builder) -> Builder:
    """The tree is written and read back with Python's file system encoding:
    only when that is UTF-8 do the names in the archive and the names the
    comparison sees stand for the same bytes."""
    def checked(work):
        assert sys.getfilesystemencoding() == "utf-8", sys.getfilesystemencoding()
        return build(work)
    return checked


# --- Gzip files of several members ---------------------------------------------
# The tar stream runs on from member to member, wherever they were cut; the
# trailer of each is where its deflate data ends, whatever follows.
MEMBERS_TAR = tool_tar(["tar", "--format=gnu", "-c"], SAMPLE_LARGE)


def member_cut(cut: str) -> Builder:
    """The sample archive split where `cut` says: block boundaries or odd
    offsets, into 2, 3 or 10 members by gzip, pigz and Python in turn."""
    cuts = {"2-at-a-block": [10240], "3-at-odd-offsets": [1001, 30001],
            "10-at-odd-offsets": [k * 8000 + 77 for k in range(1, 10)]}[cut]
    return members(MEMBERS_TAR, cuts, ["gzip", "pigz", "python"])


def cut_message_gunzipped() -> Callable[[bytes], List[str]]:
    """What a cut .tgz prints: the message, then the entry whose data the
    cut falls inside, as far as the cut stream decodes."""
    def lines(archive: bytes) -> List[str]:
        name = entry_cut_short(gunzip_members(archive, partial=True))
        return [M_EOF] + ([name] if name else [])
    return lines


def second_member(build_second: Callable[[bytes], bytes]) -> Builder:
    """A member holding the sample archive's first entries, then a second
    member made from the rest of it by `build_second`."""
    def build(work):
        data = MEMBERS_TAR(work)
        return gzip_member(data[:10240]) + build_second(data[10240:])
    return build


def ended_after_first_member(message: str) -> Callable[[bytes], List[str]]:
    """What a second_member() archive prints when its second member ends
    the run before any of its data: the message, then the entry the first
    member's data ends inside, which is left short."""
    def lines(archive: bytes) -> List[str]:
        name = entry_cut_short(gunzip_members(archive[:archive.index(b"\x1f\x8b", 10)], partial=True))
        return [message] + ([name] if name else [])
    return lines


def first_member_tree(archive: bytes) -> Tree:
    """What the first member of a second_member() archive holds whole."""
    return whole_after_gunzip(SAMPLE_LARGE)(archive[:archive.index(b"\x1f\x8b", 10)])


GZIP_MEMBERS: List[Case] = [
    *(oracle_case(f"gz-members-{cut}", member_cut(cut), "TGZ") for cut in
      ("2-at-a-block", "3-at-odd-offsets", "10-at-odd-offsets")),
    oracle_case("gz-members-empty-between",
                lambda w: gzip_member(SMALL_TAR[:1024]) + gzip_member(b"") + gzip_member(SMALL_TAR[1024:]), "TGZ"),
    *(oracle_case(f"gz-then-{n}-zero-bytes", then(member_cut("2-at-a-block"), bytes(n)), "TGZ")
      for n in (1, 7, 8, 512, 10000)),
    oracle_case("gz-then-junk", then(member_cut("2-at-a-block"), b"garbage after the last member\n"), "TGZ"),
    # Final dynamic blocks end anywhere in their last byte; the lookups of
    # their last codes read past it into what follows.
    *(oracle_case(f"gz-dynamic-end-{n}-then-member", lambda w, n=n: gzip_member(tar_bytes(
        entry("t.txt", text(300 + 37 * n, 40 + n)))) + gzip_member(tar_bytes(entry("second.txt", b"2\n"))),
        "TGZ") for n in range(8)),
    *(oracle_case(f"gz-dynamic-end-{n}-then-zeros", lambda w, n=n: gzip_member(tar_bytes(
        entry("t.txt", text(300 + 37 * n, 40 + n)))) + bytes(n + 1), "TGZ") for n in range(8)),
    # A rejected second header ends the run as a first one does; what came
    # before is there.
    Case("gz-second-member-reserved-flag", second_member(lambda rest: gzip_member(rest, flags=0x20)),
         ended_after_first_member(M_GZ_TYPE), -1, first_member_tree, ext="TGZ", whole_entries=True),
    Case("gz-second-member-cut-in-header", second_member(lambda rest: gzip_member(rest)[:5]),
         cut_message_gunzipped(), 2, first_member_tree, ext="TGZ", whole_entries=True),
    Case("gz-second-member-cut-in-name", second_member(lambda rest: gzip_member(rest, flags=FNAME)[:10] + b"nam"),
         ended_after_first_member(M_EOF), -1, first_member_tree, ext="TGZ", whole_entries=True),
    Case("gz-second-member-cut-in-data", second_member(lambda rest: gzip_member(rest)[:len(gzip_member(rest)) // 2]),
         cut_message_gunzipped(), 2, first_member_tree, ext="TGZ", whole_entries=True),
    # The data is whole; only the trailer says otherwise.
    Case("gz-second-member-cut-in-trailer", second_member(lambda rest: gzip_member(rest)[:-3]),
         [M_CANT_READ_CRC], 2, SAMPLE_LARGE, ext="TGZ"),
    Case("gz-second-member-wrong-crc", second_member(lambda rest: gzip_member(rest, crc=zlib.crc32(rest) ^ 4)),
         [M_CRC], 2, SAMPLE_LARGE, ext="TGZ"),
]


def cut_at(fraction: float) -> Builder:
    def build(work):
        data = compressed(["gzip", "-c"], MEMBERS_TAR)(work)
        return data[:int(len(data) * fraction)]
    return build


def damaged_at(fraction: float = 0, offset: int = 0) -> Builder:
    """The sample .tgz with one byte changed, `fraction` into the file or
    `offset` bytes into its deflate data."""
    def build(work):
        data = bytearray(compressed(["gzip", "-n", "-c"], MEMBERS_TAR)(work))
        data[int(len(data) * fraction) if fraction else 10 + offset] ^= 0x5A
        return bytes(data)
    return build


# A cut download and a damaged one: every entry that `gzip -dc | tar xf -`
# gets whole comes out whole.
DAMAGED_GZIP: List[Case] = [
    *(Case(f"gz-cut-at-{int(f * 100)}-percent", cut_at(f), cut_message_gunzipped(), 2, whole_after_gunzip(SAMPLE_LARGE),
           ext="TGZ",
           whole_entries=True, targets={"dos": {"tree": dos_tree(whole_after_gunzip(SAMPLE_LARGE))}})
      for f in (0.25, 0.5, 0.75, 0.95)),
    *(Case(f"gz-damaged-at-{int(f * 100)}-percent", damaged_at(f), DAMAGE_MESSAGES, 2,
           whole_after_gunzip(SAMPLE_LARGE), ext="TGZ", whole_entries=True,
           targets={"dos": {"tree": dos_tree(whole_after_gunzip(SAMPLE_LARGE))}})
      for f in (0.3, 0.6, 0.9)),
    # Damaged in the first block's bytes: what is decoded there is garbage
    # and no tar header, but the stream is still decoded to its end and
    # checked, so the damage is called damage, never the wrong format.
    *(Case(f"gz-damaged-at-byte-{n}", damaged_at(offset=n), DAMAGE_MESSAGES, 2, whole_after_gunzip(SAMPLE_LARGE),
           ext="TGZ", whole_entries=True, targets={"dos": {"tree": dos_tree(whole_after_gunzip(SAMPLE_LARGE))}})
      for n in (3, 100, 2000, 8000)),
]


# --- Where a tar stream ends ----------------------------------------------------
# Bytes that end on the block boundary where a header is due end the
# archive quietly (it lacks only its end blocks), as do bytes that end
# after its first end block; bytes that end anywhere else are a cut,
# plain or gzip-compressed: "unexpected end of file", then the name of the
# entry whose data it left short, if any. Layout: a.bin's header at 0,
# its data at 512..1211, padding to 1536; a long name's header at 1536, its
# data at 2048, b.txt's header at 2560, its data at 3072, end blocks at
# 3584.
CUT_A = noise(700, 90)
CUT_TAR = tar_bytes(entry("a.bin", CUT_A), long_entry("b.txt", b"bee\n"))
CUT_END = len(CUT_TAR) - len(END)
CUT_WHOLE_A: Tree = {"a.bin": CUT_A}
CUTS = [
    ("in-data", 812, [M_EOF, "a.bin"], {"a.bin": CUT_A[:300]}),
    ("in-padding", 1300, [M_EOF], CUT_WHOLE_A),
    ("at-a-header", 1536, [], CUT_WHOLE_A),
    ("in-a-header", 1536 + 200, [M_EOF], CUT_WHOLE_A),
    ("in-a-long-name", 2048 + 2, [M_EOF], CUT_WHOLE_A),
    ("after-a-long-name", 2560, [M_EOF], CUT_WHOLE_A),
    ("in-a-zero-block-of-the-end", CUT_END + 100, [M_EOF], {**CUT_WHOLE_A, "b.txt": b"bee\n"}),
    ("after-the-first-end-block", CUT_END + 512 + 100, [], {**CUT_WHOLE_A, "b.txt": b"bee\n"}),
]
assert CUT_TAR[CUT_END:] == END and CUT_TAR[2560 + 156:2560 + 157] == b"0"


def cut_tool_tar(cut: int) -> Builder:
    """GNU tar's ustar archive of a 700-byte file and a 3-byte one (the
    layout of CUT_TAR without its long name), cut after `cut` bytes."""
    build = tool_tar(["tar", "--format=ustar", "-c"], {"a.bin": CUT_A, "b.txt": b"bee"})
    return lambda work: build(work)[:cut]


# Empty archives, as tools write them: end blocks (GNU tar and Python's
# tarfile a whole 10 KiB record of zeros, bsdtar two blocks), one zero
# block; less than a block of zeros is no archive.
def empty_tarfile(work: Path) -> bytes:
    with tarfile.open(work / "empty.tar", "w"):
        pass
    return (work / "empty.tar").read_bytes()


EMPTY_ARCHIVES = {
    "gnutar": tool_tar(["tar", "-c", "-T", "/dev/null"], {}, []),
    "bsdtar": tool_tar(["bsdtar", "-c", "-T", "/dev/null"], {}, []),
    "tarfile": empty_tarfile,
    "one-zero-block": raw(bytes(512)),
}

STREAM_ENDS: List[Case] = [
    *(Case(f"cut-{label}", raw(CUT_TAR[:cut]), stdout, None, tree) for label, cut, stdout, tree in CUTS),
    *(Case(f"gz-cut-{label}", raw(gzip_member(CUT_TAR[:cut])), stdout, None, tree, ext="TGZ")
      for label, cut, stdout, tree in CUTS),
    *(Case(f"cut-gnutar-{label}", builder, stdout, None, tree, ext=ext) for label, builder, ext, stdout, tree in (
        ("in-padding", cut_tool_tar(1300), "TAR", [M_EOF], CUT_WHOLE_A),
        ("in-a-header", cut_tool_tar(1700), "TAR", [M_EOF], CUT_WHOLE_A),
        ("in-data-gzip", compressed(["gzip", "-c"], cut_tool_tar(2049)), "TGZ", [M_EOF, "b.txt"],
         {**CUT_WHOLE_A, "b.txt": b"b"}),
        ("in-a-header-gzip", compressed(["gzip", "-c"], cut_tool_tar(1700)), "TGZ", [M_EOF], CUT_WHOLE_A))),
    *(Case(f"empty-archive-{label}", builder) for label, builder in EMPTY_ARCHIVES.items()),
    *(Case(f"gz-empty-archive-{label}", compressed(["gzip", "-c"], builder), ext="TGZ")
      for label, builder in EMPTY_ARCHIVES.items()),
    Case("plain-zeros-short-of-a-block", raw(bytes(511)), [M_NOT_SUPPORTED], 1),
    Case("gz-zeros-short-of-a-block", raw(gzip_member(bytes(511))), [M_NOT_SUPPORTED], 1, ext="TGZ"),
]


# --- What each type of entry stores ------------------------------------------------
# Hard links, symbolic links, devices, FIFOs and directories store no data,
# whatever their size field says, and nor do directories of the old form
# (a file type whose name ends in '/'); every other type has the data its
# size says, also when its name ends in '/'.
def sized(header: bytes, size: int) -> bytes:
    """The header with its size field set to `size` (checksum fixed)."""
    block = bytearray(header)
    block[124:136] = b"%011o\0" % size
    block[148:156] = b" " * 8
    block[148:156] = b"%06o\0 " % sum(block)
    return bytes(block)


def sizes_left_on_hard_links(build: Builder) -> Builder:
    """A real tool's archive in the shape old tars wrote: every hard link's
    header keeps the size of the file it names, with no data after it."""
    def patched(work):
        data = bytearray(build(work))
        sizes, pos = {}, 0
        while pos + BLOCK <= len(data) and data[pos] != 0:
            block = bytes(data[pos:pos + BLOCK])
            name = block[:100].split(b"\0", 1)[0]
            size = int(block[124:136].split(b"\0", 1)[0].strip() or b"0", 8)
            if block[156:157] == b"1":
                data[pos:pos + BLOCK] = sized(block, sizes[block[157:257].split(b"\0", 1)[0]])
                size = 0
            sizes[name] = size
            pos += BLOCK + size + (-size % BLOCK)
        return bytes(data)
    return patched


# An access-control list as Solaris tar writes it, in an 'A' entry under
# the name of the entry it belongs to, which follows.
SOLARIS_ACL = b"A0000003\0user::rwx,group::r-x,other::r-x\0"
NO_DATA_TYPES = crafted(
    entry("t.txt", b"target\n"),
    sized(tar_header("hard", 0, b"1", linkname=b"t.txt"), 7), entry("after1", b"1"),
    sized(tar_header("sym", 0, b"2", linkname=b"t.txt"), 512), entry("after2", b"2"),
    tar_header("chr", 512, b"3"), entry("after3", b"3"),
    tar_header("blk", 1024, b"4"), entry("after4", b"4"),
    tar_header("dir5", 512, b"5"), entry("after5", b"5"),
    tar_header("fifo", 512, b"6"), entry("after6", b"6"),
    tar_header("olddir0/", 512, b"0"), entry("after0", b"0"),
    tar_header("olddirn/", 512, b"\0"), entry("aftern", b"n"),
    tar_header("olddir7/", 512, b"7"), entry("after7", b"7"))
NO_DATA_TREE: Tree = {"t.txt": b"target\n", "hard": b"target\n", "sym": Symlink("t.txt"), "chr": b"", "blk": b"",
                      "dir5": DIR, "fifo": b"", "olddir0": DIR, "olddirn": DIR, "olddir7": DIR,
                      **{f"after{c}": c.encode() for c in "123456n07"}}

ENTRY_TYPES: List[Case] = [
    Case("types-that-store-no-data", NO_DATA_TYPES, [], None, NO_DATA_TREE,
         targets={target: {"tree": dict(NO_DATA_TREE, sym=b"target\n")} for target in ("win32", "dos")}),
    # A hard link with its file's size left in its header and no data after
    # it, as old tars wrote them: GNU tar extracts such archives whole.
    oracle_case("old-hard-link-keeps-its-size", crafted(entry("f.txt", b"the file\n"),
                                                        sized(tar_header("h.txt", 0, b"1", linkname=b"f.txt"), 9),
                                                        entry("after.txt", b"after\n"))),
    *(oracle_case(f"old-hard-links-keep-their-sizes-{fmt}", sizes_left_on_hard_links(gnutar(fmt, LINKED)))
      for fmt in ("v7", "ustar")),
    # An unknown type is a file holding its data, under its name without a
    # trailing '/', as GNU tar makes it.
    oracle_case("unknown-type-named-like-a-directory",
                crafted(entry("uz/", b"unknown type's data\n", b"Z"), entry("after.txt", b"after\n"))),
    oracle_case("solaris-acl-entries",
                crafted(entry("sd/", SOLARIS_ACL, b"A"), dir_entry("sd/"), entry("sd/f.txt", SOLARIS_ACL, b"A"),
                        entry("sd/f.txt", b"file\n"), entry("after.txt", b"after\n"))),
    oracle_case("solaris-acl-entries-gzip",
                compressed(["gzip", "-c"], crafted(entry("sd/", SOLARIS_ACL, b"A"), dir_entry("sd/"),
                                                   entry("sd/f.txt", SOLARIS_ACL, b"A"), entry("sd/f.txt", b"file\n"))),
                "TGZ"),
]


# --- Several windows through the hand-over --------------------------------------
# Where threads run, the decoder hands windows of 64 KiB to the extractor
# on another thread; these archives decode to several of them, with small
# entries, an entry whose data crosses window ends, and faults in the
# middle of a later window. Everything decoded before a fault is extracted,
# exactly as far as it goes, and the messages keep their order.
HANDOVER_ENTRIES = [("ho/a.txt", text(1000, 41)),
                    *((f"ho/s{i:02d}.txt", text(300 + 50 * i, 42 + i)) for i in range(30)),
                    ("ho/big.txt", text(600000, 80)), ("ho/c.txt", b"c\n")]
HANDOVER_TAR = tar_bytes(*(entry(name, data) for name, data in HANDOVER_ENTRIES))
HANDOVER_TREE: Tree = dict(HANDOVER_ENTRIES)


def handover_tree_of(decoded: int) -> Tree:
    """What the first `decoded` bytes of HANDOVER_TAR extract: the entries
    whose header is there, each with the part of its data that is."""
    tree: Tree = {}
    pos = 0
    for name, data in HANDOVER_ENTRIES:
        if pos + 512 > decoded:
            break
        tree[name] = data[:max(0, decoded - pos - 512)]
        pos += 512 + -(-len(data) // 512) * 512
    return tree


def handover_cut() -> bytes:
    """The member cut where about 330000 bytes decode, inside a window
    several windows on."""
    member = gzip_member(HANDOVER_TAR)
    low, high = 10, len(member)
    while low < high:
        middle = (low + high) // 2
        if len(zlib.decompressobj(-15).decompress(member[10:middle])) < 330000:
            low = middle + 1
        else:
            high = middle
    return member[:low]


def handover_bad_after(decoded: int) -> bytes:
    """The first `decoded` bytes as dynamic blocks, then a block of the
    reserved type; the trailer holds their CRC-32, so only the bad data is
    reported."""
    z = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = z.compress(HANDOVER_TAR[:decoded]) + z.flush(zlib.Z_SYNC_FLUSH) + bytes([0b111])
    return gzip_member(body=body, crc=zlib.crc32(HANDOVER_TAR[:decoded]))


HANDOVER_CUT = handover_cut()
HANDOVER_CUT_DECODED = len(zlib.decompressobj(-15).decompress(HANDOVER_CUT[10:]))

HANDOVER: List[Case] = [
    Case("handover-windows", raw(gzip_member(HANDOVER_TAR)), [], None, HANDOVER_TREE, ext="TGZ"),
    Case("handover-members-inside-windows",
         raw(gzip_member(HANDOVER_TAR[:150001]) + gzip_member(HANDOVER_TAR[150001:400003]) +
             gzip_member(HANDOVER_TAR[400003:])), [], None, HANDOVER_TREE, ext="TGZ"),
    Case("handover-cut-inside-a-window", raw(HANDOVER_CUT), [M_EOF, "ho/big.txt"], 2,
         handover_tree_of(HANDOVER_CUT_DECODED), ext="TGZ"),
    Case("handover-bad-data-inside-a-window", raw(handover_bad_after(330001)), [M_BAD_DATA], 2,
         handover_tree_of(330001), ext="TGZ"),
    Case("handover-crc-error", raw(gzip_member(HANDOVER_TAR, crc=zlib.crc32(HANDOVER_TAR) ^ 1)), [M_CRC], 2,
         HANDOVER_TREE, ext="TGZ"),
    Case("handover-not-a-tar", raw(gzip_member(text(400000, 81))), [M_NOT_SUPPORTED], 1, ext="TGZ"),
    # Writes past 200000 bytes of a file fail, inside big.txt's second
    # window: the run ends there, and the bad data after it is never
    # reported.
    Case("handover-write-fails", raw(gzip_member(HANDOVER_TAR)), [M_WRITE, "ho/big.txt"], 2,
         dict(handover_tree_of(HANDOVER_TAR.index(HANDOVER_TREE["ho/big.txt"]) + 200000)), ext="TGZ",
         only=["host"], file_size_limit=200000),
    Case("handover-write-fails-before-bad-data", raw(handover_bad_after(500001)), [M_WRITE, "ho/big.txt"], 2,
         dict(handover_tree_of(HANDOVER_TAR.index(HANDOVER_TREE["ho/big.txt"]) + 200000)), ext="TGZ",
         only=["host"], file_size_limit=200000),
]


# --- xz, zstd and bzip2, read through their libraries ----------------------------
# Recognised by their content (the archives are named .TAR here), every
# stream or frame decoded in turn, the tree GNU tar leaves from the same
# bytes. The DOS program reads none of them: each is not a supported
# archive type there.
REFUSED_ON_DOS = {"dos": {"stdout": [M_NOT_SUPPORTED], "status": 1, "tree": {}}}
HANDOVER_RAW = raw(HANDOVER_TAR)


def library_case(name: str, builder: Builder, expected=None, **extra) -> Case:
    return Case(name, builder, [], None, expected if expected is not None else gnu_tar_tree(), targets=REFUSED_ON_DOS,
                **extra)


def stream(argv: List[str], data: bytes) -> bytes:
    """`data` compressed by a tool reading standard input."""
    return piped(argv, raw(data))(None)


def cut_message_decoded(tool: str) -> Callable[[bytes], List[str]]:
    """What a cut stream prints: the message, then the entry whose data
    the cut falls inside, as far as `tool -dc` decodes the stream."""
    def lines(archive: bytes) -> List[str]:
        name = entry_cut_short(decoded_by(tool, archive))
        return [M_EOF] + ([name] if name else [])
    return lines


def compressed_cut(argv: List[str], fraction: float) -> Builder:
    def build(work):
        data = compressed(argv, MEMBERS_TAR)(work)
        return data[:int(len(data) * fraction)]
    return build


def compressed_damaged(argv: List[str], fraction: float) -> Builder:
    def build(work):
        data = bytearray(compressed(argv, MEMBERS_TAR)(work))
        data[int(len(data) * fraction)] ^= 0x5A
        return bytes(data)
    return build


def xz_check_flipped(work) -> bytes:
    """The sample .tar.xz with a byte of its block's CRC64 changed: the
    check sits just before the index, which the footer measures."""
    data = bytearray(compressed(["xz", "-6", "-c"], MEMBERS_TAR)(work))
    index_size = (int.from_bytes(data[-8:-4], "little") + 1) * 4
    data[len(data) - 12 - index_size - 1] ^= 1
    return bytes(data)


def zstd_with_fhd(bits: int) -> Builder:
    """A zstd frame of the small tar whose frame header descriptor has
    `bits` set besides its own."""
    def build(work):
        data = bytearray(stream(["zstd", "-q", "-c"], SMALL_TAR))
        data[4] |= bits
        return bytes(data)
    return build


# Two blocks of `xz -T2`: the first holds a.bin and b.txt's header, the
# second the rest, and asks for a 96 MiB dictionary. It is refused where it
# begins, on threads or not, and b.txt is left short.
TWO_BLOCK_TAR = tar_bytes(entry("a.bin", noise(64512, 61)), entry("b.txt", text(3000, 9)))


def xz_later_block_over_the_limit(work) -> bytes:
    return xz_block_dictionary_patched(compressed(["xz", "-T2", "--block-size=65536", "-c"],
                                                  raw(TWO_BLOCK_TAR))(work), 1, 29)


XZ_SMALL = lzma.compress(SMALL_TAR)
XZ_SMALL_0 = lzma.compress(SMALL_TAR, preset=0)
SECOND_TAR = tar_bytes(entry("second.txt", b"2\n"))
CRAFTED_CASES = {
    # Headers liblzma and libzstd cannot take: refused before anything is made.
    "xz-unknown-filter": (xz_block_header_patched(XZ_SMALL, 2, 0x30), [M_UNSUPPORTED], -1, {}),
    "xz-reserved-check": (xz_flags_patched(XZ_SMALL, 0x02), [M_UNSUPPORTED], -1, {}),
    "xz-reserved-flag": (xz_flags_patched(XZ_SMALL, 0x14), [M_UNSUPPORTED], -1, {}),
    # The block header's dictionary byte: 28 is 64 MiB, 29 is 96 MiB.
    "xz-dictionary-at-the-limit": (xz_block_header_patched(XZ_SMALL_0, 4, 28), [], None, SMALL_TREE),
    "xz-dictionary-over-the-limit": (xz_block_header_patched(XZ_SMALL_0, 4, 29), [M_WINDOW], -1, {}),
    "zstd-window-at-the-limit": (zstd_empty_frame(27) + zstd_empty_frame(10), [], None, {}),
    "zstd-window-over-the-limit": (zstd_empty_frame(28), [M_WINDOW], -1, {}),
    # After the tar archive's end every stream is still decoded and checked.
    "xz-second-stream-damaged-after-the-end":
        (XZ_SMALL + lzma.compress(SECOND_TAR)[:-30] + bytes(30), [M_BAD_DATA], 2, SMALL_TREE),
    "xz-second-stream-refused": (lzma.compress(SMALL_TAR[:1024]) + xz_flags_patched(lzma.compress(SMALL_TAR[1024:]), 3),
                                 [M_UNSUPPORTED], -1, {"g.txt": SMALL_TREE["g.txt"]}),
    "xz-second-stream-refused-inside-an-entry":
        (lzma.compress(SMALL_TAR[:2000]) + xz_flags_patched(lzma.compress(SMALL_TAR[2000:]), 3),
         [M_UNSUPPORTED, "h.txt"], -1, {"g.txt": SMALL_TREE["g.txt"], "h.txt": SMALL_TREE["h.txt"][:464]}),
    # A file that ends a few bytes into the next stream's magic was cut.
    "xz-cut-in-the-next-magic": (lzma.compress(SMALL_TAR[:1024]) + lzma.compress(SMALL_TAR[1024:])[:4],
                                 [M_EOF], 2, {"g.txt": SMALL_TREE["g.txt"]}),
    "bzip2-cut-in-the-next-magic": (bz2.compress(SMALL_TAR[:1024]) + bz2.compress(SMALL_TAR[1024:])[:7],
                                    [M_EOF], 2, {"g.txt": SMALL_TREE["g.txt"]}),
    "xz-streams-padded": (lzma.compress(SMALL_TAR[:1000]) + bytes(8) + lzma.compress(SMALL_TAR[1000:]) + bytes(4),
                          [], None, SMALL_TREE),
    "bzip2-streams-then-junk": (bz2.compress(SMALL_TAR[:3000]) + bz2.compress(SMALL_TAR[3000:]) + b"BZh9 no block",
                                [], None, SMALL_TREE),
    "xz-not-a-tar": (lzma.compress(text(5000, 14)), [M_NOT_SUPPORTED], 1, {}),
    "bzip2-not-a-tar": (bz2.compress(text(5000, 14)), [M_NOT_SUPPORTED], 1, {}),
    "xz-empty": (lzma.compress(b""), [], None, {}),
}

LIBRARY_FORMATS: List[Case] = [
    *(library_case(f"xz{level}", compressed(["xz", level, "-c"], MEMBERS_TAR)) for level in ("-0", "-6", "-9e")),
    *(library_case(f"xz-check-{check}", compressed(["xz", "-1", f"--check={check}", "-c"], MEMBERS_TAR))
      for check in ("none", "crc32", "sha256")),
    # Blocks with their sizes in their headers: decoded on several threads.
    library_case("xz-threads-multi-block", compressed(["xz", "-T4", "--block-size=131072", "-c"], HANDOVER_RAW)),
    *(library_case(f"zstd-{label}", compressed(["zstd", "-q", *options, "-c"], MEMBERS_TAR))
      for label, options in (("3", ["-3"]), ("19", ["-19"]), ("long-27", ["--long=27"]),
                             ("no-checksum", ["--no-check"]))),
    # From a pipe zstd knows no size: the frame names its window instead.
    library_case("zstd-from-a-pipe", piped(["zstd", "-q", "-c"], HANDOVER_RAW)),
    # Frames one after another, skippable ones first and between (as pzstd
    # writes them), and after the last.
    library_case("zstd-frames-and-skippable-frames", lambda w: (
        zstd_skippable(b"pzstd") + stream(["zstd", "-q", "-c"], HANDOVER_TAR[:200001]) + zstd_skippable(b"", 0x184D2A5F)
        + stream(["zstd", "-q", "-c"], HANDOVER_TAR[200001:]) + zstd_skippable(bytes(70000))),
        HANDOVER_TREE),   # GNU tar does not take a skippable frame first for zstd
    library_case("bzip2-9", compressed(["bzip2", "-9", "-c"], MEMBERS_TAR)),
    library_case("bzip2-1-blocks", compressed(["bzip2", "-1", "-c"], HANDOVER_RAW)),
    library_case("pbzip2-streams", compressed(["pbzip2", "-1", "-b1", "-c"], HANDOVER_RAW)),
    library_case("lbzip2", compressed(["lbzip2", "-1", "-c"], HANDOVER_RAW)),
    library_case("tarfile-w-xz", python_tar_compressed("w:xz", SAMPLE_LARGE)),
    library_case("tarfile-w-bz2", python_tar_compressed("w:bz2", SAMPLE_LARGE)),
    # Bytes after the last stream that do not start another are left unread.
    *(library_case(f"{tool}-then-junk", then(compressed([tool, "-c"], MEMBERS_TAR), b"junk after the stream\n"),
                   SAMPLE_LARGE) for tool in ("xz", "zstd", "bzip2")),
    Case("xz-later-block-over-the-limit", xz_later_block_over_the_limit, [M_WINDOW, "b.txt"], -1,
         {"a.bin": noise(64512, 61), "b.txt": b""}, targets=REFUSED_ON_DOS),
    Case("zstd-cut-in-the-next-magic", lambda w: (stream(["zstd", "-q", "-c"], SMALL_TAR[:1024])
                                                  + stream(["zstd", "-q", "-c"], SMALL_TAR[1024:])[:3]),
         [M_EOF], 2, {"g.txt": SMALL_TREE["g.txt"]}, targets=REFUSED_ON_DOS),
    library_case("zstd-then-zeros", then(compressed(["zstd", "-q", "-c"], MEMBERS_TAR), bytes(1000)), SAMPLE_LARGE),
    *(Case(name, raw(data), stdout, status, tree, targets=REFUSED_ON_DOS)
      for name, (data, stdout, status, tree) in CRAFTED_CASES.items()),
    # A cut download and a damaged one: every entry that `TOOL -dc | tar
    # xf -` gets whole comes out whole.
    *(Case(f"{argv[0]}-cut-at-{int(f * 100)}-percent", compressed_cut(argv, f), cut_message_decoded(argv[0]), 2,
           whole_after_gunzip(SAMPLE_LARGE, argv[0]), whole_entries=True, targets=REFUSED_ON_DOS)
      for argv in (["xz", "-c"], ["zstd", "-q", "-c"], ["bzip2", "-c"]) for f in (0.5, 0.97)),
    *(Case(f"{argv[0]}-damaged-at-{int(f * 100)}-percent", compressed_damaged(argv, f), DAMAGE_MESSAGES, 2,
           whole_after_gunzip(SAMPLE_LARGE, argv[0]), whole_entries=True, targets=REFUSED_ON_DOS)
      for argv in (["xz", "-c"], ["zstd", "-q", "-c"], ["bzip2", "-c"]) for f in (0.3, 0.8)),
    # Each format's own check: zstd's content checksum has its message;
    # liblzma and libbz2 call a check that differs damaged data. All the
    # data came before the check, and all of it is there.
    Case("zstd-checksum-differs", lambda w: (lambda d: d[:-1] + bytes([d[-1] ^ 1]))(
        compressed(["zstd", "-q", "-c"], MEMBERS_TAR)(w)), [M_CHECK], 2, SAMPLE_LARGE, targets=REFUSED_ON_DOS),
    Case("xz-check-differs", xz_check_flipped, [M_BAD_DATA], 2, SAMPLE_LARGE, targets=REFUSED_ON_DOS),
    # The first block's CRC follows its magic, byte-aligned.
    Case("bzip2-block-crc-differs", lambda w: (lambda d: d[:10] + bytes([d[10] ^ 1]) + d[11:])(
        compressed(["bzip2", "-c"], MEMBERS_TAR)(w)), [M_BAD_DATA], 2, SAMPLE_LARGE, targets=REFUSED_ON_DOS),
    Case("zstd-reserved-bit", zstd_with_fhd(0x08), [M_UNSUPPORTED], -1, targets=REFUSED_ON_DOS),
    # A plain tar whose first name begins with bzip2's "BZh9" is a tar.
    Case("plain-tar-named-like-bzip2", crafted(entry("BZh9-not-bzip2.txt", b"tar\n")), [], None,
         {"BZh9-not-bzip2.txt": b"tar\n"}, targets={"dos": {"tree": {dos_name("BZh9-not-bzip2.txt"): b"tar\n"}}}),
]


# --- Links ------------------------------------------------------------------------
# The host makes symbolic and hard links as GNU tar does. Windows and DOS
# make a symbolic link a copy of what it leads to, at the end of the
# archive: GNU tar's tree with every link followed (`cp -rL`) is what they
# leave, and each link that leads nowhere is reported. A link that would
# lead outside is refused everywhere.
SYMLINKED: Tree = {
    "ln/file.txt": b"the file\n",
    "ln/sym": Symlink("file.txt"),
    "ln/chain": Symlink("sym"),
    "ln/sub/inner.txt": b"inner\n",
    "ln/dirlink": Symlink("sub"),
    "ln/sub/up": Symlink("../file.txt"),
    "ln/sub/deeper/upup": Symlink("../../sub/inner.txt"),
    "ln/dangling": Symlink("not-there-yet"),
    "ln/libfoo.so.1.2.3": noise(3000, 61),
    "ln/libfoo.so.1": Symlink("libfoo.so.1.2.3"),
    "ln/libfoo.so": Symlink("libfoo.so.1"),
    "ln/hard": Hardlink("ln/file.txt"),
    "ln/sub/hard2": Hardlink("ln/file.txt"),
}

# Each shape of link a real tree holds, none leading nowhere, in names DOS
# can hold: links before their targets (in the order the tools store
# names, "README" before "README.md", "doc" before "docs/"), to a
# directory, chains, links inside the linked directory (to a file there,
# to a link there, to files in parent directories), a link through a
# linked directory, a link to a directory elsewhere.
LINK_SHAPES: Tree = {
    "lk/README": Symlink("README.md"),
    "lk/README.md": b"read me\n",
    "lk/doc": Symlink("docs"),
    "lk/docs/guide.txt": text(2000, 62),
    "lk/docs/index.txt": Symlink("guide.txt"),
    "lk/docs/readme": Symlink("../README.md"),
    "lk/docs/sub/deep.txt": b"deep\n",
    "lk/docs/sub/top": Symlink("../../README.md"),
    "lk/docs/sub/sib": Symlink("../index.txt"),
    "lk/a1": Symlink("a2"),
    "lk/a2": Symlink("a3"),
    "lk/a3": Symlink("docs/guide.txt"),
    "lk/via": Symlink("doc/sub/deep.txt"),
    "lk/bin/tool": Symlink("../docs/sub"),
    "lk/zz/last.txt": b"last\n",
}

# Links that lead nowhere: dangling, a loop of two, a link to itself, a
# directory link to its own parent (its copy would hold itself; `cp -rL`
# calls it cyclic), and a good link to the directory holding that one.
LINKS_NOWHERE: Tree = {
    "nw/dangling": Symlink("not-there"),
    "nw/file.txt": b"f\n",
    "nw/loop1": Symlink("loop2"),
    "nw/loop2": Symlink("loop1"),
    "nw/self": Symlink("self"),
    "nw/sub/up": Symlink(".."),
    "nw/sub/x.txt": b"x\n",
    "nw/twice/back": Symlink("../sub"),
}
# In archive order, but for the loop: loop1 waits for loop2, which finds
# it waiting and is reported first.
NOWHERE_REPORTED = ["nw/dangling", "nw/loop2", "nw/loop1", "nw/self", "nw/sub/up"]


def symlink_entry(name: str, target: str) -> bytes:
    return tar_header(name, 0, b"2", linkname=target.encode())


def links_case(name: str, builder: Builder, ext: str = "TAR", reported=(), only=None) -> Case:
    """A real tool's archive of a tree with links: the host leaves GNU
    tar's tree; Windows and DOS (under 8.3 names) leave it with every link
    followed, and report each link in `reported` as leading nowhere."""
    every_link_followed = gnu_tar_tree_followed()
    return Case(name, builder, [], None, gnu_tar_tree(), ext=ext, only=only, targets={
        "win32": {"tree": every_link_followed,
                  "stdout": [line for link in reported for line in (M_TO_NOTHING, link)]},
        "dos": {"tree": dos_tree(every_link_followed),
                "stdout": [line for link in reported for line in (M_TO_NOTHING, dos_name(link))]}})


def sorted_gnutar(fmt: str, tree: Tree) -> Builder:
    """GNU tar with names in order, as git archive stores them, so that
    what is reported comes out in one order."""
    return tool_tar(["tar", f"--format={fmt}", "--sort=name", "-c"], tree)


def full_link_table(target: str, capacity: int, name_length: int, stem: str, count: int) -> Case:
    """`count` links before their targets, on the target whose table holds
    `capacity` bytes: each link takes 20 bytes, its name of `name_length`
    bytes and its target, two bytes longer, each with a zero byte, a
    multiple of 4 in all. The table holds the first `fits`, the others are
    refused, and those held are copies at the end."""
    record = 20 + (name_length + 1) + (name_length + 3)
    fits = capacity // record
    assert record % 4 == 0 and fits < count
    names = [f"ov/{stem}{i:04d}".ljust(name_length, "x") for i in range(count)]
    targets = ["ov/t/" + name[3:] for name in names]
    links = [symlink_entry(name, "t/" + name[3:]) for name in names]
    files = [entry(path, b"%d\n" % i) for i, path in enumerate(targets)]
    tree = {path: b"%d\n" % i for i, path in enumerate(targets)}
    tree.update({name: b"%d\n" % i for i, name in enumerate(names[:fits])})
    return Case(f"link-table-full-{target}", crafted(*links, *files),
                [line for name in names[fits:] for line in (M_TOO_MANY_LINKS, name)], 2, tree, only=[target])


LINK_CASES: List[Case] = [
    *(oracle_case(f"symlinks-{label}", builder, only=["host"]) for label, builder in (
        ("gnutar-gnu", gnutar("gnu", SYMLINKED)), ("gnutar-posix", gnutar("posix", SYMLINKED)),
        ("bsdtar", tool_tar(["bsdtar", "-c"], SYMLINKED)), ("tarfile", python_tar(tarfile.PAX_FORMAT, SYMLINKED)))),
    # The same on Windows (its libfoo.so names meet in 8.3 form on DOS).
    *(links_case(f"symlinks-followed-{label}", builder, reported=["ln/dangling"], only=["win32"])
      for label, builder in (("gnutar-gnu", gnutar("gnu", SYMLINKED)),
                             ("bsdtar", tool_tar(["bsdtar", "-c"], SYMLINKED)),
                             ("tarfile", python_tar(tarfile.PAX_FORMAT, SYMLINKED)))),
    *(links_case(f"link-shapes-{label}", builder, ext) for label, builder, ext in (
        ("gnutar-gnu", sorted_gnutar("gnu", LINK_SHAPES), "TAR"),
        ("gnutar-posix", sorted_gnutar("posix", LINK_SHAPES), "TAR"),
        ("bsdtar", tool_tar(["bsdtar", "-c"], LINK_SHAPES), "TAR"),
        ("git-archive", git_archive(LINK_SHAPES), "TAR"),
        ("git-archive-gzip", git_archive(LINK_SHAPES, "--format=tar.gz"), "TGZ"))),
    # Extracted again over what the first extraction left: the copies of
    # files are replaced, those of directories merged into.
    *(Case("link-shapes-extracted-again", git_archive(LINK_SHAPES), [], None, tree, premade=tree, only=[target])
      for target, tree in (("win32", followed(LINK_SHAPES)),
                           ("dos", {dos_name(path): data for path, data in followed(LINK_SHAPES).items()}))),
    *(links_case(f"links-to-nothing-{label}", builder, ext, NOWHERE_REPORTED) for label, builder, ext in (
        ("gnutar-gnu", sorted_gnutar("gnu", LINKS_NOWHERE), "TAR"),
        ("gnutar-posix-gzip", compressed(["gzip", "-c"], sorted_gnutar("posix", LINKS_NOWHERE)), "TGZ"),
        ("git-archive", git_archive(LINKS_NOWHERE), "TAR"))),
    # Crafted: a link before its target, a hard link of it, a link to a
    # directory, a link replaced by a later entry of its name, targets
    # that DOS and Windows refuse (a device), that resolve through "..".
    # A hard link of a link that waits for the end is a copy of where the
    # link led, whatever later entries make of the link's name.
    Case("hard-link-of-a-link-then-replaced",
         crafted(entry("f1", b"one\n"), symlink_entry("s", "f1"), tar_header("h", 0, b"1", linkname=b"s"),
                 entry("s", b"now file\n")),
         [], None, {"f1": b"one\n", "h": Symlink("f1"), "s": b"now file\n"},
         targets={target: {"tree": {"f1": b"one\n", "h": b"one\n", "s": b"now file\n"}}
                  for target in ("win32", "dos")}),
    Case("symlinks-as-copies",
         crafted(entry("t.txt", b"target\n"), symlink_entry("s1", "t.txt"), symlink_entry("d/s2", "../t.txt"),
                 symlink_entry("s3", "later.txt"), tar_header("h3", 0, b"1", linkname=b"s3"),
                 entry("later.txt", b"later\n"), dir_entry("sub/"), symlink_entry("s4", "sub"),
                 symlink_entry("s5", "./d/../t.txt"), symlink_entry("s6", "t.txt"), entry("s6", b"replaced\n"),
                 symlink_entry("dev", "sub/con")),
         skipped("s5", M_LEADS_OUT), None,
         {"t.txt": b"target\n", "s1": Symlink("t.txt"), "d/s2": Symlink("../t.txt"),
          "s3": Symlink("later.txt"), "h3": Symlink("later.txt"), "later.txt": b"later\n", "sub": DIR,
          "s4": Symlink("sub"), "s6": b"replaced\n", "dev": Symlink("sub/con")},
         targets={target: {"stdout": [*skipped("s5", M_LEADS_OUT), M_TO_NOTHING, "dev"],
                           "tree": {"t.txt": b"target\n", "s1": b"target\n", "d/s2": b"target\n", "s3": b"later\n",
                                    "h3": b"later\n", "later.txt": b"later\n", "sub": DIR, "s4": DIR,
                                    "s6": b"replaced\n"}}
                  for target in ("win32", "dos")}),
    # Where names ignore case and trailing dots (Windows, DOS), so do a
    # link's target and what lies below a waiting link.
    Case("symlinks-in-windows-spelling",
         crafted(symlink_entry("up", "TARGET.txt."), entry("target.txt", b"t\n"), symlink_entry("DOC", "docs"),
                 entry("doc/x.txt", b"x\n"), dir_entry("docs/")),
         [], None, {"up": Symlink("TARGET.txt."), "target.txt": b"t\n", "DOC": Symlink("docs"),
                    "doc/x.txt": b"x\n", "docs": DIR},
         targets={target: {"stdout": [M_UNDER_LINK, "doc/x.txt"],
                           "tree": {"up": b"t\n", "target.txt": b"t\n", "DOC": DIR, "docs": DIR}}
                  for target in ("win32", "dos")}),
    # Targets that lead outside, whatever the target: absolute, climbing
    # out from the top or from below, climbing out and back, empty.
    Case("symlinks-leading-outside",
         crafted(symlink_entry("abs", "/etc/passwd"), symlink_entry("up", "../outside"),
                 symlink_entry("a/b", "../../x"), symlink_entry("c", "a/../../x"), symlink_entry("empty", ""),
                 symlink_entry("deep", "../" * 20 + "etc/passwd"), symlink_entry("a/fine", "../c.txt"),
                 entry("c.txt", b"c\n")),
         [*skipped("abs", M_LEADS_OUT), *skipped("up", M_LEADS_OUT), *skipped("a/b", M_LEADS_OUT),
          *skipped("c", M_LEADS_OUT), *skipped("empty", M_LEADS_OUT), *skipped("deep", M_LEADS_OUT)], 2,
         {"a/fine": Symlink("../c.txt"), "c.txt": b"c\n"},
         targets={target: {"tree": {"a/fine": b"c\n", "c.txt": b"c\n"}} for target in ("win32", "dos")}),
    # Nothing is written through a link the archive made (the host refuses
    # an entry whose parent is a link; where links wait to become copies,
    # an entry below one is refused). A link named like a directory there
    # is refused where links are made, and its copy merges into the
    # directory where they are copies (a copy an earlier extraction made).
    Case("entries-through-a-link-made-by-the-archive",
         crafted(dir_entry("real/"), symlink_entry("via", "real"), entry("via/x.txt", b"x\n"),
                 entry("real/r.txt", b"r\n"), symlink_entry("adir", "real"), entry("after.txt", b"a\n")),
         [*skipped("via/x.txt", M_UNDER_LINK), *skipped("adir")], 2,
         {"real/r.txt": b"r\n", "via": Symlink("real"), "adir": DIR, "after.txt": b"a\n"},
         premade={"adir": DIR},
         targets={target: {"stdout": [M_UNDER_LINK, "via/x.txt"],
                           "tree": {"real/r.txt": b"r\n", "via/r.txt": b"r\n", "adir/r.txt": b"r\n",
                                    "after.txt": b"a\n"}}
                  for target in ("win32", "dos")}),
    # The table of links waiting for the end fills up: on Windows 64 KiB,
    # on DOS 3 KiB (its names in 8.3 form already).
    full_link_table("win32", 65536, 64, "link-", 460),
    full_link_table("dos", 3072, 8, "l", 90),
]


# Links that later entries could undo or move, and links through what the
# destination holds: a symbolic link is made only when its own text keeps
# it inside (".." only at the start, no more of them than it is deep), and
# when, followed through the destination as it is, it does not lead out.
def pax_path_entry(path: str, data: bytes) -> bytes:
    return entry("./PaxHeaders/p", pax_record_bytes("path", path), b"x") + entry("placeholder", data)


# A file whose name is past the limit, cut by the program just after a
# '/', holding a tar of its own: refused whole, by its header's type, and
# its data passed over, so nothing of the tar inside is made and its end
# blocks end nothing. One name is past the host's and Windows' limit, the
# other only past DOS's.
SMUGGLED = entry("smuggled.txt", b"from inside\n") + END
OVER_LIMIT = "d" * 4095 + "/smuggler.tar"
OVER_DOS_LIMIT = "e" * 255 + "/smuggler.tar"

HOSTILE_LINK_CASES: List[Case] = [
    Case("links-that-turn-back",
         crafted(dir_entry("sub/"), symlink_entry("sub/s", ".."), symlink_entry("t", "sub/s/.."),
                 symlink_entry("u", "sub/s/../SECRET"), tar_header("hu", 0, b"1", linkname=b"u"),
                 symlink_entry("w", "sub/../ok.txt"), symlink_entry("v", "sub/s/ok.txt"), entry("ok.txt", b"ok\n")),
         [*skipped("t", M_LEADS_OUT), *skipped("u", M_LEADS_OUT), *skipped("hu", M_TO_NOTHING),
          *skipped("w", M_LEADS_OUT)], 2,
         {"sub": DIR, "sub/s": Symlink(".."), "v": Symlink("sub/s/ok.txt"), "ok.txt": b"ok\n"}, only=["host"]),
    # A hard link of a symbolic link is the same text at another place:
    # "../a" one level down leads to the top, at the top above it.
    Case("hard-links-of-symbolic-links",
         crafted(symlink_entry("d/x", "../a"), tar_header("up", 0, b"1", linkname=b"d/x"),
                 tar_header("d/y", 0, b"1", linkname=b"d/x"), tar_header("up2", 0, b"1", linkname=b"e/x"),
                 entry("a", b"a\n")),
         [*skipped("up", M_LEADS_OUT), *skipped("up2", M_LEADS_OUT)], 2,
         {"d/x": Symlink("../a"), "d/y": Symlink("../a"), "e/x": Symlink("../a"), "a": b"a\n"},
         premade={"e/x": Symlink("../a")}, only=["host"]),
    # "m" leads nowhere until "nosuch/" is made, and then out: a link
    # through it is refused when it is made, not left to lead out later.
    Case("links-through-links-already-there",
         crafted(symlink_entry("q", "p/SECRET"), symlink_entry("r", "p"), symlink_entry("s", "in/f.txt"),
                 symlink_entry("t", "m/SECRET"), dir_entry("nosuch/"), entry("after.txt", b"a\n")),
         [*skipped("q", M_LEADS_OUT), *skipped("r", M_LEADS_OUT), *skipped("t", M_LEADS_OUT)], 2,
         {"p": Symlink(".."), "in": Symlink("real"), "real/f.txt": b"f\n", "s": Symlink("in/f.txt"),
          "m": Symlink("nosuch/../.."), "nosuch": DIR, "after.txt": b"a\n"},
         premade={"p": Symlink(".."), "in": Symlink("real"), "real/f.txt": b"f\n", "m": Symlink("nosuch/../..")},
         only=["host"]),
    # "s" passes while "a" is missing, "a" passes on its own: together they
    # lead through "realdir/pl", planted, out. Checked again at the end.
    Case("links-turned-by-later-links",
         crafted(symlink_entry("s", "a/pl"), symlink_entry("a", "realdir"), entry("after.txt", b"a\n")),
         skipped("s", M_LEADS_OUT), 2,
         {"realdir/pl": Symlink("../.."), "a": Symlink("realdir"), "after.txt": b"a\n"},
         premade={"realdir/pl": Symlink("../..")}, only=["host"]),
    # A backslash is part of a name here: "a\\l" is at the top, and "a/b"
    # is no other spelling of "a\\b".
    Case("backslash-in-link-names",
         crafted(symlink_entry("a\\l", "../SECRET"), entry("a\\b", b"bs\n"), tar_header("a/b", 0, b"1", linkname=b"a\\b")),
         skipped("a\\\\l", M_LEADS_OUT), 2, {"a\\b": b"bs\n", "a/b": b"bs\n"}, only=["host"]),
    # Nothing is made under a link that was there, wherever it leads; names
    # that extend one another ("a/x", "a/xy", "a/x y", "a/x.d") in both
    # orders tell the directories apart.
    Case("names-under-links-already-there",
         crafted(entry("a/xy", b"xy\n"), entry("a/x/f2", b"f\n"), dir_entry("a/x/newdir/"),
                 tar_header("a/x/hl", 0, b"1", linkname=b"a/xy"), entry("a/x/deeper/f3", b"f\n"),
                 entry("a/x y/f", b"sp\n"), entry("a/x.d/f", b"d\n"), entry("a/x/g", b"g\n"), entry("p/x", b"px\n"),
                 dir_entry("p/newdir/"), entry("p/big.bin", noise(100000, 7))),
         [*skipped("a/x/f2", M_UNDER_LINK), *skipped("a/x/newdir", M_UNDER_LINK), *skipped("a/x/hl", M_UNDER_LINK),
          *skipped("a/x/deeper/f3", M_UNDER_LINK), *skipped("a/x/g", M_UNDER_LINK), *skipped("p/x", M_UNDER_LINK),
          *skipped("p/newdir", M_UNDER_LINK), *skipped("p/big.bin", M_UNDER_LINK)], 2,
         {"a/xy": b"xy\n", "a/x": Symlink("../inside"), "inside": DIR, "a/x y/f": b"sp\n", "a/x.d/f": b"d\n",
          "p": Symlink("sub"), "sub": DIR},
         premade={"a/x": Symlink("../inside"), "inside": DIR, "p": Symlink("sub"), "sub": DIR},
         only=["host", "win32"]),
    Case("name-over-the-limit-cut-after-a-slash",
         crafted(pax_path_entry(OVER_LIMIT, SMUGGLED), pax_path_entry(OVER_DOS_LIMIT, SMUGGLED),
                 entry("after.txt", b"after\n")),
         skipped(OVER_LIMIT[:4096], M_TOO_LONG), 2, {OVER_DOS_LIMIT: SMUGGLED, "after.txt": b"after\n"},
         targets={"dos": {"stdout": [*skipped(OVER_LIMIT[:256], M_TOO_LONG), *skipped(OVER_DOS_LIMIT[:256], M_TOO_LONG)],
                          "tree": {"after.txt": b"after\n"}}}),
]


# --- Headers as every writer of the last forty years wrote them --------------
# Crafted in each old style, plain and gzip-compressed; GNU tar's tree from
# the same bytes is the expectation.
OLD_DATA = {name: text(size, 50 + i) for i, (name, size) in enumerate(
    (("old/a.txt", 6166), ("old/b.txt", 0), ("old/sub/c.txt", 1000), ("new.txt", 700)))}


def v7_entry(name: str, typeflag: bytes = b"0", **header) -> bytes:
    """An entry whose numbers (mode, owner, size, time, checksum) are padded
    with spaces, under version 7's empty magic."""
    data = b"" if typeflag == b"5" else OLD_DATA[name]
    return entry(name, data, typeflag, spaces=True, magic=bytes(8), **header)


def twelve_digits(name: str) -> bytes:
    """Size and time written with all twelve digits, no terminator."""
    data = OLD_DATA[name]
    return tar_header(name, len(data), fields={124: b"%012o" % len(data), 136: b"%012o" % 1700000000}) + pad(data)


def stale_record(*entries: bytes) -> bytes:
    """Entries, their end blocks, and the rest of a 10 KiB record filled with
    what an earlier record left in the writer's buffer: stale headers and
    data, which follow the end and must not be extracted again."""
    head = b"".join(entries) + END
    stale = entry("old/a.txt", b"stale, shorter\n") + entry("stale-only.txt", b"never extracted\n")
    record = 10240 * -(-(len(head) + len(stale)) // 10240)
    return head + stale + bytes(record - len(head) - len(stale))


OLD_STYLE_ARCHIVES = {
    "v7-spaces-everywhere": crafted(v7_entry("old/", b"5"), v7_entry("old/a.txt"), v7_entry("old/b.txt"),
                                    v7_entry("old/sub/c.txt"), v7_entry("new.txt", mode=0o755)),
    # A zero byte before the digits (a writer whose field before ran over).
    "leading-zero-byte": crafted(entry("new.txt", OLD_DATA["new.txt"], fields={100: b"\0 000644",
                                                                             124: b"\0" + b"%010o" % 700 + b" "})),
    "twelve-digit-fields": crafted(twelve_digits("old/a.txt"), twelve_digits("new.txt")),
    "signed-checksums": crafted(*(entry(name, data, fields={265: b"\xe9t\xe9\xff"}, signed_sum=True)
                                  for name, data in OLD_DATA.items())),
    "directories-without-parents": crafted(dir_entry("yarn-v1.22.19/bin/"), entry("yarn-v1.22.19/bin/yarn", b"y\n"),
                                           dir_entry("x/y/empty/")),
    "stale-headers-after-the-end": raw(stale_record(entry("old/a.txt", OLD_DATA["old/a.txt"]),
                                                    entry("new.txt", OLD_DATA["new.txt"]))),
}

OLD_HEADERS: List[Case] = [
    # Real writers of the old forms: Perl's Archive::Tar pads its numbers
    # with spaces; BSD pax writes version 7 headers as well as ustar.
    oracle_case("old-perl-archive-tar", perl_archive_tar(SAMPLE_LARGE)),
    oracle_case("old-perl-archive-tar-gzip", perl_archive_tar(SAMPLE_LARGE, gzip=True), "TGZ"),
    *(oracle_case(f"old-bsd-pax-{fmt}", tool_tar(["pax", "-w", "-x", fmt], SAMPLE_LARGE)) for fmt in ("tar", "ustar")),
    *(oracle_case(f"old-{label}", builder) for label, builder in OLD_STYLE_ARCHIVES.items()),
    *(oracle_case(f"old-{label}-gzip", compressed(["gzip", "-c"], builder), "TGZ")
      for label, builder in OLD_STYLE_ARCHIVES.items()),
    # Signed checksums over a name of bytes of 0x80 and more: UTF-8 here,
    # which the DOS program cannot make.
    oracle_case("old-signed-checksum-utf8-name", utf8_names(crafted(entry("naïve-café.txt", b"signed\n", signed_sum=True),
                                                                  entry("new.txt", b"after\n"))),
                only=["host", "win32"]),
    # A damaged header in a plain archive: the entries around it come out.
    Case("old-damaged-header-in-v7", crafted(v7_entry("old/a.txt"), v7_entry("old/b.txt", fields={0: b"x"},
                                                                            checksum=b" 1\0     "),
                                             v7_entry("new.txt")),
         [M_DAMAGED], 2, {"old/a.txt": OLD_DATA["old/a.txt"], "new.txt": OLD_DATA["new.txt"]}),
]


# --- Names Windows and DOS cannot take safely ----------------------------------
# Each is followed by an ordinary file, which always comes out. On Windows
# and DOS the names are refused (DOS after its 8.3 rewrite: "... " becomes
# ".. ", which DOS takes as ".."); on the host they are ordinary names.
UNSAFE_NAMES = [
    "... /x.txt", "...  /x.txt", "a/... /... /x.txt", " /space.txt",
    "aux.c", "com1.log", "AUX", "COM1", "CON", "con.txt", "dir/con.txt", "NUL", "nul.h", "PRN", "LPT1",
    "Con.TXT", "nul.tar.gz", "dir/aux.c", "COM1 .log", "lpt1.", "CLOCK$", "CONIN$", "CONOUT$", "LPT9.doc",
    "com\u00b9.txt", "a<b", "a>b", 'a"b', "a|b", "a?b", "a*b", "ctl\x01.txt", "tab\tname",
    "file.txt:stream",
]
# Names that only look like them, which every target takes.
LOOKALIKE_NAMES = ["console.log", "auxiliary.c", "COM10", "nullable.h", ".profile", "./src/main.c", "a..b",
                   "prn_notes.txt", "lpt.txt", "contents.txt"]


def printable(name: str) -> str:
    """A name as the program prints it after a message: control characters
    and the backslash escaped, everything else (UTF-8 included) as it is."""
    escapes = {"\\": "\\\\", "\n": "\\n", "\t": "\\t"}
    return "".join(escapes.get(c) or ("\\%03o" % ord(c) if ord(c) < 32 or ord(c) == 127 else c) for c in name)


def unsafe_names_case() -> Case:
    parts, tree, windows_lines, dos_lines, dos_tree_ = [], {}, [], [], {}
    for i, name in enumerate(UNSAFE_NAMES):
        after = f"after{i:02d}.txt"
        parts += [entry(name, b"must not reach a device\n"), entry(after, b"after\n")]
        tree[name] = b"must not reach a device\n"
        tree[after] = b"after\n"
        windows_lines += skipped(printable(name), M_RESERVED)
        dos_tree_[after] = b"after\n"
        converted = dos_name(name)
        if ":" in name and ":" not in converted:
            dos_tree_[converted] = b"must not reach a device\n"   # the 8.3 rewrite cut the stream name off
        else:
            dos_lines += skipped(printable(converted), M_RESERVED)
    return Case("names-unsafe-on-windows-and-dos", crafted(*parts), [], None, tree, targets={
        "win32": {"stdout": windows_lines, "tree": {f"after{i:02d}.txt": b"after\n" for i in range(len(UNSAFE_NAMES))}},
        "dos": {"stdout": dos_lines, "tree": dos_tree_}})


NAME_CASES: List[Case] = [
    unsafe_names_case(),
    Case("names-that-only-look-unsafe", crafted(*(entry(n, n.encode()) for n in LOOKALIKE_NAMES)), [], None,
         {n.removeprefix("./"): n.encode() for n in LOOKALIKE_NAMES},
         targets={"dos": {"tree": {dos_name(n).removeprefix("./"): n.encode() for n in LOOKALIKE_NAMES}}}),
    # What the extraction directory holds already: a symbolic link named by
    # an entry is replaced by the entry's file, what it points to untouched;
    # an entry whose parent is a link is refused; nothing is written through
    # either. (The links point inside the case's directory so that the
    # harness sees their targets; where they point changes nothing.)
    Case("existing-symbolic-links", crafted(entry("x.txt", b"new file\n"), entry("d/planted.txt", b"planted\n"),
                                            entry("dl", b"file over a link to a directory\n"),
                                            entry("dd/", typeflag=b"5"), entry("after.txt", b"after\n")),
         skipped("d/planted.txt", M_UNDER_LINK), None,
         {"x.txt": b"new file\n", "d": Symlink("inside"), "dl": b"file over a link to a directory\n", "dd": DIR,
          "after.txt": b"after\n"},
         premade={"inside/target.txt": b"target\n", "x.txt": Symlink("inside/target.txt"), "d": Symlink("inside"),
                  "dl": Symlink("inside"), "dd": Symlink("inside")},
         only=["host"]),
    # A name refused for its '..' holds control characters: they are
    # printed escaped.
    Case("refused-name-printed-escaped", crafted(entry("../\x1b[2J\nforged line", b"x"), entry("ok.txt", b"ok\n")),
         skipped("../\\033[2J\\nforged line"), None, {"ok.txt": b"ok\n"},
         # DOS: the 8.3 rewrite makes the '..' a '.', and the escape
         # character then refuses the name.
         targets={"dos": {"stdout": skipped(printable(dos_name("../\x1b[2J\nforged line")), M_RESERVED)}}),
]


# --- Paths longer than Windows' MAX_PATH ----------------------------------------
# Windows names every file in the long form, so paths run to 32,767 UTF-16
# units; names are kept up to 4096 bytes, as on the host. The chains below
# run in a working directory of 100 characters (the Windows path is then
# longer still). The harness reads the trees back by their full host paths,
# which Linux limits to 4096 bytes, as it limits the host paths that wine
# makes: the longest chain leaves room for both directories.
DEEP_CWD = "a-working-directory-of-one-hundred-characters/" + "w" * 54
assert len(DEEP_CWD) == 100


def chain(top: str, length: int) -> str:
    """A path of exactly `length` bytes: `top`, directories of 99-byte
    names, then a file name of 20 to 120 bytes."""
    parts = [top]
    while len("/".join(parts)) + 100 + 1 + 20 <= length:
        parts.append(f"d{len(parts):02d}-" + "x" * 95)
    head = "/".join(parts) + "/file-"
    return head + "y" * (length - len(head) - 4) + ".txt"


LONG_TREE: Tree = {chain("p300", 300): text(300, 50), chain("p1000", 1000): text(1000, 51),
                   chain("p3900", 3900): text(3900, 52)}


def dos_chains(tree: Tree):
    """What DOS makes of chains like those above, with its 256-byte names:
    the directories whose entries fit, under their 8.3 names; every longer
    entry refused in the order the tools store them (each chain in turn,
    parents first)."""
    lines, made = [], {}
    for path in sorted(tree):
        parts = path.split("/")
        for depth in range(1, len(parts)):
            directory = "/".join(parts[:depth])
            if len(directory) + 1 > 256:   # stored with its '/'
                lines += skipped((directory + "/")[:256], M_TOO_LONG)
            else:
                made[dos_name(directory)] = DIR
        lines += skipped(path[:256], M_TOO_LONG)
    return {"stdout": lines, "tree": made, "cwd": ""}


def long_path_case(name: str, builder: Builder) -> Case:
    """A real tool's archive of the long chains: what GNU tar leaves, in the
    deep working directory (DOS, whose paths are short, in its own)."""
    return Case(name, builder, [], None, gnu_tar_tree(), cwd=DEEP_CWD, targets={"dos": dos_chains(LONG_TREE)})


# Components of 255 UTF-16 units are the most Windows keeps, and the host
# keeps 255 bytes; an emoji (4 bytes) is two UTF-16 units. Windows takes
# components of more than 255 bytes of UTF-8 up to 255 units, 200 CJK
# characters say, but wine cannot show it: it keeps its names on Linux,
# which holds 255 bytes a component, and cuts some longer names short (256
# CJK characters among them, which Windows must refuse).
LIMIT_NAMES = {
    "a255": "lim/" + "a" * 255,
    "b256": "lim/" + "b" * 256,
    "emoji256": "lim/" + "\U0001F600" * 128,
    "cjk256": "lim/" + "漢" * 256,
}
LIMIT_DIRECTORY = "lim/" + "c" * 256 + "/"

# UTF-8 names along a long path: accents and CJK, each component a few
# hundred bytes of UTF-8 but fewer UTF-16 units.
UTF8_LONG = "/".join(["utf8-long", "café-crème-" + "à" * 60, "日本語-" + "漢" * 70, "ñandú-" + "ü" * 80,
                      "中文目录-" + "字" * 70, "über-" + "ö" * 90, "한국어-" + "글" * 60, "ファイル-" + "é" * 50 + ".txt"])
assert len(UTF8_LONG.encode("utf-16-le")) // 2 > 400 and len(UTF8_LONG.encode()) > 1000

# Names that are not UTF-8 (from archives made before it): each component
# that is not is read as Windows-1252 (Latin-1 where the two agree), one
# that is as UTF-8. An overlong encoding of "." stays two odd characters
# and never becomes "..".
NOT_UTF8 = [
    (b"latin1-caf\xe9.txt", "latin1-café.txt"),
    (b"cp1252-\x80-\x93q\x94.txt", "cp1252-€-“q”.txt"),
    (b"caf\xc3\xa9/\xe9t\xe9.txt", "café/été.txt"),
    (b"overlong-\xc0\xae\xc0\xae/x.txt", "overlong-À®À®/x.txt"),
    (b"surrogate-\xed\xa0\x80.txt", "surrogate-í\u00a0€.txt"),
]

# Trailing dots and spaces: Windows drops them from a name, so "notes." is
# the file "notes" there, whichever way it is named; a hard link from
# "same" to "same." names the file itself and must leave it whole.
TRAILING = [("notes.", "notes"), ("trail /f.txt", "trail/f.txt"), ("dots../g.txt", "dots/g.txt"),
            ("same.", "same")]

# The name rules hold inside long paths: every name Windows cannot take
# safely, below a directory whose path is past 260 already.
LONG_PREFIX = "safety/" + "s" * 120 + "/" + "t" * 140 + "/"


def long_unsafe_names_case() -> Case:
    parts, host_tree, windows_tree, windows_lines = [], {}, {}, []
    for i, name in enumerate(UNSAFE_NAMES):
        after = f"{LONG_PREFIX}after{i:02d}.txt"
        parts += [long_entry(LONG_PREFIX + name, b"must not reach a device\n"), long_entry(after, b"after\n")]
        host_tree[LONG_PREFIX + name] = b"must not reach a device\n"
        host_tree[after] = windows_tree[after] = b"after\n"
        windows_lines += skipped(printable(LONG_PREFIX + name), M_RESERVED)
    # '..' is refused on every target where it is a component (see
    # dotdot-backslash): '\\' separates on Windows only.
    up, back_up, back = LONG_PREFIX + "../../../up.txt", LONG_PREFIX + "x\\..\\..\\..\\up2.txt", LONG_PREFIX + "bs\\x.txt"
    parts += [long_entry(up, b"up\n"), long_entry(back_up, b"up\n"), long_entry(back, b"bs\n")]
    host_tree[back] = b"bs\n"
    host_tree[back_up] = b"up\n"
    windows_tree[LONG_PREFIX + "bs/x.txt"] = b"bs\n"
    windows_lines += skipped(printable(up)) + skipped(printable(back_up))
    return Case("long-paths-unsafe-names", crafted(*parts), skipped(printable(up)), None, host_tree,
                targets={"win32": {"stdout": windows_lines, "tree": windows_tree}}, only=["host", "win32"])


LONG_PATH_CASES: List[Case] = [
    long_path_case("long-paths-gnutar-gnu", gnutar("gnu", LONG_TREE)),
    long_path_case("long-paths-gnutar-posix", gnutar("posix", LONG_TREE)),
    long_path_case("long-paths-bsdtar", tool_tar(["bsdtar", "-c"], LONG_TREE)),
    long_path_case("long-paths-git-archive", git_archive(LONG_TREE)),
    # DOS cannot represent names outside ASCII.
    Case("long-paths-utf8", utf8_names(gnutar("posix", {UTF8_LONG: "ü\n".encode()})), [], None, gnu_tar_tree(),
         cwd=DEEP_CWD, only=["host", "win32"]),
    # The host refuses what its file system cannot hold, as GNU tar does;
    # Windows what is past its limits. DOS keeps 256 bytes of a name, too
    # few for any of these.
    Case("long-paths-component-limits",
         utf8_names(python_members(tarfile.PAX_FORMAT, [({"name": n}, k.encode()) for k, n in LIMIT_NAMES.items()]
                                   + [({"name": LIMIT_DIRECTORY, "type": tarfile.DIRTYPE}, b""),
                                      ({"name": "lim/after.txt"}, b"after\n")])),
         [*skipped(LIMIT_NAMES["b256"], M_TOO_LONG), *skipped(LIMIT_NAMES["emoji256"], M_TOO_LONG),
          *skipped(LIMIT_NAMES["cjk256"], M_TOO_LONG), *skipped(LIMIT_DIRECTORY[:-1], M_TOO_LONG)],
         None,
         {LIMIT_NAMES["a255"]: b"a255", "lim/after.txt": b"after\n"}, only=["host", "win32"]),
    # Past 4096 bytes a name is refused on every target, printed as kept.
    Case("name-over-4096-bytes", crafted(long_entry(chain("n4100", 4100), b"x"), entry("after.txt", b"after\n")),
         skipped(chain("n4100", 4100)[:4096], M_TOO_LONG), None, {"after.txt": b"after\n"},
         targets={"dos": {"stdout": skipped(chain("n4100", 4100)[:256], M_TOO_LONG)}}),
    Case("names-not-utf8", crafted(*(entry(raw_name, raw_name) for raw_name, _ in NOT_UTF8)), [], None,
         {os.fsdecode(raw_name): raw_name for raw_name, _ in NOT_UTF8},
         targets={"win32": {"tree": {shown: raw_name for raw_name, shown in NOT_UTF8}}}, only=["host", "win32"]),
    # The 8.3 rewrite has rules of its own for dots (see long-names).
    Case("names-with-trailing-dots-and-spaces",
         crafted(*(entry(stored, stored.encode()) for stored, _ in TRAILING),
                 entry("same", typeflag=b"1", linkname=b"same.")),
         [], None, {**{stored: stored.encode() for stored, _ in TRAILING}, "same": b"same."},
         targets={"win32": {"tree": {shown: stored.encode() for stored, shown in TRAILING}}},
         only=["host", "win32"]),
    long_unsafe_names_case(),
]


def rejected_header(flags: int = 0, method: int = 8) -> Case:
    return Case(f"gz-rejected-flg{flags:02x}-cm{method}", raw(gzip_member(SMALL_TAR, flags=flags, method=method)),
                [M_GZ_TYPE], -1, ext="TGZ")


def accepted_header(label: str, **fields) -> Case:
    return Case(f"gz-header-{label}", raw(gzip_member(SMALL_TAR, **fields)), [], None, SMALL_TREE, ext="TGZ")


def fixed_member(payload: bytes) -> bytes:
    # A final fixed-code block leaves the input exactly after the deflate
    # data, so whatever follows the trailer cannot be taken for it.
    return gzip_member(payload, strategy=zlib.Z_FIXED)


CASES: List[Case] = [
    # --- the command line -------------------------------------------------
    Case("no-argument", None, BANNER, 1, args=[]),
    Case("two-arguments", gnutar("gnu"), [], None, SAMPLE, args=[ARCHIVE, "../../A/NOFILE.TAR"]),
    Case("missing-file", None, [M_OPEN], 1, args=["../../A/NOFILE.TGZ"]),
    # A directory is no file to read, whatever the target.
    Case("archive-is-a-directory", None, [M_OPEN], 1, args=["../../A"]),
    Case("archive-is-the-working-directory", None, [M_OPEN], 1, args=["."]),
    Case("empty-file", raw(b""), [M_NOT_SUPPORTED], 1),
    Case("one-byte-file", raw(b"\x1f"), [M_NOT_SUPPORTED], 1),
    Case("short-text-file", raw(b"hello, not an archive\n" * 20), [M_NOT_SUPPORTED], 1),
    # The content decides, not the name.
    Case("plain-tar-named-tgz", gnutar("gnu"), [], None, SAMPLE, ext="TGZ"),
    Case("gzip-named-tar", compressed(["gzip", "-c"], gnutar("gnu")), [], None, SAMPLE, ext="TAR"),

    # --- plain tar: first header --------------------------------------------
    Case("plain-bad-first-checksum",
         crafted(tar_header("a.txt", 2, checksum=b"0001234\0") + pad(b"a\n"), entry("b.txt", b"b\n")),
         [M_NOT_SUPPORTED], 1),
    Case("plain-checksum-leading-spaces",   # "  " then the digits, as old tars wrote them
         crafted(tar_header("a.txt", 2, checksum=leading_space_checksum(tar_header("a.txt", 2))) + pad(b"a\n")),
         [], None, {"a.txt": b"a\n"}),
    Case("plain-only-end-blocks", tool_tar(["tar", "-c", "-T", "/dev/null"], {}, [])),

    # --- real tools, every tar format ---------------------------------------
    Case("gnutar-gnu", gnutar("gnu"), [], None, SAMPLE),
    Case("gnutar-oldgnu", gnutar("oldgnu"), [], None, SAMPLE),
    Case("gnutar-ustar", gnutar("ustar"), [], None, SAMPLE),
    Case("gnutar-v7", gnutar("v7"), [], None, SAMPLE),
    # GNU tar's pax formats write an extended header before each entry;
    # it is read, not written as a file.
    Case("gnutar-pax", gnutar("pax", SAMPLE), [], None, SAMPLE),
    Case("gnutar-posix", gnutar("posix", SAMPLE), [], None, SAMPLE),
    Case("bsdtar", tool_tar(["bsdtar", "-c"], SAMPLE), [], None, SAMPLE),
    Case("busybox-tar", tool_tar(["busybox", "tar", "-c"], SAMPLE), [], None, SAMPLE),
    Case("tarfile-ustar", python_tar(tarfile.USTAR_FORMAT, SAMPLE), [], None, SAMPLE),
    Case("tarfile-gnu", python_tar(tarfile.GNU_FORMAT, SAMPLE), [], None, SAMPLE),
    # tarfile keeps st_mtime's fraction in a pax header "././@PaxHeader" per entry.
    Case("tarfile-pax", python_tar(tarfile.PAX_FORMAT, SAMPLE), [], None, SAMPLE),

    # --- real compressors -----------------------------------------------------
    Case("gzip-9-gnu", compressed(["gzip", "-9", "-c"], gnutar("gnu", SAMPLE_LARGE)), [], None, SAMPLE_LARGE, ext="TGZ"),
    Case("gzip-1-ustar", compressed(["gzip", "-1", "-c"], gnutar("ustar", SAMPLE_LARGE)), [], None, SAMPLE_LARGE, ext="TGZ"),
    Case("pigz-oldgnu", compressed(["pigz", "-c"], gnutar("oldgnu", SAMPLE_LARGE)), [], None, SAMPLE_LARGE, ext="TGZ"),
    Case("pigz-11-v7", compressed(["pigz", "-11", "-c"], gnutar("v7", SAMPLE)), [], None, SAMPLE, ext="TGZ"),
    Case("zopfli-ustar", compressed(["zopfli", "-c"], gnutar("ustar", SAMPLE_LARGE)), [], None, SAMPLE_LARGE, ext="TGZ"),
    Case("7z-gzip-gnu", compressed(["7z", "a", "-tgzip", "-mx=9", "out.gz", "t.tar"], gnutar("gnu", SAMPLE_LARGE), "out.gz"),
         [], None, SAMPLE_LARGE, ext="TGZ"),
    Case("bsdtar-czf", tool_tar(["bsdtar", "-cz"], SAMPLE_LARGE), [], None, SAMPLE_LARGE, ext="TGZ"),
    Case("busybox-gzip", compressed(["busybox", "gzip", "-c"], tool_tar(["busybox", "tar", "-c"], SAMPLE)), [], None, SAMPLE, ext="TGZ"),
    Case("python-fixed-codes", lambda w: fixed_member(tool_tar(["tar", "-c"], SAMPLE_LARGE)(w)), [], None, SAMPLE_LARGE, ext="TGZ"),
    Case("python-stored-blocks", lambda w: gzip_member(tool_tar(["tar", "-c"], SAMPLE_LARGE)(w), level=0), [], None, SAMPLE_LARGE, ext="TGZ"),

    # --- sizes and exact bytes --------------------------------------------------
    Case("plain-big", tool_tar(["tar", "-c"], BIG), [], None, BIG),
    Case("gzip-6-big", compressed(["gzip", "-c"], tool_tar(["tar", "-c"], BIG)), [], None, BIG, ext="TGZ"),
    Case("pigz-big", compressed(["pigz", "-b", "32", "-c"], tool_tar(["tar", "-c"], BIG)), [], None, BIG, ext="TGZ"),
    Case("plain-exact-8192k", exact_multiple_of_8192(), [], None, {"f64k.bin": noise(64000, 7)}),
    Case("gzip-exact-65536", compressed(["gzip", "-c"], exact_multiple_of_8192()), [], None,
         {"f64k.bin": noise(64000, 7)}, ext="TGZ"),
    Case("plain-binary-exact", raw(BINARY_TAR), [], None, BINARY_TREE),
    Case("gzip-binary-exact", raw(gzip_member(BINARY_TAR)), [], None, BINARY_TREE, ext="TGZ"),
    Case("gzip-crc-top-bit", raw(gzip_member(CRC_TOP_TAR)), [], None, CRC_TOP_TREE, ext="TGZ"),
    Case("gzip-distance-code-15", raw(D15_GZIP), [], None, D15_TREE, ext="TGZ",
         targets={"dos": {"stdout": ["derave: error - inflate out of memory", M_BAD_DATA, M_CRC], "tree": {}}}),
    Case("gzip-crc-top-bit-wrong", raw(gzip_member(CRC_TOP_TAR, crc=zlib.crc32(CRC_TOP_TAR) ^ 0x80000000)),
         [M_CRC], None, CRC_TOP_TREE, ext="TGZ"),

    # --- tar structure ------------------------------------------------------
    Case("nested-dirs", tool_tar(["tar", "-c"], {"n1/n2/n3/n4/n5/n6/deep.txt": b"deep\n", "n1/n2/side.txt": b"side\n",
                                                   "n1/e1/e2": DIR}),
         [], None, {"n1/n2/n3/n4/n5/n6/deep.txt": b"deep\n", "n1/n2/side.txt": b"side\n", "n1/e1/e2": DIR}),
    Case("parents-made-for-files", crafted(entry("p/q/r/s.txt", b"s\n"), entry("p/q/t.txt", b"t\n"), entry("p/u.txt", b"")),
         [], None, {"p/q/r/s.txt": b"s\n", "p/q/t.txt": b"t\n", "p/u.txt": b""}),
    Case("zero-size-files", crafted(entry("z1.dat"), entry("z2.dat"), entry("nz.txt", b"x")),
         [], None, {"z1.dat": b"", "z2.dat": b"", "nz.txt": b"x"}),
    Case("plain-zero-size-last-in-chunk", raw(chunk_edge_tar(0)), [], None, chunk_edge_tree(0)),
    Case("gzip-zero-size-last-in-chunk", raw(gzip_member(chunk_edge_tar(0))), [], None, chunk_edge_tree(0), ext="TGZ"),
    Case("plain-header-last-in-chunk", raw(chunk_edge_tar(9000)), [], None, chunk_edge_tree(9000)),
    Case("gzip-header-last-in-chunk", raw(gzip_member(chunk_edge_tar(9000))), [], None, chunk_edge_tree(9000), ext="TGZ"),
    Case("plain-zero-block-mid-chunk", raw(zero_block_tar(8192)), [], None, {"a.txt": b"a\n"}),
    Case("gzip-zero-block-mid-chunk", raw(gzip_member(zero_block_tar(2048))), [], None, {"a.txt": b"a\n"}, ext="TGZ"),
    # A damaged header is dropped, and reported; its text data blocks fail
    # as headers too, in the same run.
    Case("plain-bad-later-checksum",
         crafted(entry("a.txt", b"a\n"), tar_header("b.txt", 700, checksum=b"0000001\0") + pad(text(700, 13)),
                 entry("c.txt", b"c\n")),
         [M_DAMAGED], 2, {"a.txt": b"a\n", "c.txt": b"c\n"}),
    Case("directory-forms", crafted(tar_header("t5dir", 0, b"5"), entry("slashdir/", b""), entry("t5dir/in.txt", b"in\n")),
         [], None, {"t5dir": DIR, "slashdir": DIR, "t5dir/in.txt": b"in\n"}),
    # A directory entry's missing parents are made for it.
    Case("directory-missing-parent", crafted(dir_entry("q1/q2/"), entry("q3.txt", b"q\n")),
         [], None, {"q1/q2": DIR, "q3.txt": b"q\n"}),
    Case("overwrite-bigger-file", crafted(entry("f.txt", b"new\n")), [], None, {"f.txt": b"new\n"},
         premade={"f.txt": b"x" * 5000}),
    # As if extracted before: every directory entry meets an existing directory.
    Case("extract-twice", gnutar("gnu"), [], None, SAMPLE,
         premade={p: (d if d == DIR else d * 3 + b"old") for p, d in SAMPLE.items()}),
    Case("parent-exists", crafted(entry("p1/p2/f.txt", b"f\n")), [], None, {"p1/p2/f.txt": b"f\n"},
         premade={"p1": DIR}),

    # Numbers as old tars wrote them: a size after leading spaces, and
    # twelve digits that fill the field, the mtime's digits after them not
    # read. Checksums summed over signed bytes count as well.
    Case("size-leading-spaces", crafted(tar_header("sp.txt", fields={124: b"         16\0"}) + pad(b"fourteen bytes"),
                                       entry("ok.txt", b"ok\n")),
         [], None, {"sp.txt": b"fourteen bytes", "ok.txt": b"ok\n"}),
    Case("size-without-terminator",
         crafted(tar_header("nt.txt", fields={124: b"000000000010", 136: b"7\0"}) + pad(b"12345678"),
                 entry("ok.txt", b"ok\n")),
         [], None, {"nt.txt": b"12345678", "ok.txt": b"ok\n"}),
    Case("checksum-unsigned-high-bytes",
         crafted(entry("a.txt", b"a\n"), entry("hi.txt", b"hi\n", fields={116: b"\xf0", 265: b"\xe9\xff\x80user"}),
                 entry("c.txt", b"c\n")),
         [], None, {"a.txt": b"a\n", "hi.txt": b"hi\n", "c.txt": b"c\n"}),
    Case("checksum-signed-high-bytes",
         crafted(entry("a.txt", b"a\n"), entry("hi.txt", b"hi\n", fields={116: b"\xf0", 265: b"\xe9\xff\x80user"}, signed_sum=True),
                 entry("c.txt", b"c\n")),
         [], None, {"a.txt": b"a\n", "hi.txt": b"hi\n", "c.txt": b"c\n"}),
    Case("plain-truncated-in-entry", raw(tar_bytes(entry("a.txt", b"a\n"), entry("cut.bin", noise(5000, 15)))[:1024 + 512 + 3000]),
         [M_EOF, "cut.bin"], 2, {"a.txt": b"a\n", "cut.bin": noise(5000, 15)[:3000]}),
    # A file entry that names an existing directory cannot be opened; the
    # next entry is still extracted.
    Case("file-over-directory", crafted(entry("clash", b"data\n"), entry("ok.txt", b"ok\n")),
         skipped("clash"), None, {"clash": DIR, "ok.txt": b"ok\n"}, premade={"clash": DIR}),
    # mkdir of a name that exists as a file fails with EEXIST. (What DOS
    # reports for it differs between DOS itself, access denied, and DOSBox,
    # path not found, so the DOS deliverable has no one answer.)
    Case("directory-over-file", crafted(dir_entry("dd/"), entry("ok.txt", b"ok\n")),
         [M_MKDIR, "dd"], None, {"dd": b"file\n", "ok.txt": b"ok\n"}, premade={"dd": b"file\n"},
         only=["host", "win32"]),
    # A write that fails ends the run at once with status 2; the entry
    # before is complete and the one after never made. (A file size limit
    # makes the writes past 1000 bytes fail, as a full disk does.)
    Case("write-fails", crafted(entry("a.txt", b"a\n"), entry("full.dat", text(3000, 16)), entry("c.txt", b"c\n")),
         [M_WRITE, "full.dat"], 2, {"a.txt": b"a\n", "full.dat": text(3000, 16)[:1000]}, only=["host"],
         file_size_limit=1000),

    # --- names ----------------------------------------------------------------
    # DOS converts ".." to "." first (8.3 rewrite), so nothing is refused there.
    Case("dotdot-file", crafted(entry("../evil.txt", b"e\n"), entry("a..b", b"ab\n"), entry("ok.txt", b"ok\n")),
         skipped("../evil.txt"), None, {"a..b": b"ab\n", "ok.txt": b"ok\n"},
         targets={"dos": {"stdout": [], "tree": {"evil.txt": b"e\n", "a.b": b"ab\n", "ok.txt": b"ok\n"}}}),
    Case("dotdot-inner", crafted(entry("in/../../x.txt", b"x\n"), entry("ok.txt", b"ok\n")),
         skipped("in/../../x.txt"), None, {"ok.txt": b"ok\n"},
         targets={"dos": {"stdout": [], "tree": {"in/x.txt": b"x\n", "ok.txt": b"ok\n"}}}),
    # '\\' separates components where it separates them, or "..\\x" would
    # climb out on Windows; on the host it is one name.
    Case("dotdot-backslash", crafted(entry("..\\evil2.txt", b"e\n"), entry("ok.txt", b"ok\n")),
         [], None, {"..\\evil2.txt": b"e\n", "ok.txt": b"ok\n"},
         targets={"win32": {"stdout": skipped("..\\\\evil2.txt"), "tree": {"ok.txt": b"ok\n"}},
                  "dos": {"stdout": [], "tree": {"evil2.txt": b"e\n", "ok.txt": b"ok\n"}}}),
    # Where a backslash separates, it does so for the 8.3 form too, and for
    # a link's target.
    Case("backslash-separated-names",
         crafted(entry("averylongdir\\file.txt", b"1\n"), entry("sub\\verylongfilename.txt", b"2\n"),
                 symlink_entry("l", "averylongdir\\file.txt")),
         [], None, {"averylongdir\\file.txt": b"1\n", "sub\\verylongfilename.txt": b"2\n",
                    "l": Symlink("averylongdir\\file.txt")},
         targets={"win32": {"tree": {"averylongdir/file.txt": b"1\n", "sub/verylongfilename.txt": b"2\n",
                                     "l": b"1\n"}},
                  "dos": {"tree": {"averylon/file.txt": b"1\n", "sub/verylong.txt": b"2\n", "l": b"1\n"}}}),
    Case("dotdot-directory", crafted(dir_entry("../up/"), entry("ok.txt", b"ok\n")),
         [M_MKDIR, "../up/"], None, {"ok.txt": b"ok\n"},
         targets={"dos": {"stdout": [], "tree": {"up": DIR, "ok.txt": b"ok\n"}}}),
    Case("absolute-and-drive-names",
         crafted(entry("/abs.txt", b"1"), entry("//two.txt", b"2"), entry("\\back.txt", b"3"),
                 entry("C:/drv.txt", b"4"), entry("c:\\drv2.txt", b"5"), entry("D:nosep.txt", b"6"),
                 entry("/etc2/x.txt", b"7")),
         [], None, {"abs.txt": b"1", "two.txt": b"2", "\\back.txt": b"3", "drv.txt": b"4", "\\drv2.txt": b"5",
                 "nosep.txt": b"6", "etc2/x.txt": b"7"},
         # A backslash is a separator there, and so a leading one goes too.
         targets={target: {"tree": {"abs.txt": b"1", "two.txt": b"2", "back.txt": b"3", "drv.txt": b"4",
                                    "drv2.txt": b"5", "nosep.txt": b"6", "etc2/x.txt": b"7"}}
                  for target in ("win32", "dos")}),
    # A backslash inside a name is an ordinary character on the host and a
    # separator to Windows and DOS.
    Case("backslash-inside-name", crafted(entry("sub\\x.txt", b"bs\n"), entry("p\\q\\r.txt", b"pqr\n")), [], None,
         {"sub\\x.txt": b"bs\n", "p\\q\\r.txt": b"pqr\n"},
         targets={"win32": {"tree": {"sub/x.txt": b"bs\n", "p/q/r.txt": b"pqr\n"}},
                  "dos": {"tree": {"sub/x.txt": b"bs\n", "p/q/r.txt": b"pqr\n"}}}),
    # The mode field follows a name of 100 bytes without a zero byte.
    # "/" loses its only character and is then an empty file name, which
    # cannot be created.
    Case("name-only-slash", crafted(entry("/", b"x"), entry("ok.txt", b"ok\n")),
         skipped(""), None, {"ok.txt": b"ok\n"}),
    Case("hundred-byte-name", crafted(entry(HUNDRED, b"hundred\n")), [], None, {HUNDRED: b"hundred\n"},
         targets={"dos": {"tree": {HUNDRED_DOS: b"hundred\n"}}}),
    # POSIX ustar's magic: the prefix, a '/' and the name.
    Case("ustar-prefix", crafted(entry("tail.txt", b"t\n", prefix=b"pre/fix")), [], None, {"pre/fix/tail.txt": b"t\n"}),
    Case("links-and-devices", links_and_devices(), [], None, LINKS_TREE,
         targets={"win32": {"tree": LINKS_COPIED}, "dos": {"tree": LINKS_COPIED}}),
    # GNU tar: a "././@LongLink" entry holding the name, then the header with
    # the name's first 100 bytes; pax: a path record.
    Case("gnutar-long-name", tool_tar(["tar", "--format=gnu", "-c"], {LONG_PATH: b"long\n"}, [LONG_PATH]),
         [], None, {LONG_PATH: b"long\n"}, targets={"dos": {"tree": {dos_name(LONG_PATH): b"long\n"}}}),
    Case("tarfile-pax-long-name", python_members(tarfile.PAX_FORMAT, [({"name": PAX_LONG}, b"pax\n")]),
         [], None, {PAX_LONG: b"pax\n"}, targets={"dos": {"tree": {dos_name(PAX_LONG): b"pax\n"}}}),
    Case("long-names", crafted(*(entry(stored, stored.encode()) for stored, _ in LONG_NAMES)),
         [], None, {stored: stored.encode() for stored, _ in LONG_NAMES},
         targets={"dos": {"tree": {dos: stored.encode() for stored, dos in LONG_NAMES}}}),
    # UTF-8 names, as today's tools write them, made by GNU tar: the host
    # keeps the bytes, and Windows, running with UTF-8 as its ANSI code page
    # (the program's manifest), makes the same characters, which wine
    # stores on the host as the same bytes. DOS cannot represent them.
    Case("utf8-names", compressed(["gzip", "-c"], utf8_names(tool_tar(["tar", "--format=gnu", "-c"], UTF8_TREE))),
         [], None, UTF8_TREE, ext="TGZ", only=["host", "win32"]),
    Case("names-colliding-on-dos", crafted(entry("averylongfilename.txt", b"first, longer\n"),
                                            entry("averylongname.txt", b"second\n")),
         [], None, {"averylongfilename.txt": b"first, longer\n", "averylongname.txt": b"second\n"},
         targets={"dos": {"tree": {"averylon.txt": b"second\n"}}}),

    # --- a destination built to break us --------------------------------------------
    # The archive read is in the working directory, and its entries name it:
    # it is never replaced (not even by a sparse entry whose data would keep
    # the writer ahead of the reader), and read on to its end.
    Case("archive-named-like-its-entry", crafted(entry("SELF.TAR", b"not the archive\n"), entry("after.txt", b"a\n")),
         skipped("SELF.TAR", M_IS_ARCHIVE), 2, {"after.txt": b"a\n"}, self_name="SELF.TAR"),
    Case("archive-named-like-its-sparse-entry",
         crafted(sparse_pax_entry("SELF.TAR", 1 << 40, [(1 << 20, 3000)], noise(3000, 60)), entry("after.txt", b"a\n")),
         skipped("SELF.TAR", M_IS_ARCHIVE), 2, {"after.txt": b"a\n"}, self_name="SELF.TAR",
         # A real size of 1 TiB is past what a DOS file holds: refused for that first.
         targets={"dos": {"stdout": skipped("SELF.TAR", M_BAD_SPARSE)}}),
    Case("archive-named-like-its-hard-link", crafted(entry("first.txt", b"f\n"), tar_header("SELF.TAR", 0, b"1",
                                                                                        linkname=b"first.txt")),
         skipped("SELF.TAR", M_IS_ARCHIVE), 2, {"first.txt": b"f\n"}, self_name="SELF.TAR"),
    # A hard link whose name the file system takes for its source's (DOS
    # and Windows drop a trailing dot): the file is left as it is, not emptied.
    Case("hard-link-under-another-spelling", crafted(entry("p0.txt", b"kept\n"),
                                                     tar_header("p0.txt.", 0, b"1", linkname=b"p0.txt")),
         [], None, {"p0.txt": b"kept\n", "p0.txt.": b"kept\n"},
         targets={"dos": {"tree": {"p0.txt": b"kept\n"}}, "win32": {"tree": {"p0.txt": b"kept\n"}}}),
    # A hard link to a device under a name the rules do not see as one (DOS
    # and DOSBox read "c o n" as CON) or to a driver's device: nothing is
    # read from it and nothing made; elsewhere there is no such file.
    Case("hard-links-to-devices", crafted(tar_header("console.cpy", 0, b"1", linkname=b"c o n"),
                                          tar_header("emm.cpy", 0, b"1", linkname=b"EMMXXXX0"),
                                          entry("after.txt", b"a\n")),
         [*skipped("console.cpy", M_TO_NOTHING), *skipped("emm.cpy", M_TO_NOTHING)], 2, {"after.txt": b"a\n"}),
    # A hard link of a name to itself names a file only once it is there.
    Case("hard-links-to-themselves-alone",
         crafted(tar_header("same", 0, b"1", linkname=b"./same"), entry("kept.txt", b"k\n"),
                 tar_header("kept.txt", 0, b"1", linkname=b"kept.txt")),
         skipped("same", M_TO_NOTHING), 2, {"kept.txt": b"k\n"}),
    # C1 controls in a printed name, in UTF-8 and as single bytes: escaped,
    # while UTF-8 text stays as it is.
    Case("c1-controls-in-a-printed-name", crafted(entry("../\xc2\x9b[31mred\x9b0m-caf\xc3\xa9".encode("latin-1"), b"x"),
                                                 entry("ok.txt", b"ok\n")),
         skipped("../\\302\\233[31mred\\2330m-café"), 2, {"ok.txt": b"ok\n"}, only=["host"]),

    # --- gzip header ------------------------------------------------------------
    accepted_header("fname", flags=FNAME, name=b"t.tar\0"),
    accepted_header("fcomment", flags=FCOMMENT, comment=b"a comment\0"),
    accepted_header("fname-fcomment", flags=FNAME | FCOMMENT, name=b"t.tar\0", comment=b"made by hand\0"),
    accepted_header("empty-fname", flags=FNAME, name=b"\0"),
    accepted_header("ftext-and-high-bits", flags=FTEXT | 0x40 | 0x80),
    accepted_header("wrong-isize", isize=12345),
    # The optional fields that tools write, read past: the extra field (as
    # BGZF, dictzip and signed releases carry it) and the header CRC.
    accepted_header("fextra-0", extra=b""),
    accepted_header("fextra-6-bgzf", extra=b"BC\x02\x00\x1b\x00"),
    accepted_header("fextra-1029", extra=b"Sg" + (1025).to_bytes(2, "little") + noise(1025, 41)),
    accepted_header("fhcrc", flags=FHCRC),
    accepted_header("every-field", flags=FNAME | FCOMMENT | FHCRC, extra=b"xy\x00\x00", name=b"t.tar\0",
                    comment=b"all of them\0"),
    Case("gz-cut-in-fextra", raw(gzip_member(SMALL_TAR, extra=bytes(100))[:60]), [M_EOF], -1, ext="TGZ"),
    Case("gz-cut-in-fhcrc", raw(gzip_member(SMALL_TAR, flags=FNAME | FHCRC, name=b"n\0")[:13]), [M_EOF], -1, ext="TGZ"),
    rejected_header(flags=0x20),
    rejected_header(flags=0x2A),
    rejected_header(method=7),
    rejected_header(method=0),
    Case("gz-two-bytes", raw(b"\x1f\x8b"), [M_GZ_TYPE], -1, ext="TGZ"),
    Case("gz-three-bytes", raw(b"\x1f\x8b\x08"), [M_EOF], 2, ext="TGZ"),
    Case("gz-unterminated-name", raw(gzip_member(b"", flags=FNAME)[:10] + b"t.tar"), [M_EOF], -1, ext="TGZ"),
    Case("gz-unterminated-comment", raw(gzip_member(b"", flags=FNAME | FCOMMENT)[:10] + b"t.tar\0comment"),
         [M_EOF], -1, ext="TGZ"),
    Case("gz-swapped-magic", raw(b"\x8b\x1f" + gzip_member(SMALL_TAR)[2:]), [M_NOT_SUPPORTED], 1, ext="TGZ"),

    # --- deflate data and trailer -------------------------------------------------
    Case("gz-truncated-deflate", raw(TRUNCATED_MEMBER), [M_EOF, "b.bin"], 2, TRUNCATED_TREE, ext="TGZ"),
    Case("gz-bad-block-type", raw(damaged_after_one_window()), [M_BAD_DATA], None, partial_tree(40000), ext="TGZ"),
    # LEN/NLEN mismatch in the first block: nothing passed on, and the
    # trailer right after the 5 bytes read holds the CRC of nothing.
    Case("gz-bad-stored-length", raw(gzip_member(b"", body=b"\x01\x10\x00\x00\x00")), [M_BAD_DATA], None, ext="TGZ"),
    Case("gz-wrong-crc", raw(gzip_member(SMALL_TAR, crc=zlib.crc32(SMALL_TAR) ^ 1)), [M_CRC], None, SMALL_TREE, ext="TGZ"),
    # The trailer is read where the deflate data ends; a short one is not there.
    Case("gz-short-trailer", raw(fixed_member(SMALL_TAR)[:-4]), [M_CANT_READ_CRC], None, SMALL_TREE, ext="TGZ"),
    Case("gz-no-trailer", raw(fixed_member(SMALL_TAR)[:-8]), [M_CANT_READ_CRC], None, SMALL_TREE, ext="TGZ"),
    Case("gz-trailing-zeros", raw(fixed_member(SMALL_TAR) + bytes(64)), [], None, SMALL_TREE, ext="TGZ"),
    # Two .tgz files joined: the first one's end blocks end the archive;
    # the second member is decoded and checked, its entries not extracted.
    Case("gz-second-member", raw(fixed_member(SMALL_TAR) + fixed_member(tar_bytes(entry("second.txt", b"2\n")))),
         [], None, SMALL_TREE, ext="TGZ"),
    Case("gz-second-member-after-end-damaged",
         raw(fixed_member(SMALL_TAR) + gzip_member(tar_bytes(entry("second.txt", b"2\n")), crc=1)),
         [M_CRC], 2, SMALL_TREE, ext="TGZ"),
    # The decoded bytes are not a tar archive: nothing is created.
    Case("gz-not-a-tar", raw(gzip_member(text(5000, 14))), [M_NOT_SUPPORTED], 1, ext="TGZ"),

    *TODAYS_ARCHIVES,
    *LINK_CASES,
    *HOSTILE_LINK_CASES,
    *OLD_HEADERS,
    *GZIP_MEMBERS,
    *NAME_CASES,
    *LONG_PATH_CASES,
    # Each file gets its entry's modification time (to the second at least).
    Case("file-times", tool_tar(["tar", "--format=gnu", "-c"], {"d/old.txt": b"old\n", "new.txt": b"new\n"}),
         [], None, {"d/old.txt": b"old\n", "new.txt": b"new\n"},
         mtimes={"d/old.txt": 1000000000, "new.txt": 1000000000}),
    # Before 1970, GNU tar writes the time in base-256, negative; wherever
    # the system takes such a time (Windows' C library and DOS do not).
    Case("file-times-before-1970",
         crafted(entry("old.txt", b"o\n", fields={136: b"\xff" * 8 + (-157766400 & 0xFFFFFFFF).to_bytes(4, "big")})),
         [], None, {"old.txt": b"o\n"}, mtimes={"old.txt": -157766400}, only=["host"]),
    Case("file-times-pax", lambda w: tar_bytes(entry("./PaxHeaders/t", pax_record_bytes("mtime", "1234567890.5"), b"x"),
                                               entry("timed.txt", b"t\n")),
         [], None, {"timed.txt": b"t\n"}, mtimes={"timed.txt": 1234567890}),
    *DAMAGED_GZIP,
    *HANDOVER,
    *LIBRARY_FORMATS,
    *STREAM_ENDS,
    *ENTRY_TYPES,
]
