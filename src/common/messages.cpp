// Reporting diagnostics.
#include "common/messages.h"

#include "platform.h"
#include "version.h"

// The banner is one string for one puts(): lines 5 and 6 start with a space,
// and the two newlines after line 6 plus the one puts() adds leave two empty
// lines at the end.
const char BANNER[] =
    "\n"
    "kevra2 " KEVRA2_VERSION " - extracts tar archives, plain or compressed\n"
    "written for Linux/POSIX, 32-bit Windows and 16-bit DOS\n"
    "USAGE: KEVRA2 <filename> to extract from TGZ/TAR archive\n"
    " The archive's files and directories are written under the\n"
    " current directory; nothing is printed unless something goes wrong.\n"
    "\n";

const char MSG_CANT_OPEN_INPUT[] = "derave: error - can't open input file";
const char MSG_BAD_GZIP_TYPE[] = "derave: error - can't handle this type of .gz file";
const char MSG_UNEXPECTED_EOF[] = "derave: error - unexpected end of file";
const char MSG_NO_WRITE_BUFFER[] = "derave: error - can't allocate memory for write buffer";
const char MSG_INFLATE_NO_MEMORY[] = "derave: error - inflate out of memory";
const char MSG_BAD_COMPRESSED_DATA[] = "derave: bad compressed data";
const char MSG_CANT_READ_CRC[] = "derave: error - can't read stored crc";
const char MSG_CRC_MISMATCH[] = "derave: error - broken file(s), crc32 error!";
const char MSG_NOT_SUPPORTED[] = "derave: error - not a supported archive type";
const char MSG_NO_READ_BUFFER[] = "derave: error - can't allocate memory";
const char MSG_CANT_MAKE_DIRECTORY[] = "derave: error - unable to create directory";
const char MSG_CANT_CREATE_FILE[] = "derave: error - can't create file, skipping file:";
const char MSG_DISK_FULL[] = "derave: error - can't write file, disk full?";
const char MSG_DAMAGED_HEADER[] = "derave: error - damaged header, skipping to the next header";
const char MSG_LINK_LEADS_OUT[] = "derave: error - link leads outside, skipping file:";
const char MSG_UNDER_A_LINK[] = "derave: error - name goes through a link, skipping file:";
const char MSG_IS_THE_ARCHIVE[] = "derave: error - name is the archive being read, skipping file:";
const char MSG_NAME_TOO_LONG[] = "derave: error - name too long for this system, skipping file:";
const char MSG_NAME_RESERVED[] = "derave: error - name reserved by this system, skipping file:";
const char MSG_LINK_TO_NOTHING[] = "derave: error - link leads to nothing extracted, skipping file:";
const char MSG_NOT_A_FILE_SOURCE[] = "derave: error - link source is not a file, skipping file:";
const char MSG_OTHER_VOLUME[] = "derave: error - file begun on another volume, skipping file:";
const char MSG_BAD_SPARSE_MAP[] = "derave: error - sparse file map not usable, skipping file:";
const char MSG_TOO_MANY_LINKS[] = "derave: error - too many links to copy, skipping file:";
const char MSG_TOO_MANY_LINKS_TO_CHECK[] = "derave: error - too many links to check, skipping file:";
// The xz, zstd and bzip2 streams (src/filters); the DOS program reads none
// and, linking nothing that names them, carries none of these texts.
const char MSG_UNSUPPORTED_COMPRESSION[] = "derave: error - can't handle this type of compressed file";
const char MSG_WINDOW_TOO_LARGE[] = "derave: error - compression window too large (xz over 64 MiB, zstd over 128 MiB)";
const char MSG_CHECK_MISMATCH[] = "derave: error - broken file(s), checksum error!";

namespace {

uint8_t anything_reported = 0;
void (*report_barrier)() = nullptr;

constexpr char OCTAL_DIGITS[] = "01234567";

}  // namespace

void set_report_barrier(void (*barrier)()) { report_barrier = barrier; }

void report(const char* message)
{
    if (report_barrier != nullptr) {
        report_barrier();
    }
    anything_reported = 1;
    puts(message);
}

namespace {

// The length of the UTF-8 character that starts at `p` (2 to 4 bytes, no
// overlong form, no surrogate, nothing above U+10FFFF), or 0 when the
// bytes there are not one.
uword_t utf8_length(const uint8_t* p)
{
    uword_t length = 0;
    uint32_t lowest = 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        lowest = 0x800;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    uint32_t code = p[0] & (0x7F >> length);
    for (uword_t i = 1; i < length; i++) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;   // the name's zero byte ends a cut character here too
        }
        code = code << 6 | (p[i] & 0x3F);
    }
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < lowest || surrogate || code > 0x10FFFF ? 0 : length;
}

// Whether the byte at `p` is printed as an escape, and over how many bytes
// that decision runs (`*span`): control characters, DEL and the backslash;
// where C1 controls are escaped, the bytes 0x80..0x9F outside a UTF-8
// character and the UTF-8 forms of U+0080..U+009F, both bytes. Everything
// else, UTF-8 text included, is printed as it is.
bool needs_escape(const uint8_t* p, uword_t* span)
{
    *span = 1;
    const uint8_t c = p[0];
    if (c < 0x80) {
        return c < 32 || c == 127 || c == '\\';
    }
    if (!ESCAPE_C1_CONTROLS) {
        return false;
    }
    const uword_t length = utf8_length(p);
    if (length == 0) {
        return c <= 0x9F;
    }
    *span = length;
    return c == 0xC2 && p[1] <= 0x9F;
}

}  // namespace

// The name goes out in pieces through a small buffer, each escape written
// whole, so no name is too long to print.
void report_name(const char* name)
{
    anything_reported = 1;
    char piece[64];
    uword_t used = 0;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(name);;) {
        // Room for the longest run written at once: two escaped bytes.
        if (used > sizeof(piece) - 9 || *p == '\0') {
            piece[used] = '\0';
            print_text(piece);
            used = 0;
            if (*p == '\0') {
                break;
            }
        }
        uword_t span = 1;
        if (!needs_escape(p, &span)) {
            for (uword_t i = 0; i < span; i++) {
                piece[used++] = static_cast<char>(*p++);
            }
            continue;
        }
        for (uword_t i = 0; i < span; i++) {
            const uint8_t c = *p++;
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
    }
    print_text("\n");
}

void report_skipped(const char* message, const char* name)
{
    report(message);
    report_name(name);
}

int diagnostics_reported() { return anything_reported; }

void reset_diagnostics() { anything_reported = 0; }
