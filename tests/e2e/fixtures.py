"""Archive generators for the end-to-end cases.

Everything here builds archive bytes at test time, either by running a real
tool (GNU tar, bsdtar, busybox, gzip, pigz, zopfli, 7z) on a small tree
written to a scratch directory, or by writing the bytes directly: a tar
header builder that fixes the checksum, and a gzip container writer whose
every field can be set wrong on purpose.

A builder is a function taking an empty scratch directory and returning the
archive's bytes; the case table (cases.py) composes them.
"""
import os
import random
import stat
import struct
import subprocess
import tarfile
import tempfile
import zlib
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Dict, Iterable, List, Optional, Tuple, Union

# A tree maps '/'-separated relative paths to file contents, to DIR, or to
# a Symlink (made before a run, in a tree a tool archives, or by the host
# program).
DIR = "<dir>"


@dataclass(frozen=True)
class Symlink:
    target: str


@dataclass(frozen=True)
class Hardlink:
    """In a tree a tool archives: another name of the file at `target`."""
    target: str


@dataclass(frozen=True)
class Sparse:
    """In a tree a tool archives: a file of `size` bytes with data only in
    `regions` ((offset, bytes) pairs); the rest are holes."""
    size: int
    regions: tuple


Tree = Dict[str, Union[bytes, str, Symlink, Hardlink, Sparse]]
Builder = Callable[[Path], bytes]

BLOCK = 512
FIXED_MTIME = 1000000000  # any whole second; tools then need no extension header for it


def noise(size: int, seed: int) -> bytes:
    """Incompressible bytes, the same on every run."""
    return random.Random(seed).randbytes(size)


def text(size: int, seed: int) -> bytes:
    """Compressible text lines with long and short repeats, the same on every run."""
    rng = random.Random(seed)
    words = [b"alpha", b"beta", b"gamma", b"delta", b"tar", b"gzip", b"window", b"kevra"]
    out = bytearray()
    line = 0
    while len(out) < size:
        out += b"%06d " % line + b" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + b"\n"
        line += 1
    return bytes(out[:size])


# ---------------------------------------------------------------------------
# Tar headers written byte by byte

def octal(value: int, width: int) -> bytes:
    """The usual form of a number field: zero-padded octal digits and a zero byte."""
    return b"%0*o\0" % (width - 1, value)


def v7_octal(value: int, width: int) -> bytes:
    """A number field as version 7 tar and its heirs (GNU tar 1.12 and older,
    SunOS tar, Apache Ant, Perl's Archive::Tar) wrote it: right-aligned with
    leading spaces, then a space, and a zero byte where the field has room."""
    digits = width - 1 if width == 12 else width - 2
    text = b"%*o " % (digits, value)
    return text + b"\0" * (width - len(text))


def tar_header(name, size: int = 0, typeflag: bytes = b"0", *, mode: int = 0o644,
               linkname: bytes = b"", prefix: bytes = b"", magic: bytes = b"ustar\x0000",
               fields: Dict[int, bytes] = {}, checksum: Optional[bytes] = None,
               signed_sum: bool = False, spaces: bool = False) -> bytes:
    """One 512-byte header. The name field is filled exactly as given (a
    100-byte name gets no zero byte); `fields` overwrites bytes at the given
    offsets after the usual fields are written. The checksum is the unsigned
    sum with the checksum field counted as eight spaces (with `signed_sum`,
    the sum some old tars made, bytes of 0x80 and above counting negative),
    unless `checksum` gives the field's bytes outright. With `spaces`, every
    number, the checksum too, is padded with spaces as old tars wrote them."""
    if isinstance(name, str):
        name = name.encode()
    assert len(name) <= 100 and len(prefix) <= 155
    number = v7_octal if spaces else octal
    block = bytearray(BLOCK)
    block[0:len(name)] = name
    block[100:108] = number(mode, 8)
    block[108:116] = number(0, 8)
    block[116:124] = number(0, 8)
    block[124:136] = number(size, 12)
    block[136:148] = number(FIXED_MTIME, 12)
    block[156:157] = typeflag
    block[157:157 + len(linkname)] = linkname
    block[257:265] = magic
    block[345:345 + len(prefix)] = prefix
    for offset, value in fields.items():
        block[offset:offset + len(value)] = value
    if checksum is None:
        block[148:156] = b" " * 8
        total = sum(b - 256 if signed_sum and b >= 0x80 else b for b in block)
        checksum = b"%6o\0 " % total if spaces else b"%06o\0 " % total
    block[148:156] = checksum
    return bytes(block)


