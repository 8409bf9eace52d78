// Every text the program prints, in one table, and the one way to print a
// diagnostic.
//
// Each diagnostic is one line on standard output. The module that finds a
// condition reports its line through report(); the texts live here so that
// the whole of what a user can see is in one place, and report() keeps the
// one fact the exit status rests on: whether anything was reported.
#ifndef KEVRA2_MESSAGES_H
#define KEVRA2_MESSAGES_H

// The texts are defined once, in messages.cpp: the DOS program's data
// segment holds one copy of each.
extern const char BANNER[];
extern const char MSG_CANT_OPEN_INPUT[];
extern const char MSG_BAD_GZIP_TYPE[];
extern const char MSG_UNEXPECTED_EOF[];
extern const char MSG_NO_WRITE_BUFFER[];
extern const char MSG_INFLATE_NO_MEMORY[];
extern const char MSG_BAD_COMPRESSED_DATA[];
extern const char MSG_CANT_READ_CRC[];
extern const char MSG_CRC_MISMATCH[];
extern const char MSG_NOT_SUPPORTED[];
extern const char MSG_NO_READ_BUFFER[];
extern const char MSG_CANT_MAKE_DIRECTORY[];
extern const char MSG_CANT_CREATE_FILE[];
extern const char MSG_DISK_FULL[];
extern const char MSG_DAMAGED_HEADER[];
extern const char MSG_UNSUPPORTED_COMPRESSION[];
extern const char MSG_WINDOW_TOO_LARGE[];
extern const char MSG_CHECK_MISMATCH[];

// Why an entry is not made: each such message is followed by the entry's
// name on a line of its own (report_skipped).
extern const char MSG_LINK_LEADS_OUT[];
extern const char MSG_UNDER_A_LINK[];
extern const char MSG_IS_THE_ARCHIVE[];
extern const char MSG_NAME_TOO_LONG[];
extern const char MSG_NAME_RESERVED[];
extern const char MSG_LINK_TO_NOTHING[];
extern const char MSG_NOT_A_FILE_SOURCE[];
extern const char MSG_OTHER_VOLUME[];
extern const char MSG_BAD_SPARSE_MAP[];
extern const char MSG_TOO_MANY_LINKS[];
extern const char MSG_TOO_MANY_LINKS_TO_CHECK[];

// Prints `message` as one line and marks the run as not clean.
void report(const char* message);

// Has `barrier` called before each message is printed: work still under
// way that may yet report (a write behind the extraction) finishes first,
// so that messages come out in the order of what they are about.
void set_report_barrier(void (*barrier)());

// Prints an entry name as the line after a message. Bytes 1..31, 127 and
// the backslash are shown as \n, \t, \\ or a backslash and three octal
// digits (\033), and so, on a terminal that reads UTF-8, are the C1
// controls (0x80..0x9F alone, and U+0080..U+009F in UTF-8), so that a name
// can neither forge a line nor reach the terminal as a control sequence;
// every other byte (UTF-8 text included) is printed as it is.
void report_name(const char* name);

// Prints `message`, then `name` on the next line (report_name): the
// form of every message that names what it is about.
void report_skipped(const char* message, const char* name);

// 1 when anything has been reported since the start (or the last reset).
int diagnostics_reported();
void reset_diagnostics();

#endif
