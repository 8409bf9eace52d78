// Reading pax extended header records as a stream.
//
// A record is "LEN key=value\n": LEN, in decimal, counts the whole record,
// its own digits, the space and the newline included. The reader goes
// through the record's parts with a small state machine and `record_left`,
// the bytes of the record still to come; the value is routed as it arrives
// (into a name buffer, a number, the sparse map), and applied when the
// record's last byte turns out to be its newline.
#include "tar/pax_records.h"

#include "platform.h"
#include "tar/entry_names.h"
#include "tar/sparse_map.h"

pax_values pax;

namespace {

// What a record's value is for.
enum : uint8_t {
    KEY_OTHER,
    KEY_PATH,
    KEY_LINKPATH,
    KEY_SIZE,
    KEY_MTIME,
    KEY_SPARSE_REAL_SIZE,   // GNU.sparse.size (0.0, 0.1) and GNU.sparse.realsize (1.0)
    KEY_SPARSE_OFFSET,      // 0.0: a region's offset ...
    KEY_SPARSE_NUMBYTES,    // ... and its size
    KEY_SPARSE_MAP,         // 0.1: "offset,size,offset,size..."
    KEY_SPARSE_NAME,        // 0.1, 1.0: the real name
    KEY_SPARSE_MAJOR,       // 1.0: "1" ...
    KEY_SPARSE_MINOR,       // ... and "0"
    KEY_SPARSE_NUMBLOCKS,   // the count of regions, implied by the map itself
};

struct keyword {
    const char* text;
    uint8_t use;
};

constexpr keyword KEYWORDS[] = {
    {"path", KEY_PATH},
    {"linkpath", KEY_LINKPATH},
    {"size", KEY_SIZE},
    {"mtime", KEY_MTIME},
    {"GNU.sparse.size", KEY_SPARSE_REAL_SIZE},
    {"GNU.sparse.realsize", KEY_SPARSE_REAL_SIZE},
    {"GNU.sparse.offset", KEY_SPARSE_OFFSET},
    {"GNU.sparse.numbytes", KEY_SPARSE_NUMBYTES},
    {"GNU.sparse.map", KEY_SPARSE_MAP},
    {"GNU.sparse.name", KEY_SPARSE_NAME},
    {"GNU.sparse.major", KEY_SPARSE_MAJOR},
    {"GNU.sparse.minor", KEY_SPARSE_MINOR},
    {"GNU.sparse.numblocks", KEY_SPARSE_NUMBLOCKS},
};

// The longest keyword above, and room to tell a longer key apart.
constexpr uint32_t KEY_BUFFER_SIZE = 24;

enum : uint8_t { IN_LENGTH, IN_KEY, IN_VALUE, STOPPED };

uint8_t state = IN_LENGTH;
uint64_t record_length = 0;   // LEN as read so far
uint64_t record_left = 0;     // bytes of the record after the current one
uint8_t length_digits = 0;
char key[KEY_BUFFER_SIZE];
uint32_t key_length = 0;
uint8_t use = KEY_OTHER;

// The value, as the record's use reads it.
uint64_t number = 0;          // decimal digits so far
uint8_t digits = 0;
uint8_t value_bad = 0;        // a byte no number of this kind holds
uint8_t negative = 0;         // mtime only
uint8_t in_fraction = 0;      // mtime only: after the '.'
uint32_t fraction = 0;        // mtime only: nanoseconds
uint32_t fraction_digits = 0;
uint8_t map_offset_given = 0; // GNU.sparse.map: an offset waits for its size
uint64_t map_offset = 0;

// 0.0 pairs: an offset record waits for its numbytes record.
uint8_t pair_offset_given = 0;
uint64_t pair_offset = 0;
// GNU.sparse.name has been given: a later path record does not replace it.
uint8_t sparse_name_given = 0;

uint8_t use_of_key()
{
    for (const keyword& k : KEYWORDS) {
        if (strlen(k.text) == key_length && memcmp(k.text, key, key_length) == 0) {
            return k.use;
        }
    }
    return KEY_OTHER;
}

bool streams_a_name() { return use == KEY_PATH || use == KEY_LINKPATH || use == KEY_SPARSE_NAME; }

int name_buffer_of_use() { return use == KEY_LINKPATH ? LINK_NAME : ENTRY_NAME; }

void start_value()
{
    use = use_of_key();
    number = 0;
    digits = 0;
    value_bad = 0;
    negative = 0;
    in_fraction = 0;
    fraction = 0;
    fraction_digits = 0;
    map_offset_given = 0;
    if (use == KEY_PATH && sparse_name_given) {
        use = KEY_OTHER;   // the real name of a sparse file stays
    }
    if (streams_a_name()) {
        clear_name(name_buffer_of_use());
    }
}

// One decimal digit into `number`; a number past 19 digits is bad.
void take_digit(uint8_t c)
{
    if (digits == 19) {
        value_bad = 1;
        return;
    }
    number = number * 10 + static_cast<uint64_t>(c - '0');
    digits++;
}

// A number of GNU.sparse.map is complete, at a ',' or the value's end.
void map_number_done()
{
    if (digits == 0) {
        value_bad = 1;
        return;
    }
    if (map_offset_given) {
        sparse_add_region(map_offset, number);
    } else {
        map_offset = number;
    }
    map_offset_given = static_cast<uint8_t>(!map_offset_given);
    number = 0;
    digits = 0;
}

void value_byte(uint8_t c)
{
    if (streams_a_name()) {
        append_name(name_buffer_of_use(), &c, 1);
        return;
    }
    if (use == KEY_OTHER || use == KEY_SPARSE_NUMBLOCKS) {
        return;
    }
    if (c >= '0' && c <= '9') {
        if (in_fraction) {
            if (fraction_digits < 9) {
                fraction = fraction * 10 + static_cast<uint32_t>(c - '0');
            }
            fraction_digits++;
        } else {
            take_digit(c);
        }
    } else if (use == KEY_SPARSE_MAP && c == ',') {
        map_number_done();
    } else if (use == KEY_MTIME && c == '-' && digits == 0 && !negative) {
        negative = 1;
    } else if (use == KEY_MTIME && c == '.' && digits != 0 && !in_fraction) {
        in_fraction = 1;
    } else {
        value_bad = 1;
    }
}

// The record ended in its newline: what the value says now applies.
// 0, or 1 when the value turns out to be malformed.
int apply_value()
{
    if (use == KEY_SPARSE_MAP) {
        if (digits != 0 || map_offset_given) {
            map_number_done();
        }
        if (map_offset_given || value_bad) {
            sparse_mark_damaged();   // an offset without a size, or not numbers
            return 1;
        }
        sparse_begin();
        return 0;
    }
    switch (use) {
    case KEY_PATH:
        pax.has_path = 1;
        pax.path_lost = 0;
        return 0;
    case KEY_SPARSE_NAME:
        pax.has_path = 1;
        pax.path_lost = 0;
        sparse_name_given = 1;
        return 0;
    case KEY_LINKPATH:
        pax.has_linkpath = 1;
        return 0;
    case KEY_OTHER:
    case KEY_SPARSE_NUMBLOCKS:
        return 0;
    default:
        break;
    }
    if (value_bad || digits == 0) {
        return 1;   // a number with junk in it, or none at all
    }
    while (fraction_digits < 9) {
        fraction *= 10;
        fraction_digits++;
    }
    switch (use) {
    case KEY_SIZE:
        pax.size = number;
        pax.has_size = 1;
        break;
    case KEY_MTIME:
        if (number > static_cast<uint64_t>(INT64_MAX)) {
            return 1;
        }
        pax.mtime = negative ? -static_cast<int64_t>(number) : static_cast<int64_t>(number);
        pax.mtime_nanoseconds = fraction;
        if (negative && fraction != 0) {
            // -1.25 is 1.25 s before 1970: -2 s and 0.75 s.
            pax.mtime -= 1;
            pax.mtime_nanoseconds = 1000000000u - fraction;
        }
        pax.has_mtime = 1;
        break;
    case KEY_SPARSE_REAL_SIZE:
        sparse_set_real_size(number);
        break;
    case KEY_SPARSE_OFFSET:
        pair_offset = number;
        pair_offset_given = 1;
        sparse_begin();
        break;
    case KEY_SPARSE_NUMBYTES:
        if (!pair_offset_given) {
            sparse_mark_damaged();   // a size without its offset
            return 1;
        }
        sparse_add_region(pair_offset, number);
        pair_offset_given = 0;
        break;
    case KEY_SPARSE_MAJOR:
        sparse_begin();
        if (number != 1) {
            pax.sparse_format_unknown = 1;
        }
        pax.sparse_in_data = 1;
        break;
    case KEY_SPARSE_MINOR:
        sparse_begin();
        if (number != 0) {
            pax.sparse_format_unknown = 1;
        }
        break;
    default:
        break;
    }
    return 0;
}

// A malformed record: nothing of it applies, and the rest of the header is
// not read. A name it was streaming into a buffer is gone.
void stop_reading()
{
    if (state == IN_VALUE && streams_a_name()) {
        clear_name(name_buffer_of_use());
        if (use == KEY_LINKPATH) {
            pax.has_linkpath = 0;
        } else {
            pax.has_path = 0;
            pax.path_lost = 1;
            sparse_name_given = 0;
        }
    }
    state = STOPPED;
}

void record_byte(uint8_t c)
{
    switch (state) {
    case IN_LENGTH:
        if (c >= '0' && c <= '9' && length_digits < 19) {
            record_length = record_length * 10 + static_cast<uint64_t>(c - '0');
            length_digits++;
            return;
        }
        // The record holds its length's digits, this space, a key, '=' and
        // the newline at least.
        if (c != ' ' || length_digits == 0 || record_length < length_digits + 4u) {
            stop_reading();
            return;
        }
        record_left = record_length - length_digits - 1;
        key_length = 0;
        state = IN_KEY;
        return;
    case IN_KEY:
        record_left--;
        if (c == '=') {
            start_value();
            state = IN_VALUE;
            if (record_left == 0) {
                stop_reading();   // no room left for the newline
            }
            return;
        }
        if (record_left == 0) {
            stop_reading();       // no '='
            return;
        }
        if (key_length < KEY_BUFFER_SIZE) {
            key[key_length] = static_cast<char>(c);
        }
        if (key_length <= KEY_BUFFER_SIZE) {
            key_length++;   // one past the buffer: too long for any keyword
        }
        return;
    case IN_VALUE:
        record_left--;
        if (record_left != 0) {
            value_byte(c);
            return;
        }
        if (c != '\n' || apply_value() != 0) {
            stop_reading();
            return;
        }
        state = IN_LENGTH;
        record_length = 0;
        length_digits = 0;
        return;
    default:
        return;
    }
}

}  // namespace

void pax_forget()
{
    memset(&pax, 0, sizeof pax);
    pair_offset_given = 0;
    sparse_name_given = 0;
}

void pax_header_begin()
{
    state = IN_LENGTH;
    record_length = 0;
    length_digits = 0;
}

void pax_header_feed(const uint8_t* bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count && state != STOPPED; i++) {
        record_byte(bytes[i]);
    }
}

// A record cut by the end of the header's data is malformed like any other.
void pax_header_end()
{
    if (state != IN_LENGTH || length_digits != 0) {
        stop_reading();
    }
}