def pad(data: bytes) -> bytes:
    return data + bytes(-len(data) % BLOCK)


def entry(name, data: bytes = b"", typeflag: bytes = b"0", **header) -> bytes:
    """A header and its data padded to whole blocks."""
    return tar_header(name, len(data), typeflag, **header) + pad(data)


def dir_entry(name) -> bytes:
    return tar_header(name, 0, b"5", mode=0o755)


def long_entry(name, data: bytes = b"", typeflag: bytes = b"0") -> bytes:
    """An entry of any name length as GNU tar writes one: a "././@LongLink"
    entry holding the name, then the header with its first 100 bytes."""
    if isinstance(name, str):
        name = name.encode()
    return entry("././@LongLink", name + b"\0", b"L") + entry(name[:100], data, typeflag)


END = bytes(2 * BLOCK)  # the end-of-archive marker


def crafted(*parts: bytes, end: bool = True) -> Builder:
    data = b"".join(parts) + (END if end else b"")
    return lambda work: data


def pax_record_bytes(key: str, value: str) -> bytes:
    """One pax record, "LENGTH key=value\\n", its length counting itself."""
    body = f" {key}={value}\n".encode()
    length = len(body) + 1
    while len(str(length)) + len(body) != length:
        length += 1
    return str(length).encode() + body


def sparse_pax_entry(name: str, real_size: int, regions, data: bytes) -> bytes:
    """A GNU sparse file in pax form 0.1: its real size, name and map of
    (offset, size) regions in records, then the regions' data."""
    area = ",".join(f"{offset},{size}" for offset, size in regions)
    records = (pax_record_bytes("GNU.sparse.size", str(real_size)) + pax_record_bytes("GNU.sparse.name", name)
               + pax_record_bytes("GNU.sparse.map", area))
    return entry("./PaxHeaders/sparse", records, b"x") + entry("GNUSparseFile.0/sparse", data)


def raw(data: bytes) -> Builder:
    return lambda work: data


def entry_cut_short(archive: bytes) -> Optional[str]:
    """The name of the entry whose data the end of `archive` (a tar stream
    cut short) falls inside, or None when it falls between entries or after
    the archive's end. GNU long names are followed; ustar prefixes joined."""
    pos, long_name = 0, None
    while pos + BLOCK <= len(archive):
        block = archive[pos:pos + BLOCK]
        if block == bytes(BLOCK):
            return None
        name = block[:100].split(b"\0", 1)[0]
        if block[257:263] == b"ustar\0" and block[345] != 0:
            name = block[345:500].split(b"\0", 1)[0] + b"/" + name
        size = int(block[124:136].split(b"\0", 1)[0].strip() or b"0", 8)
        typeflag = block[156:157]
        data = archive[pos + BLOCK:pos + BLOCK + size]
        if typeflag == b"L":
            long_name = data.split(b"\0", 1)[0] if len(data) == size else None
        if len(data) < size:
            return None if typeflag in (b"L", b"K", b"x", b"g", b"X") else (long_name or name).decode()
        if typeflag not in (b"L", b"K"):
            long_name = None
        pos += BLOCK + size + (-size % BLOCK)
    return None


def raw_entries(archive: bytes):
    """(name, typeflag, data) of every header up to the first zero block,
    read the simple way (name field up to its zero byte, octal size). Used
    only to learn the data of extension entries that a tool wrote."""
    pos = 0
    while pos + BLOCK <= len(archive) and archive[pos] != 0:
        block = archive[pos:pos + BLOCK]
        name = block[:100].split(b"\0", 1)[0].decode()
        size = int(block[124:136].split(b"\0", 1)[0].strip() or b"0", 8)
        yield name, block[156:157], archive[pos + BLOCK:pos + BLOCK + size]
        pos += BLOCK + size + (-size % BLOCK)


# ---------------------------------------------------------------------------
# Gzip containers written field by field

FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT = 0x01, 0x02, 0x04, 0x08, 0x10


