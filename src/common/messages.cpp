// Reporting diagnostics.
#include "common/messages.h"

#include "platform.h"

namespace {

uint8_t anything_reported = 0;

constexpr char OCTAL_DIGITS[] = "01234567";

}  // namespace

void report(const char* message)
{
    anything_reported = 1;
    puts(message);
}

// The name goes out in pieces through a small buffer, each escape written
// whole, so no name is too long to print.
void report_name(const char* name)
{
    anything_reported = 1;
    char piece[64];
    uword_t used = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name);; p++) {
        if (used > sizeof(piece) - 5 || *p == '\0') {
            piece[used] = '\0';
            print_text(piece);
            used = 0;
            if (*p == '\0') {
                break;
            }
        }
        const uint8_t c = *p;
        if (c >= 32 && c != 127 && c != '\\') {
            piece[used++] = static_cast<char>(c);
            continue;
        }
        piece[used++] = '\\';
        if (c == '\n') {
            piece[used++] = 'n';
        } else if (c == '\t') {
            piece[used++] = 't';
        } else if (c == '\\') {
            piece[used++] = '\\';
        } else {
            piece[used++] = OCTAL_DIGITS[c >> 6];
            piece[used++] = OCTAL_DIGITS[(c >> 3) & 7];
            piece[used++] = OCTAL_DIGITS[c & 7];
        }
    }
    print_text("\n");
}

int diagnostics_reported() { return anything_reported; }

void reset_diagnostics() { anything_reported = 0; }
