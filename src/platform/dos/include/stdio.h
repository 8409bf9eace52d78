// Standard output of the DOS run-time: puts and text without a line end.
//
// The program reads its archive with read() through a buffer of its own
// and writes its files with write(), so the run-time has no streams.
#ifndef KEVRA2_DOS_STDIO_H
#define KEVRA2_DOS_STDIO_H

#include <stddef.h>
#include <stdint.h>

#define EOF (-1)

extern "C" {
// Writes the text and a line end to standard output (handle 1), with every
// line end as "\r\n", the DOS form, so that redirected output is a DOS text.
int puts(const char* text);
// Writes the text to standard output with no line end added, each "\n" as
// "\r\n".
int put_text(const char* text);
}

#endif