def deflate(data: bytes, level: int = 6, strategy: int = zlib.Z_DEFAULT_STRATEGY) -> bytes:
    """Raw deflate data (no zlib or gzip wrapper)."""
    z = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return z.compress(data) + z.flush()


def stored_block(data: bytes, final: bool) -> bytes:
    """A deflate stored block: header bits in their own byte, LEN, NLEN, bytes."""
    assert len(data) <= 0xFFFF
    return bytes([1 if final else 0]) + struct.pack("<HH", len(data), len(data) ^ 0xFFFF) + data


def _canonical_codes(lengths):
    """Canonical Huffman codes (RFC 1951 3.2.2) for a list of code lengths."""
    top = max(lengths)
    count = [0] * (top + 1)
    for n in lengths:
        if n:
            count[n] += 1
    code, next_code = 0, [0] * (top + 2)
    for bits in range(1, top + 1):
        code = (code + count[bits - 1]) << 1 if bits > 1 else 0
        next_code[bits] = code
    codes = {}
    for symbol, n in enumerate(lengths):
        if n:
            codes[symbol] = (next_code[n], n)
            next_code[n] += 1
    return codes


def literals_with_one_distance_code(data: bytes, distance_length: int) -> bytes:
    """One final dynamic block holding `data` as literals, whose distance
    code is a single length (HDIST 1). A length of 15 asks the decoder for a
    32769-entry distance table; no copy ever uses it."""
    bits, nbits = 0, 0
    out = bytearray()

    def put(value, n):                      # a field, first bit lowest
        nonlocal bits, nbits
        bits |= value << nbits
        nbits += n
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    def put_code(code, n):                  # Huffman codes go first bit first
        put(int(format(code, "0%db" % n)[::-1], 2), n)

    literal_lengths = [9] * 256 + [1]       # 256 literals of 9 bits, end of block in 1: complete
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    code_length_lengths = [0] * 19
    code_length_lengths[9] = 1              # the three lengths in use: 9, 1 and the distance's
    code_length_lengths[1] = 2
    code_length_lengths[distance_length] = 2
    code_length_codes = _canonical_codes(code_length_lengths)
    literal_codes = _canonical_codes(literal_lengths)

    put(1, 1)                               # BFINAL
    put(2, 2)                               # dynamic codes
    put(257 - 257, 5)                       # HLIT
    put(1 - 1, 5)                           # HDIST
    put(19 - 4, 4)                          # HCLEN: all 19
    for symbol in order:
        put(code_length_lengths[symbol], 3)
    for n in literal_lengths + [distance_length]:
        put_code(*code_length_codes[n])
    for byte in data:
        put_code(*literal_codes[byte])
    put_code(*literal_codes[256])
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def gzip_member(payload: bytes = b"", *, flags: int = 0, method: int = 8,
                name: Optional[bytes] = None, comment: Optional[bytes] = None,
                extra: Optional[bytes] = None,
                body: Optional[bytes] = None, crc: Optional[int] = None,
                isize: Optional[int] = None, trailer_len: int = 8,
                level: int = 6, strategy: int = zlib.Z_DEFAULT_STRATEGY) -> bytes:
    """A gzip member around `payload`. `body` replaces the deflate data, `crc`
    and `isize` replace the trailer's fields, `trailer_len` cuts the trailer.
    Name and comment are written as given (add the zero byte yourself);
    `extra` is the extra field's bytes (its length is written before them and
    FEXTRA set); with FHCRC in `flags` the header's CRC-16 ends the header."""
    if extra is not None:
        flags |= FEXTRA
    out = struct.pack("<BBBBIBB", 0x1F, 0x8B, method, flags, FIXED_MTIME, 0, 3)
    if extra is not None:
        out += struct.pack("<H", len(extra)) + extra
    if name is not None:
        out += name
    if comment is not None:
        out += comment
    if flags & FHCRC:
        out += struct.pack("<H", zlib.crc32(out) & 0xFFFF)
    out += deflate(payload, level, strategy) if body is None else body
    trailer = struct.pack("<II", zlib.crc32(payload) if crc is None else crc,
                          (len(payload) if isize is None else isize) & 0xFFFFFFFF)
    return out + trailer[:trailer_len]


# ---------------------------------------------------------------------------
# Real tools

