#!/usr/bin/env python3
"""The exit status as a DOS batch file sees it: after a sound archive, a
damaged one, a file that is no archive and a gzip file of another method,
the usual IF ERRORLEVEL tests (each true for its number and every higher
one) find 0, 2, 1 and 255.

    dos_errorlevel_test.py --program KEVRA2-DOS.EXE
"""
import argparse
import os
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

from fixtures import entry, gzip_member, text, END  # noqa: E402
from runners.dosbox import DOSBOX_CONF  # noqa: E402

SOUND = entry("a.txt", text(5000, 1)) + END
ARCHIVES = {
    "SOUND.TGZ": gzip_member(SOUND),
    "DAMAGED.TGZ": gzip_member(SOUND, crc=zlib.crc32(SOUND) ^ 1),
    "NOTES.TXT": b"not an archive\r\n" * 40,
    "REFUSED.TGZ": gzip_member(SOUND, method=9),
}
LEVELS = {"SOUND.TGZ": "0", "DAMAGED.TGZ": "2", "NOTES.TXT": "1", "REFUSED.TGZ": "255"}

# What the README shows: test the highest level first.
BATCH = "\r\n".join(["@ECHO OFF"] + [line for name in ARCHIVES for line in (
    [f"CD \\{name[:-4]}", f"\\KEVRA2.EXE \\{name} > NUL"]
    + [line for level in ("255", "2", "1") for line in (
        f"IF ERRORLEVEL {level} ECHO {name} {level} >> \\RESULT.TXT",
        f"IF ERRORLEVEL {level} GOTO N{name[:-4]}")]
    + [f"ECHO {name} 0 >> \\RESULT.TXT", f":N{name[:-4]}", "CD \\"])] + ["EXIT"]) + "\r\n"


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True, type=Path)
    program = parser.parse_args().program.resolve()
    with tempfile.TemporaryDirectory(prefix="kevra2-errorlevel-") as temp:
        root = Path(temp) / "c"
        root.mkdir()
        (root / "KEVRA2.EXE").write_bytes(program.read_bytes())
        for name, data in ARCHIVES.items():
            (root / name).write_bytes(data)
            (root / name[:-4]).mkdir()
        (root / "TEST.BAT").write_bytes(BATCH.encode("ascii"))
        conf = Path(temp) / "dosbox.conf"
        conf.write_text(DOSBOX_CONF)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=temp)
        env.pop("DISPLAY", None)
        subprocess.run(["dosbox", "-conf", str(conf), "-c", f"mount c \"{root}\"", "-c", "c:", "-c", "TEST.BAT"],
                       env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       cwd=temp, timeout=120)
        result = (root / "RESULT.TXT").read_text().split() if (root / "RESULT.TXT").exists() else []
    expected = [word for name in ARCHIVES for word in (name, LEVELS[name])]
    if result != expected:
        print(f"FAIL: the batch file saw {result}, expected {expected}")
        return 1
    print("sound 0, damaged 2, not an archive 1, refused header 255: as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
