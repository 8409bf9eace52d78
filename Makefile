# Two commands for a new user (as root on Debian; both install what is missing):
#   make extract ARCHIVE=path/to/x.tgz [DEST=out]   build kevra2, extract into DEST
#   make test                                       build every deliverable, run every test
# And the pieces: make host | asan | win32 | dos | fuzz-smoke | bench

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEST ?= out
FUZZ_SECONDS ?= 150

.PHONY: deps host asan win32 dos extract test test-host test-asan test-win32 test-dos fuzz-smoke bench

deps:
	@bash scripts/install-deps.sh

host: deps
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

win32: deps
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

dos: deps
	cmake --preset dos
	cmake --build --preset dos -j $(JOBS)

# Builds only the program, then runs it inside DEST, so the archive's files
# land there.
extract: deps
	cmake --preset host >/dev/null
	cmake --build --preset host --target kevra2 -j $(JOBS)
	@test -n "$(ARCHIVE)" || { echo "usage: make extract ARCHIVE=path/to/archive.tgz [DEST=out]"; exit 2; }
	@test -f "$(ARCHIVE)" || { echo "no such archive: $(ARCHIVE)"; exit 2; }
	@archive="$$(realpath "$(ARCHIVE)")"; mkdir -p "$(DEST)" && cd "$(DEST)" && "$(CURDIR)/build/host/kevra2" "$$archive"

test-host: host
	ctest --preset host

test-asan: asan
	ctest --preset asan

test-win32: win32
	ctest --preset win32

test-dos: dos
	ctest --preset dos

fuzz-smoke: deps
	bash tests/fuzz/run_fuzz.sh $(FUZZ_SECONDS)

test: test-host test-asan test-win32 test-dos fuzz-smoke

bench: deps
	bash bench/run.sh
