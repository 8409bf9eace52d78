# Two commands for a new user (as root on Debian; both install what is missing):
#   make extract ARCHIVE=path/to/x.tgz [DEST=out]   build kevra2, extract into DEST
#   make test                                       build every deliverable, run every test
# Installing and releasing:
#   make install [PREFIX=/usr/local] [DESTDIR=]     bin/kevra2 and share/man/man1/kevra2.1
#   make dist                                       the release packages, in dist/
# And the pieces: make host | asan | tsan | win32 | dos | fuzz-smoke | test-dist | bench
#
# Each target installs only the packages it needs (scripts/install-deps.sh
# with the group named in its deps-* prerequisite).

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEST ?= out
FUZZ_SECONDS ?= 150
PREFIX ?= /usr/local

# The host build registers its tests when what they need is installed (as
# after `make test`); the program alone needs only the build packages. The
# choice stays in the build tree's cache (the presets leave KEVRA2_TESTS to
# it), and the test targets switch the tests on.
HOST_TESTS = $(shell bash scripts/install-deps.sh --check test && echo ON || echo OFF)

.PHONY: deps deps-build deps-dist deps-test deps-bench host asan tsan win32 dos extract install dist \
        test test-host test-asan test-tsan test-win32 test-dos test-dist fuzz-smoke bench

deps: deps-test

deps-build:
	@bash scripts/install-deps.sh build

deps-dist:
	@bash scripts/install-deps.sh dist

deps-test:
	@bash scripts/install-deps.sh test

deps-bench:
	@bash scripts/install-deps.sh bench

host: deps-build
	cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS)
	cmake --build --preset host -j $(JOBS)

asan: deps-test
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

tsan: deps-test
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

win32: deps-dist
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

dos: deps-dist
	cmake --preset dos
	cmake --build --preset dos -j $(JOBS)

# Builds only the program, then runs it inside DEST, so the archive's files
# land there.
extract: deps-build
	cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS) >/dev/null
	cmake --build --preset host --target kevra2 -j $(JOBS)
	@test -n "$(ARCHIVE)" || { echo "usage: make extract ARCHIVE=path/to/archive.tgz [DEST=out]"; exit 2; }
	@test -f "$(ARCHIVE)" || { echo "no such archive: $(ARCHIVE)"; exit 2; }
	@archive="$$(realpath "$(ARCHIVE)")"; mkdir -p "$(DEST)" && cd "$(DEST)" && "$(CURDIR)/build/host/kevra2" "$$archive"

# The host program and its manual page, under $(DESTDIR)$(PREFIX).
install: deps-build
	cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build --preset host --target kevra2 -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install build/host

# The three Release programs, then the packages (scripts/make_dist.py).
dist: deps-dist
	cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS) >/dev/null
	cmake --build --preset host --target kevra2 kevra2-debian-files -j $(JOBS)
	cmake --preset win32 >/dev/null
	cmake --build --preset win32 --target kevra2-win32 -j $(JOBS)
	cmake --preset dos >/dev/null
	cmake --build --preset dos --target kevra2-dos -j $(JOBS)
	python3 scripts/make_dist.py --out dist

test-host: deps-test
	cmake --preset host -DKEVRA2_TESTS=ON
	cmake --build --preset host -j $(JOBS)
	ctest --preset host

test-asan: asan
	ctest --preset asan

test-tsan: tsan
	ctest --preset tsan

test-win32: deps-test win32
	ctest --preset win32

test-dos: deps-test dos
	ctest --preset dos

# Unpacks each package of `make dist` and runs its program; checks that
# making them again gives the same bytes.
test-dist: deps-test dist
	cmake --preset host -DKEVRA2_TESTS=ON >/dev/null
	ctest --preset dist

fuzz-smoke: deps-test
	bash tests/fuzz/run_fuzz.sh $(FUZZ_SECONDS)

test: test-host test-asan test-tsan test-win32 test-dos fuzz-smoke test-dist

# bench/run.sh configures the host preset itself; configured here first,
# the tree registers no tests unless their packages are installed.
bench: deps-bench
	cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS) >/dev/null
	bash bench/run.sh
