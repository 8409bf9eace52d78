// Fuzz target: the DOS 8.3 name conversion, alone and inside the extractor.
//
// Input: [typeflag] name bytes (up to the first zero, at most 100).
// This target links an extractor compiled with the DOS setting, so each
// accepted header's name goes through the conversion and then through the
// extractor's own steps (relative name, refusal of '..' components), as in
// the DOS deliverable.
//
// Checked on the conversion: the name never grows; it is the stored name
// with bytes dropped and ',', '+', '=' replaced, in order (so the write
// index never passed the read index); every separator ('/' and '\\', both
// separators on DOS) stays; no component keeps
// more than 8 characters before its dot or 3 after it; a name already in
// 8.3 form is unchanged. Checked on the extractor: whatever the converted
// name, nothing is created or changed outside the extraction directory.
// The conversion itself may turn a harmless component into '..' ("..."
// becomes ".."); the extractor's refusal comes after the conversion, so
// that is contained, and the sandbox check proves it.
#include <stdint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "dos/dos_name.h"
#include "fuzz_support.h"
#include "tar/tar_extract.h"
#include "tar/tar_header.h"

namespace {

char dos_character(char c) { return (c == ',' || c == '+' || c == '=') ? '_' : c; }

bool separates(char c) { return c == '/' || c == '\\'; }

bool is_plain_component_character(char c)
{
    return c != '\0' && !separates(c) && c != '.' && c != ',' && c != '+' && c != '=';
}

// The names the conversion leaves alone: no separator at the start, and
// every component one to eight characters, then at most one dot and at most
// three characters, none of them ',', '+', '='; a separator may end the
// name.
bool is_already_dos_form(const char* name)
{
    if (separates(name[0]) || name[0] == '\0') {
        return false;
    }
    const char* p = name;
    while (*p != '\0') {
        int base = 0;
        while (is_plain_component_character(*p)) {
            base++;
            p++;
        }
        if (base < 1 || base > 8) {
            return false;
        }
        if (*p == '.') {
            p++;
            int extension = 0;
            while (is_plain_component_character(*p)) {
                extension++;
                p++;
            }
            if (extension > 3) {
                return false;
            }
        }
        if (separates(*p)) {
            p++;
        } else if (*p != '\0') {
            return false;
        }
    }
    return true;
}

void check_conversion(const char* stored, size_t length)
{
    // Exactly the name and its zero, so a read or write past them is seen.
    char* name = static_cast<char*>(malloc(length + 1));
    memcpy(name, stored, length + 1);
    convert_name_for_dos(name);
    const size_t converted = strlen(name);
    if (converted > length) {
        fuzz_fail("the conversion made the name longer", stored);
    }
    size_t read = 0;
    size_t slashes_in = 0;
    size_t slashes_out = 0;
    for (size_t i = 0; i < length; i++) {
        slashes_in += separates(stored[i]);
    }
    for (size_t write = 0; write < converted; write++) {
        const char c = name[write];
        slashes_out += separates(c);
        if (c == ',' || c == '+' || c == '=') {
            fuzz_fail("a ',', '+' or '=' survived the conversion", stored);
        }
        while (read < length && dos_character(stored[read]) != c) {
            read++;
        }
        if (read == length) {
            fuzz_fail("the converted name is not the stored one with bytes dropped", stored);
        }
        read++;
    }
    if (slashes_in != slashes_out) {
        fuzz_fail("the conversion dropped a separator", stored);
    }
    // Component limits, after a leading separator, which counts as a
    // character of the first component.
    int in_base = 0;
    int in_extension = -1;
    for (size_t i = 0; i < converted; i++) {
        const char c = name[i];
        if (separates(c) && i != 0) {
            in_base = 0;
            in_extension = -1;
        } else if (c == '.' && in_extension < 0 && in_base != 0) {
            in_extension = 0;
        } else if (in_extension >= 0) {
            in_extension++;
        } else {
            in_base++;
        }
        if (in_base > 8 || in_extension > 3) {
            fuzz_fail("a component longer than 8.3 after the conversion", name);
        }
    }
    if (is_already_dos_form(stored) && strcmp(name, stored) != 0) {
        fuzz_fail("a name already in 8.3 form was changed", stored);
    }
    free(name);
}

uint8_t archive[4 * TAR_BLOCK_SIZE];

// One entry with one data byte, then a second entry that must be found
// after it, then the end of the archive.
void make_archive(const char* name, size_t length, uint8_t typeflag)
{
    memset(archive, 0, sizeof archive);
    for (int entry = 0; entry < 2; entry++) {
        uint8_t* block = archive + entry * 2 * TAR_BLOCK_SIZE;
        if (entry == 0) {
            memcpy(block, name, length);
            block[TAR_TYPEFLAG_OFFSET] = typeflag;
        } else {
            memcpy(block, "after", 5);
            block[TAR_TYPEFLAG_OFFSET] = '0';
        }
        memcpy(block + 100, "0000644", 8);
        memcpy(block + TAR_SIZE_OFFSET, "00000000001", 12);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < TAR_BLOCK_SIZE; i++) {
            sum += (i >= TAR_CHECKSUM_OFFSET && i < TAR_CHECKSUM_OFFSET + TAR_CHECKSUM_SIZE) ? ' ' : block[i];
        }
        snprintf(reinterpret_cast<char*>(block + TAR_CHECKSUM_OFFSET), 8, "%06o", static_cast<unsigned>(sum));
        block[TAR_CHECKSUM_OFFSET + 7] = ' ';
        block[TAR_BLOCK_SIZE] = 'x';
    }
}

int extract_archive(void*) { return extract_tar_chunk(archive, sizeof archive); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    const uint8_t typeflag = data[0];
    char stored[TAR_NAME_SIZE + 1] = {};
    size_t length = 0;
    while (length < TAR_NAME_SIZE && 1 + length < size && data[1 + length] != 0) {
        stored[length] = static_cast<char>(data[1 + length]);
        length++;
    }
    if (length == 0) {
        return 0;   // a zero first byte is no header at all
    }
    check_conversion(stored, length);

    sandbox_setup();
    reset_tar_extractor();
    make_archive(stored, length, typeflag);
    sandbox_enter();
    capture_stdout_begin();
    int status = 0;
    const int exited = run_guarded(extract_archive, nullptr, &status);
    size_t printed = 0;
    const char* text = capture_stdout_end(&printed);
    reset_tar_extractor();
    // The second entry is found after the first, whatever became of it,
    // unless the first is an extension, whose data (one byte) names the
    // second or is its records.
    const bool after_found = access("after", F_OK) == 0;
    const bool extension = typeflag != 0 && strchr("LKxXg", typeflag) != nullptr;
    sandbox_leave();
    if (!after_found && !extension) {
        fuzz_fail("the entry after a converted name was not extracted", stored);
    }
    check_program_output(text, printed, status, exited, 0);
    return 0;
}
