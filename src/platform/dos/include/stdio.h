// Buffered streams of the DOS run-time: reading a file, and puts.
//
// A stream reads its file through a FILE_BUFFER_SIZE-byte buffer inside the
// stream, so byte reads cost a DOS call only once per buffer. Only reading
// is supported ("rb"); output goes through puts, unbuffered.
#ifndef KEVRA2_DOS_STDIO_H
#define KEVRA2_DOS_STDIO_H

#include <stddef.h>
#include <stdint.h>

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

// The stream buffer sits in the 64 KiB data segment beside the window, so
// its size is part of the segment budget.
constexpr uint16_t FILE_BUFFER_SIZE = 512;
// One stream is enough: the program reads one archive.
constexpr uint16_t FOPEN_MAX = 1;

struct FILE {
    int16_t handle;     // DOS handle while `in_use`
    uint16_t pos;       // next byte of `buffer` to hand out
    uint16_t len;       // bytes of `buffer` that hold file data
    uint8_t eof;        // a read found the end of the file
    uint8_t error;      // a read failed
    uint8_t in_use;     // the slot holds an open stream
    uint8_t buffer[FILE_BUFFER_SIZE];
};

extern "C" {
FILE* fopen(const char* name, const char* mode);  // mode "rb" only
int fclose(FILE* stream);
size_t fread(void* buffer, size_t size, size_t count, FILE* stream);
int fseek(FILE* stream, long offset, int origin);
long ftell(FILE* stream);
int feof(FILE* stream);
int ferror(FILE* stream);
int fgetc(FILE* stream);
int getc(FILE* stream);
// Writes the text and a line end to standard output (handle 1), with every
// line end as "\r\n", the DOS form, so that redirected output is a DOS text.
int puts(const char* text);
}

#endif
