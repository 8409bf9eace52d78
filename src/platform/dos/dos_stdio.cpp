// DOS run-time: buffered reading streams, and puts to standard output.
//
// A stream keeps `pos` and `len` into its buffer: bytes pos..len-1 are file
// data not yet handed out, and the DOS file position is just past them. The
// end-of-file indicator is set by a read that DOS answers with 0 bytes, as
// in the C library: a read that merely comes up short leaves it clear until
// the next read finds nothing.
#include "dos_runtime.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

// Zeroed at start-up like all static data: every slot is free.
FILE streams[FOPEN_MAX];

constexpr int STDOUT_HANDLE = 1;

// Fills the empty buffer from the file. 0: bytes are there; EOF: end of
// file or a read error, with the matching indicator set.
int refill(FILE* stream)
{
    const int got = read(stream->handle, stream->buffer, FILE_BUFFER_SIZE);
    stream->pos = 0;
    stream->len = got > 0 ? static_cast<uint16_t>(got) : 0;
    if (got < 0) {
        stream->error = 1;
        return EOF;
    }
    if (got == 0) {
        stream->eof = 1;
        return EOF;
    }
    return 0;
}

}  // namespace

extern "C" FILE* fopen(const char* name, const char* mode)
{
    if (mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    for (FILE& stream : streams) {
        if (stream.in_use == 0) {
            const int handle = open(name, O_RDONLY);
            if (handle < 0) {
                return nullptr;
            }
            stream.handle = static_cast<int16_t>(handle);
            stream.pos = 0;
            stream.len = 0;
            stream.eof = 0;
            stream.error = 0;
            stream.in_use = 1;
            return &stream;
        }
    }
    errno = EMFILE;
    return nullptr;
}

extern "C" int fclose(FILE* stream)
{
    const int result = close(stream->handle);
    stream->in_use = 0;
    return result < 0 ? EOF : 0;
}

extern "C" int fgetc(FILE* stream)
{
    if (stream->pos == stream->len && refill(stream) == EOF) {
        return EOF;
    }
    return stream->buffer[stream->pos++];
}

extern "C" int getc(FILE* stream)
{
    return fgetc(stream);
}

// Takes what the buffer holds first; a remainder of at least a buffer's
// size goes straight from DOS into the caller's memory, a smaller one
// through a refill.
extern "C" size_t fread(void* buffer, size_t size, size_t count, FILE* stream)
{
    const uint32_t wanted = static_cast<uint32_t>(size) * static_cast<uint32_t>(count);
    if (wanted == 0) {
        return 0;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint32_t done = 0;
    while (done < wanted) {
        if (stream->pos == stream->len) {
            const uint32_t rest = wanted - done;
            if (rest >= FILE_BUFFER_SIZE) {
                const int got = read(stream->handle, out + done, rest > 0xFFFF ? 0xFFFF : rest);
                if (got < 0) {
                    stream->error = 1;
                    break;
                }
                if (got == 0) {
                    stream->eof = 1;
                    break;
                }
                done += static_cast<uint32_t>(got);
                continue;
            }
            if (refill(stream) == EOF) {
                break;
            }
        }
        uint32_t piece = stream->len - stream->pos;
        if (piece > wanted - done) {
            piece = wanted - done;
        }
        memcpy(out + done, stream->buffer + stream->pos, piece);
        stream->pos = static_cast<uint16_t>(stream->pos + piece);
        done += piece;
    }
    return done / size;
}

// The buffer is dropped; a position relative to the current one counts from
// the next byte the caller would get, not from where DOS stands.
extern "C" int fseek(FILE* stream, long offset, int origin)
{
    if (origin == SEEK_CUR) {
        offset -= static_cast<long>(stream->len - stream->pos);
    }
    stream->pos = 0;
    stream->len = 0;
    if (lseek(stream->handle, offset, origin) < 0) {
        return -1;
    }
    stream->eof = 0;
    return 0;
}

extern "C" long ftell(FILE* stream)
{
    const long at = lseek(stream->handle, 0, SEEK_CUR);
    return at < 0 ? -1 : at - static_cast<long>(stream->len - stream->pos);
}

extern "C" int feof(FILE* stream)
{
    return stream->eof;
}

extern "C" int ferror(FILE* stream)
{
    return stream->error;
}

// Each "\n" of the text, and the line end that puts adds, is written as
// "\r\n"; the runs between them go out in one write each.
extern "C" int puts(const char* text)
{
    static const char LINE_END[] = "\r\n";
    const char* run = text;
    for (const char* p = text;; p++) {
        if (*p == '\n' || *p == '\0') {
            if (write(STDOUT_HANDLE, run, static_cast<unsigned>(p - run)) < 0 ||
                write(STDOUT_HANDLE, LINE_END, 2) < 0) {
                return EOF;
            }
            if (*p == '\0') {
                return 0;
            }
            run = p + 1;
        }
    }
}