def write_tree(root: Path, tree: Tree) -> None:
    """Writes the tree with whole-second times, so that no tool needs an
    extension header for a time stamp."""
    for path in sorted(tree, key=lambda p: isinstance(tree[p], Hardlink)):
        target = root / path
        value = tree[path]
        if value != DIR:
            target.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(value, Symlink):
            target.symlink_to(value.target)
        elif isinstance(value, Hardlink):
            os.link(root / value.target, target)
        elif isinstance(value, Sparse):
            with open(target, "wb") as out:
                for offset, data in value.regions:
                    out.seek(offset)
                    out.write(data)
                out.truncate(value.size)
        elif value == DIR:
            target.mkdir(parents=True, exist_ok=True)
        else:
            target.write_bytes(value)
    for path in tree:
        os.utime(root / path, (FIXED_MTIME, FIXED_MTIME), follow_symlinks=False)


# ---------------------------------------------------------------------------
# GNU tar as the oracle

def snapshot_tree(root: Path) -> Tree:
    """{relative path: bytes, DIR or Symlink} of the regular files,
    directories and symbolic links under root; anything else there is an
    error of the fixture."""
    tree: Tree = {}
    for base, dirs, files in os.walk(root):
        for name in dirs + files:
            full = Path(base) / name
            rel = full.relative_to(root).as_posix()
            if full.is_symlink():
                tree[rel] = Symlink(os.readlink(full))
            elif full.is_dir() or full.is_file():
                tree[rel] = DIR if full.is_dir() else full.read_bytes()
            else:
                raise RuntimeError(f"the oracle made something other than a file, directory or link: {rel}")
    return tree


def gunzip_members(data: bytes, partial: bool = False) -> bytes:
    """What `gzip -dc` writes for a file of gzip members: each member in
    turn; zero bytes or anything else after the last are left alone. A
    member cut short is an error of the fixture, unless `partial` asks for
    what its bytes decode to."""
    out = b""
    while data[:2] == b"\x1f\x8b":
        member = zlib.decompressobj(31)
        out += member.decompress(data) + member.flush()
        if not member.eof:
            if partial:
                return out
            raise RuntimeError("a member of the fixture is cut short")
        data = member.unused_data
    return out


def gnu_tar_extracted(options, read: Callable[[Path], Tree]) -> Callable[[bytes], Tree]:
    """What `read` finds in the tree GNU tar extracts from an archive
    (gzip-compressed or not, its members decoded as `gzip -dc` does)."""
    def extract(archive: bytes) -> Tree:
        with tempfile.TemporaryDirectory(prefix="kevra2-oracle-") as temp:
            path = Path(temp) / "archive"
            path.write_bytes(gunzip_members(archive) if archive[:2] == b"\x1f\x8b" else archive)
            out = Path(temp) / "out"
            out.mkdir()
            run(["tar", "-x", *options, "-f", str(path)], out)
            return read(out)
    return extract


def gnu_tar_tree(*options: str) -> Callable[[bytes], Tree]:
    """The tree GNU tar extracts from an archive, as the expectation of a
    case: what kevra2 must leave too."""
    return gnu_tar_extracted(options, snapshot_tree)


def follow_links(root: Path) -> Tree:
    """The tree under root as `cp -rL` copies it, every symbolic link
    followed: a link to a file is a copy of it, a link to a directory a
    copy of its tree. A link that leads nowhere (dangling, or a loop) is
    left out, and so is one that leads to a directory the copy is inside
    already (cp's "cyclic" link: a link to its own parent)."""
    tree: Tree = {}

    def walk(directory: Path, prefix: str, inside) -> None:
        for name in sorted(os.listdir(directory)):
            path, rel = directory / name, prefix + name
            try:
                info = os.stat(path)
            except OSError:
                continue
            if stat.S_ISDIR(info.st_mode):
                if (info.st_dev, info.st_ino) not in inside:
                    tree[rel] = DIR
                    walk(path, rel + "/", inside | {(info.st_dev, info.st_ino)})
            else:
                tree[rel] = path.read_bytes()

    top = os.stat(root)
    walk(root, "", {(top.st_dev, top.st_ino)})
    return tree


def followed(tree: Tree) -> Tree:
    """A tree of links as follow_links copies it."""
    with tempfile.TemporaryDirectory(prefix="kevra2-followed-") as temp:
        write_tree(Path(temp), tree)
        return follow_links(Path(temp))


