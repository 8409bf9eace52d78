// Command-line driver: the program's entry.
//
// It prints the banner when no archive is named, opens the archive, chooses
// the compressed or the plain path by the file's content (never its name)
// and returns the exit status:
//    1  no archive named, or the archive cannot be opened
//   -1  gzip header rejected, or no memory for the staging buffer
//    2  end of file inside the deflate data, or a failed write (these end
//       the process from inside the pipeline with exit(2))
//    0  everything else, damaged data and unsupported archives included
#ifndef KEVRA2_DRIVER_H
#define KEVRA2_DRIVER_H

#include "platform.h"

// The archive, opened "rb" by the driver and never closed; every reader of
// the archive reads it directly.
extern FILE* input_file;

int kevra2_main(int argc, char** argv);

#endif
