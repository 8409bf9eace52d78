// Every text the program prints, in one table, and the one way to print a
// diagnostic.
//
// Each diagnostic is one line on standard output. The module that finds a
// condition reports its line through report(); the texts live here so that
// the whole of what a user can see is in one place, and report() keeps the
// one fact the exit status rests on: whether anything was reported.
#ifndef KEVRA2_MESSAGES_H
#define KEVRA2_MESSAGES_H

// The banner is one string for one puts(): lines 5 and 6 start with a space,
// and the two newlines after line 6 plus the one puts() adds leave two empty
// lines at the end.
constexpr char BANNER[] =
    "\n"
    "kevra2 - extracts tar archives, plain or gzip-compressed\n"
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

// Prints `message` as one line and marks the run as not clean.
void report(const char* message);

// Prints an entry name as the line after a message. Bytes 1..31, 127 and
// the backslash are shown as \n, \t, \\ or a backslash and three octal
// digits (\033), so that a name can neither forge a line nor reach the
// terminal as a control sequence; every other byte (UTF-8 included) is
// printed as it is.
void report_name(const char* name);

// 1 when anything has been reported since the start (or the last reset).
int diagnostics_reported();
void reset_diagnostics();

#endif