def gnu_tar_tree_followed(*options: str) -> Callable[[bytes], Tree]:
    """GNU tar's tree from an archive, copied with every link followed
    (follow_links): what kevra2 leaves where links become copies."""
    return gnu_tar_extracted(options, follow_links)


def dos_name(name: str) -> str:
    """The DOS program's 8.3 rewrite of an entry name: per component, eight
    characters of the base name and three of the extension; a second dot
    ends the component; a dot at a component's start (or right after the
    extension's dot) is dropped unless a '/' follows; ',', '+', '=' become
    '_'."""
    out = []
    read, position, limit = 0, 1, 8
    while read < len(name):
        c = name[read]
        if c == ".":
            if position == 1:
                if read + 1 == len(name):
                    break
                if name[read + 1] != "/":
                    read += 1
            elif limit == 3:
                position = 4
            else:
                limit, position = 3, 0
        if position <= limit:
            out.append("_" if name[read] in ",+=" else name[read])
        read += 1
        position += 1
        if read < len(name) and name[read] == "/":
            limit, position = 8, 0
    return "".join(out)


def dos_tree(expected: Callable[[bytes], Tree]) -> Callable[[bytes], Tree]:
    """The same tree under the DOS program's 8.3 names."""
    def converted(archive: bytes) -> Tree:
        tree = expected(archive)
        result = {dos_name(path): data for path, data in tree.items()}
        assert len(result) == len(tree), "two names of the fixture meet in 8.3 form"
        return result
    return converted


def run(argv, cwd: Path) -> None:
    done = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"fixture tool failed: {argv}: {done.stderr.decode(errors='replace')}")


def tool_tar(argv: Iterable[str], tree: Tree, members: Optional[Iterable[str]] = None) -> Builder:
    """Runs a tar-creating tool in a directory holding `tree`; the tool is
    given `-f out.tar` and the members (default: the tree's top-level names,
    so that no './' entry appears)."""
    def build(work: Path) -> bytes:
        src = work / "src"
        src.mkdir()
        write_tree(src, tree)
        names = members if members is not None else sorted({p.split("/")[0] for p in tree})
        out = work / "out.tar"
        run(list(argv) + ["-f", str(out)] + list(names), src)
        return out.read_bytes()
    return build


def perl_archive_tar(tree: Tree, gzip: bool = False) -> Builder:
    """Perl's Archive::Tar (a core module), which writes its numbers padded
    with spaces as old tars did; every path of the tree named, in order."""
    def build(work: Path) -> bytes:
        src = work / "src"
        src.mkdir()
        write_tree(src, tree)
        out = work / "out.tar"
        script = "use Archive::Tar; Archive::Tar->create_archive(shift, shift, @ARGV) or die Archive::Tar->error"
        run(["perl", "-e", script, str(out), "9" if gzip else "0", *complete_paths(tree)], src)
        return out.read_bytes()
    return build


def complete_paths(tree: Tree) -> List[str]:
    """Every path of the tree and every directory above one, parents first."""
    paths = set(tree)
    for path in tree:
        parts = path.split("/")
        paths.update("/".join(parts[:i]) for i in range(1, len(parts)))
    return sorted(paths)


