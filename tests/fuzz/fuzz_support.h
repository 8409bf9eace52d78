// Shared pieces of the fuzz targets: a private sandbox directory, a guard
// that turns the pipeline's exit(2) into a return, capture of what the
// program prints, and the checks every target makes on the result.
//
// The program ends the process from inside the pipeline with exit(2) when
// a write of entry data fails. libFuzzer would report that as a
// crash, and running each input in a forked child would lose the coverage
// the child gathers. So the fuzz binaries are linked with --wrap=exit: while
// a run is guarded, exit() records its status and jumps back to the guard.
// The core code holds no destructors or locks across that jump (plain
// procedural code), so nothing is skipped but the rest of the run, which
// the harness then cleans up: input stream, open output file, buffers.
#ifndef KEVRA2_TESTS_FUZZ_SUPPORT_H
#define KEVRA2_TESTS_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

// A failed check: the reason on stderr, then abort(), which libFuzzer and
// the replayer both report with the input that caused it.
[[noreturn]] void fuzz_fail(const char* what, const char* detail);

// ---- Sandbox ---------------------------------------------------------------
// base/archive  the input file of a whole-program run
// base/sentinel a file beside the extraction directory that must not change
// base/out/     the extraction directory, the current directory during a run
// Made once per process under $TMPDIR (or the C library's temporary
// directory) and removed at exit.
void sandbox_setup();
const char* sandbox_archive_path();
void sandbox_write_archive(const uint8_t* data, size_t size);
// Empties out/ and makes it the current directory.
void sandbox_enter();
// Goes back to the directory the process started in, checks that nothing
// appeared or changed beside out/, and that no file descriptor was leaked.
void sandbox_leave();

// ---- Guarded runs --------------------------------------------------------
// Calls body(arg). Returns 0 when it returned (its result in *status) and 1
// when it called exit() (the exit status in *status); then every block the
// run allocated and did not free has been freed, as by the process exit.
int run_guarded(int (*body)(void*), void* arg, int* status);

// ---- Captured standard output --------------------------------------------
void capture_stdout_begin();
// Ends the capture; the text stays valid until the next capture begins.
const char* capture_stdout_end(size_t* length);

// Every line is one of the program's messages (the line after "can't
// create file, skipping file:" is the entry name, printable, on one line).
// `exited` says the run ended through exit(): then the status must be 2
// after the write failure's message. `status_is_main` says the status came
// from the driver's entry: 0 exactly when nothing was printed, and 1, -1
// and 2 each after the messages that lead to them.
void check_program_output(const char* text, size_t length, int status, int exited, int status_is_main);

#endif
