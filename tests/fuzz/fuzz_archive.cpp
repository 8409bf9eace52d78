// Fuzz target: the whole program on one archive.
//
// The input is written to the sandbox's archive file and the driver's entry
// runs with the extraction directory as the current directory, exactly as
// the program would run. Checked: the status is one the program promises
// (0 exactly when nothing was printed; 1, 2 and -1 after their messages),
// every printed line is one of its messages, nothing is created or changed
// beside the extraction directory, and no file descriptor or buffer
// outlives the run.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/archive_input.h"
#include "common/messages.h"
#include "driver/driver.h"
#include "driver/handoff.h"
#include "filters/xz_reader.h"
#include "fuzz_support.h"
#include "inflate/decode_table.h"
#include "inflate/window.h"
#include "tar/tar_extract.h"
#include "tar/write_behind.h"

namespace {

int run_program(void*)
{
    char program[] = "kevra2";
    char* argv[] = {program, const_cast<char*>(sandbox_archive_path()), nullptr};
    return kevra2_main(2, argv);
}

// Module state that a process would start with; a run that ended through
// exit() leaves it wherever it was. The extractor and the writing of files
// run in line: a guarded exit() jumps back on the thread that called it,
// which must be the one that runs the guard; and xz is decoded on that
// thread too, so that no decoder thread outlives a jump.
void reset_program_state()
{
    handoff_allow_threads(0);
    write_behind_allow_threads(0);
    xz_allow_threads(0);
    reset_tar_extractor();
    reset_diagnostics();
    set_buffer_source(nullptr);
    staging_buffer = nullptr;
    staging_write_ptr = nullptr;
    staging_count = 0;
    fail_table_allocation_at(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sandbox_setup();
    reset_program_state();
    sandbox_write_archive(data, size);
    sandbox_enter();

    capture_stdout_begin();
    int status = 0;
    const int exited = run_guarded(run_program, nullptr, &status);
    size_t length = 0;
    const char* text = capture_stdout_end(&length);

    // What the process exit would release.
    close_archive();
    if (!exited) {
        free(staging_buffer);   // an exit() has freed it with the rest
    }
    staging_buffer = nullptr;
    reset_tar_extractor();

    sandbox_leave();
    check_program_output(text, length, status, exited, 1);
    return 0;
}
