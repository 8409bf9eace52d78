// Command-line driver: the program's entry.
//
// It prints the banner when no archive is named, opens the archive, chooses
// the path by the file's content (never its name): gzip, one of the
// formats read through a library (xz, zstd, bzip2: filters/filters.h), or
// a plain tar archive; and returns the exit status. The status is 0 exactly when nothing was
// printed:
//    1  no archive named, the archive cannot be opened, or it is not an
//       archive this program reads (nothing was extracted)
//   -1  a gzip, xz or zstd header that cannot be handled, a window over
//       the limit, or no memory for a buffer
//    2  the archive was not extracted whole: damaged or truncated data, a
//       CRC or trailer fault, an entry that could not be created or was
//       refused, a failed write
#ifndef KEVRA2_DRIVER_H
#define KEVRA2_DRIVER_H

int kevra2_main(int argc, char** argv);

#endif
