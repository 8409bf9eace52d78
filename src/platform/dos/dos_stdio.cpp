// DOS run-time: puts and put_text on standard output.
#include "dos_runtime.h"

#include <stdio.h>
#include <unistd.h>

namespace {

constexpr int STDOUT_HANDLE = 1;

}  // namespace

// Each "\n" of the text is written as "\r\n"; the runs between them go out
// in one write each.
extern "C" int put_text(const char* text)
{
    static const char LINE_END[] = "\r\n";
    const char* run = text;
    for (const char* p = text;; p++) {
        if (*p == '\n' || *p == '\0') {
            if (write(STDOUT_HANDLE, run, static_cast<unsigned>(p - run)) < 0) {
                return EOF;
            }
            if (*p == '\0') {
                return 0;
            }
            if (write(STDOUT_HANDLE, LINE_END, 2) < 0) {
                return EOF;
            }
            run = p + 1;
        }
    }
}

// The text and then a line end, as "\r\n" like every "\n" in it.
extern "C" int puts(const char* text)
{
    if (put_text(text) == EOF) {
        return EOF;
    }
    return put_text("\n");
}