def git_archive(tree: Tree, *options: str) -> Builder:
    """`git archive HEAD` of a repository holding the tree (a commit with
    fixed author, committer and time, so the archive is the same each run)."""
    def build(work: Path) -> bytes:
        repo = work / "repo"
        repo.mkdir()
        write_tree(repo, tree)
        env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.org",
                   GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.org",
                   GIT_AUTHOR_DATE="@1000000000 +0000", GIT_COMMITTER_DATE="@1000000000 +0000",
                   GIT_CONFIG_GLOBAL=os.devnull, GIT_CONFIG_NOSYSTEM="1")
        for argv in (["git", "init", "-q", "."], ["git", "add", "-A"], ["git", "commit", "-q", "-m", "fixture"]):
            done = subprocess.run(argv, cwd=repo, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if done.returncode != 0:
                raise RuntimeError(f"fixture tool failed: {argv}: {done.stderr.decode(errors='replace')}")
        done = subprocess.run(["git", "archive", *options, "HEAD"], cwd=repo, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise RuntimeError(f"git archive failed: {done.stderr.decode(errors='replace')}")
        return done.stdout
    return build


def joined(*builders: Builder) -> Builder:
    """The archives one after another, as `cat a b > c` makes them."""
    def build(work: Path) -> bytes:
        parts = []
        for i, builder in enumerate(builders):
            part = work / f"part{i}"
            part.mkdir()
            parts.append(builder(part))
        return b"".join(parts)
    return build


def python_tar(fmt: int, tree: Tree) -> Builder:
    """Python's tarfile in the given format, members in sorted order."""
    def build(work: Path) -> bytes:
        src = work / "src"
        src.mkdir()
        write_tree(src, tree)
        out = work / "out.tar"
        with tarfile.open(out, "w", format=fmt) as archive:
            for path in sorted(tree):
                archive.add(src / path, arcname=path, recursive=False)
        return out.read_bytes()
    return build


def python_members(fmt: int, members) -> Builder:
    """Python's tarfile writing TarInfo records as given: (TarInfo fields, data)."""
    def build(work: Path) -> bytes:
        out = work / "out.tar"
        with tarfile.open(out, "w", format=fmt) as archive:
            for fields, data in members:
                info = tarfile.TarInfo(fields.pop("name"))
                info.mtime = FIXED_MTIME
                for key, value in fields.items():
                    setattr(info, key, value)
                info.size = len(data)
                archive.addfile(info, _Bytes(data) if data else None)
        return out.read_bytes()
    return build


class _Bytes:
    """The file object tarfile.addfile reads a member's data from."""
    def __init__(self, data: bytes):
        self.data, self.pos = data, 0

    def read(self, n: int = -1) -> bytes:
        end = len(self.data) if n < 0 else self.pos + n
        piece, self.pos = self.data[self.pos:end], min(end, len(self.data))
        return piece


def compressed(argv: Iterable[str], inner: Builder, out_name: Optional[str] = None) -> Builder:
    """Writes the inner archive to a file named t.tar and compresses it with a
    tool that writes to standard output, or, when `out_name` is given, with
    one that writes that file."""
    def build(work: Path) -> bytes:
        plain = work / "t.tar"
        plain.write_bytes(inner(work))
        if out_name is None:
            done = subprocess.run(list(argv) + [str(plain)], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, cwd=work)
            if done.returncode != 0:
                raise RuntimeError(f"fixture tool failed: {argv}: {done.stderr!r}")
            return done.stdout
        run(list(argv), work)
        return (work / out_name).read_bytes()
    return build


# ---------------------------------------------------------------------------
# Gzip files of several members, and damaged ones

def compress_with(tool: str, data: bytes) -> bytes:
    """One gzip member of `data` made by gzip, pigz or Python."""
    if tool == "python":
        return gzip_member(data)
    done = subprocess.run([tool, "-c"], input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise RuntimeError(f"fixture tool failed: {tool}: {done.stderr!r}")
    return done.stdout


def members(inner: Builder, cuts: Iterable[int], tools: Iterable[str]) -> Builder:
    """The inner archive cut at the given offsets, each piece a gzip member
    of its own (made by the tools in turn), the members one after another."""
    def build(work: Path) -> bytes:
        data = inner(work)
        bounds = [0] + [c for c in cuts if c < len(data)] + [len(data)]
        tool_list = list(tools)
        return b"".join(compress_with(tool_list[i % len(tool_list)], data[a:b])
                        for i, (a, b) in enumerate(zip(bounds, bounds[1:])))
    return build


def then(build: Builder, tail: bytes) -> Builder:
    """The archive with `tail` after it."""
    return lambda work: build(work) + tail


def whole_after_gunzip(source: Tree, tool: str = "gzip") -> Callable[[bytes], Tree]:
    """The entries that `gzip -dc ARCHIVE | tar xf -` (or `tool -dc`) leaves
    whole (as they are in `source`): what a damaged or cut .tgz must still
    give."""
    def expected(archive: bytes) -> Tree:
        with tempfile.TemporaryDirectory(prefix="kevra2-oracle-") as temp:
            path = Path(temp) / "archive"
            path.write_bytes(archive)
            out = Path(temp) / "out"
            out.mkdir()
            subprocess.run(f"{tool} -dc '{path}' | tar -xf -", shell=True, cwd=out,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            tree = snapshot_tree(out)
        return {p: d for p, d in tree.items() if d != DIR and source.get(p) == d}
    return expected


# ---------------------------------------------------------------------------
# xz, zstd and bzip2

def decoded_by(tool: str, data: bytes) -> bytes:
    """What `tool -dc` writes for `data`, as far as it decodes (a cut or
    damaged stream too): the same library decodes it as the program does."""
    return subprocess.run([tool, "-dc"], input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout


def piped(argv: Iterable[str], inner: Builder) -> Builder:
    """The inner archive compressed by a tool reading standard input (so
    that it knows no size in advance, as from a pipe)."""
    def build(work: Path) -> bytes:
        done = subprocess.run(list(argv), input=inner(work), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if done.returncode != 0:
            raise RuntimeError(f"fixture tool failed: {argv}: {done.stderr!r}")
        return done.stdout
    return build


def python_tar_compressed(mode: str, tree: Tree) -> Builder:
    """Python's tarfile writing the tree compressed itself (mode "w:xz",
    "w:bz2"), members in sorted order."""
    def build(work: Path) -> bytes:
        src = work / "src"
        src.mkdir()
        write_tree(src, tree)
        out = work / "out.tar"
        with tarfile.open(out, mode) as archive:
            for path in sorted(tree):
                archive.add(src / path, arcname=path, recursive=False)
        return out.read_bytes()
    return build


def zstd_skippable(data: bytes, magic: int = 0x184D2A50) -> bytes:
    """A zstd skippable frame holding `data`."""
    return struct.pack("<II", magic, len(data)) + data


def zstd_empty_frame(window_log: int) -> bytes:
    """A zstd frame that decodes to nothing and asks for a window of
    2^window_log bytes: a header with a window descriptor and no content
    size, then one empty raw block, the last."""
    return b"\x28\xb5\x2f\xfd" + bytes([0x00, (window_log - 10) << 3]) + b"\x01\x00\x00"


def xz_block_header_patched(data: bytes, offset: int, value: int) -> bytes:
    """An xz stream whose first block header has `value` at `offset` (from
    the header's start), its CRC32 made right again."""
    out = bytearray(data)
    start = 12
    size = (out[start] + 1) * 4
    out[start + offset] = value
    out[start + size - 4:start + size] = struct.pack("<I", zlib.crc32(bytes(out[start:start + size - 4])))
    return bytes(out)


def xz_block_dictionary_patched(data: bytes, block: int, value: int) -> bytes:
    """An xz stream whose block number `block` (from 0) asks for the LZMA2
    dictionary `value` (its properties byte), its header's CRC32 made right
    again. The blocks before it must give their compressed sizes, as
    `xz -T` writes them."""
    def vli(at: int) -> Tuple[int, int]:
        number, shift = 0, 0
        while True:
            byte = out[at]
            number |= (byte & 0x7F) << shift
            at, shift = at + 1, shift + 7
            if byte < 0x80:
                return number, at
    out = bytearray(data)
    check_size = {0: 0, 1: 4, 4: 8, 10: 32}[out[7] & 0x0F]
    start = 12
    for index in range(block + 1):
        size = (out[start] + 1) * 4
        flags = out[start + 1]
        at = start + 2
        compressed = 0
        if flags & 0x40:
            compressed, at = vli(at)
        if flags & 0x80:
            at = vli(at)[1]
        if index < block:
            assert flags & 0x40, "a block before it gives its compressed size"
            start += size + compressed + (-compressed) % 4 + check_size
    filter_id, at = vli(at)
    assert filter_id == 0x21, "an LZMA2 block"
    at = vli(at)[1]   # the size of its properties: one byte
    out[at] = value
    out[start + size - 4:start + size] = struct.pack("<I", zlib.crc32(bytes(out[start:start + size - 4])))
    return bytes(out)


def xz_flags_patched(data: bytes, flags: int) -> bytes:
    """An xz stream whose header's second flags byte is `flags` (the check
    type in its low four bits, the others reserved), its CRC32 made right
    again (the footer, which repeats the flags, is left as it was)."""
    out = bytearray(data)
    out[7] = flags
    out[8:12] = struct.pack("<I", zlib.crc32(bytes(out[6:8])))
    return bytes(out)
