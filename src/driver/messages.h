// Every text the program prints, in one table.
//
// Each diagnostic is one line on standard output, written with puts().
// The module that finds a condition prints its line; the texts live here so
// that the whole of what a user can see is in one place.
#ifndef KEVRA2_MESSAGES_H
#define KEVRA2_MESSAGES_H

#include "version.h"

// The banner is one string for one puts(): lines 5 and 6 start with a space,
// and the two newlines after line 6 plus the one puts() adds leave two empty
// lines at the end.
constexpr char BANNER[] =
    "\n"
    "kevra2 " KEVRA2_VERSION " - extracts tar archives, plain or gzip-compressed\n"
    "written for Linux/POSIX, 32-bit Windows and 16-bit DOS\n"
    "USAGE: KEVRA2 <filename> to extract from TGZ/TAR archive\n"
    " The archive's files and directories are written under the\n"
    " current directory; nothing is printed unless something goes wrong.\n"
    "\n";

constexpr char MSG_CANT_OPEN_INPUT[] = "derave: error - can't open input file";
constexpr char MSG_BAD_GZIP_TYPE[] = "derave: error - can't handle this type of .gz file";
constexpr char MSG_UNEXPECTED_EOF[] = "derave: error - unexpected end of file";
constexpr char MSG_NO_WRITE_BUFFER[] = "derave: error - can't allocate memory for write buffer";
constexpr char MSG_INFLATE_NO_MEMORY[] = "derave: error - inflate out of memory";
constexpr char MSG_BAD_COMPRESSED_DATA[] = "derave: bad compressed data";
constexpr char MSG_CANT_READ_CRC[] = "derave: error - can't read stored crc";
constexpr char MSG_CRC_MISMATCH[] = "derave: error - broken file(s), crc32 error!";
constexpr char MSG_NOT_SUPPORTED[] = "derave: error - not a supported archive type";
constexpr char MSG_NO_READ_BUFFER[] = "derave: error - can't allocate memory";
constexpr char MSG_CANT_MAKE_DIRECTORY[] = "derave: error - unable to create directory";
constexpr char MSG_CANT_CREATE_FILE[] = "derave: error - can't create file, skipping file:";
constexpr char MSG_DISK_FULL[] = "derave: error - can't write file, disk full?";

#endif
