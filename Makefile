# Two commands for a new user (as root on Debian 12; both install what is missing):
#   make extract ARCHIVE=path/to/x.tgz [DEST=out]   build kevra2, extract into DEST
#   make test                                       build every deliverable, run every test
# Installing and releasing:
#   make install [PREFIX=/usr/local] [DESTDIR=]     bin/kevra2, share/man/man1/kevra2.1,
#                                                   share/doc/kevra2/README.md and LICENSE
#   make dist                                       the release packages, in dist/
# And the pieces: make host | asan | tsan | win32 | dos | linux | fuzz-smoke | test-dist | bench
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

.PHONY: deps deps-build deps-dist deps-test deps-bench host asan tsan win32 dos linux extract install dist \
        test test-host test-asan test-tsan test-win32 test-dos test-dist fuzz-smoke bench

deps: deps-test

deps-build:
	@bash scripts/install-deps.sh build

deps-dist:
	@bash scripts/install-deps.sh dist

deps-test:
	@bash scripts/install-deps.sh test

deps-bench:
	@bash scripts/install-deps.sh bench dist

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

# The Linux release program: statically linked with musl, so that it runs
# whatever C library a system has (cmake/toolchain-linux-musl.cmake).
linux: deps-dist
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

# Checks the archive is there, builds only the program (quietly: what the
# build writes to standard error, its warnings and errors, still shows),
# then runs it inside DEST, so the archive's files land there, and says
# what became of it. A status other than 0 is make's failure too.
extract:
	@test -n "$(ARCHIVE)" || { echo "usage: make extract ARCHIVE=path/to/archive.tgz [DEST=out]"; exit 2; }
	@test -e "$(ARCHIVE)" || { echo "no such archive: $(ARCHIVE)"; exit 2; }
	@test ! -d "$(ARCHIVE)" || { echo "$(ARCHIVE) is a directory, not an archive"; exit 2; }
	@bash scripts/install-deps.sh build
	@echo "building kevra2"
	@cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS) >/dev/null
	@cmake --build --preset host --target kevra2 -j $(JOBS) >/dev/null
	@archive="$$(realpath "$(ARCHIVE)")"; mkdir -p "$(DEST)" && cd "$(DEST)" || exit 2; \
	echo "running build/host/kevra2 $(ARCHIVE) in $(DEST)/"; \
	"$(CURDIR)/build/host/kevra2" "$$archive"; status=$$?; \
	case $$status in \
	  0) outcome="extracted $(ARCHIVE) into $(DEST)/";; \
	  1) outcome="nothing extracted from $(ARCHIVE)";; \
	  2) outcome="$(ARCHIVE) not extracted whole into $(DEST)/ (see the messages above)";; \
	  *) outcome="$(ARCHIVE) refused (its gzip, xz or zstd header, a window over the limit, or no memory)";; \
	esac; \
	echo "$$outcome: status $$status"; exit $$status

# The host program, its manual page, README.md and LICENSE, under
# $(DESTDIR)$(PREFIX).
install: deps-build
	cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build --preset host --target kevra2 -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install build/host

# The three Release programs, then the packages (scripts/make_dist.py).
# The Linux packages take the static program of the linux preset.
dist: deps-dist
	cmake --preset linux >/dev/null
	cmake --build --preset linux --target kevra2 kevra2-debian-files -j $(JOBS)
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

# Every suite in turn, a failing one not stopping the rest
# (scripts/run_tests.sh), then one line adding up the tests of them all;
# make fails when any suite failed. Their logs stay in build/test-logs.
TEST_SUITES = test-host test-asan test-tsan test-win32 test-dos fuzz-smoke test-dist

test:
	@MAKE="$(MAKE)" bash scripts/run_tests.sh $(TEST_SUITES)

# bench/run.sh configures the host preset itself; configured here first,
# the tree registers no tests unless their packages are installed.
bench: deps-bench
	cmake --preset host -DKEVRA2_TESTS=$(HOST_TESTS) >/dev/null
	bash bench/run.sh
