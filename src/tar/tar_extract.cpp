// Push-style tar stream extractor.
//
// The stream is a sequence of 512-byte blocks: headers, each followed by
// its entry's data padded to whole blocks. Between chunks the extractor
// keeps its place: `state` says whether a header (or an old GNU sparse
// extension block) is being gathered in `header_block`, or an entry's data
// is running, and for what (`data_use`): written to a file, written
// through a sparse map, or read as an extension (a long name, pax
// records) that applies to the entry after it.
//
// The first zero block where a header is due ends the archive, as it does
// for GNU tar, bsdtar and Python's tarfile: what follows it (the rest of
// the last record, which old tars fill with stale blocks of an earlier
// one, or a second archive joined on with cat) is never examined. A block
// that is neither a header nor zeros is a damaged header: it is reported
// once for each run of them and passed over, and the next block examined.
// Bytes that end where a header is due, on a block boundary, end the
// archive too (it lacks only its end blocks); bytes that end anywhere else
// (inside an entry's data or padding, inside a header block, between an
// extension header and the entry it names) are a cut.
// What is extracted never depends on where the chunks end.
#include "tar/tar_extract.h"

#include "common/archive_input.h"
#include "common/messages.h"
#include "dos/dos_name.h"
#include "dos/dos_target.h"
#include "platform.h"
#include "tar/entry_names.h"
#include "tar/output_files.h"
#include "tar/pax_records.h"
#include "tar/remembered_links.h"
#include "tar/sparse_map.h"
#include "tar/tar_header.h"

int output_handle = -1;

namespace {

enum : uint8_t {
    AWAITING_HEADER,
    AWAITING_SPARSE_EXTENSION,   // old GNU: map blocks between the header and the data
    IN_DATA,
    ARCHIVE_ENDED,               // a zero block came where a header was due
};

// What the current entry's data is for.
enum : uint8_t {
    DATA_SKIP,         // passed over
    DATA_FILE,         // written to output_handle
    DATA_SPARSE_MAP,   // pax 1.0: the sparse map at the start of the data
    DATA_SPARSE,       // written through the sparse map
    DATA_LONG_NAME,    // GNU 'L': the next entry's name
    DATA_LONG_LINK,    // GNU 'K': the next entry's link name
    DATA_PAX,          // pax 'x': records for the next entry
};

uint8_t state = AWAITING_HEADER;
uint8_t data_use = DATA_SKIP;
uint8_t data_finished = 0;   // every data byte is in; only padding is left
uint64_t entry_size = 0;     // bytes of data, padding not counted
uint64_t entry_done = 0;     // bytes of data and padding consumed
uint64_t sparse_data_start = 0;   // pax 1.0: where the file's data begins, after the map

// The 512-byte copy of the block examined as a header, gathered across
// chunks: `header_fill` bytes of it are there.
uint8_t header_block[TAR_BLOCK_SIZE];
uint32_t header_fill = 0;

// The stream's first block decides whether it is a tar archive at all: a
// header with a correct checksum, or a block of zeros (an empty archive).
// Anything else refuses the whole stream before anything is created.
uint8_t first_block_seen = 0;
uint8_t stream_refused = 0;

// Set from a damaged header block to the next sound header: the run of
// damaged blocks is reported once.
uint8_t in_damaged_run = 0;

// Set while the data running belongs to an entry named in ENTRY_NAME (not
// to an extension header, which names nothing yet).
uint8_t data_names_entry = 0;

// GNU long names given since the last entry (in the name buffers).
uint8_t long_name_given = 0;
uint8_t long_link_given = 0;

// Set from an extension header that names the entry after it (a long
// name or link name, pax records) to that entry's header: bytes that end
// in between have lost the entry.
uint8_t entry_announced = 0;

// The current entry's permission bits and modification time.
file_attributes attributes = {};

constexpr uint64_t BLOCK_MASK = TAR_BLOCK_SIZE - 1;

uint64_t round_up_to_block(uint64_t size) { return (size + BLOCK_MASK) & ~BLOCK_MASK; }

// The entry's data begins: `size` bytes for `use`.
void start_data(uint8_t use, uint64_t size)
{
    state = IN_DATA;
    data_use = use;
    data_finished = 0;
    entry_size = size;
    entry_done = 0;
    data_names_entry = 0;
}

// The entry is not made: why, and its name.
void refuse(const char* why) { report_skipped(why, name_text(ENTRY_NAME)); }

// A write of the entry's data failed: the file is left short.
[[noreturn]] void write_failed()
{
    report_skipped(MSG_DISK_FULL, name_text(ENTRY_NAME));
    exit(2);
}

// A name as the file system will see it: in 8.3 form on DOS, relative to
// the current directory. Null when it may be used, else the message that
// refuses it: cut at the length limit (it is then left as it was kept, to
// be reported), with a ".." component (`climbing` says that), or one that
// Windows and DOS cannot take safely there.
const char* prepare_name(int which, const char* climbing)
{
    if (name_was_cut(which)) {
        return MSG_NAME_TOO_LONG;
    }
    char* name = name_text(which);
    if (CONVERT_NAMES_FOR_DOS) {
        convert_name_for_dos(name);
    }
    make_name_relative(name);
    if (has_parent_component(name)) {
        return climbing;
    }
    return breaks_windows_name_rules(name) ? MSG_NAME_RESERVED : nullptr;
}

// A hard link: where the file system keeps them, the new name is a link
// to the file it names (an earlier entry); elsewhere, or where the kernel
// will not link, a copy of its bytes. A link to its own name leaves the
// file. Its source is held to the rules of a name too: one that climbs
// out leads outside. Where symbolic links wait to become copies, a hard
// link of one waits with it, and becomes a copy of what it leads to.
//
// The source must be there already: a tool that writes an archive stores
// a file's first name with its data and every later name as a link to an
// earlier one, so a hard link whose source comes later cannot be in an
// archive a correct tool wrote. Such a link is refused.
void make_hard_link()
{
    const char* why = prepare_name(LINK_NAME, MSG_LINK_LEADS_OUT);
    if (why != nullptr) {
        refuse(why);
        return;
    }
    if (names_equal(name_text(ENTRY_NAME), name_text(LINK_NAME))) {
        // A link of a name to itself leaves it as it is, once it is there.
        if (kind_of_name(name_text(ENTRY_NAME)) == NAME_ABSENT) {
            refuse(MSG_LINK_TO_NOTHING);
        }
        return;
    }
    if (!MAKES_SYMBOLIC_LINKS && remember_hard_link(name_text(ENTRY_NAME), name_text(LINK_NAME), attributes) == 0) {
        return;
    }
    link_to_file(name_text(ENTRY_NAME), name_text(LINK_NAME), attributes);
}

// A symbolic link, its target stored exactly as the archive gives it: made
// as a link where the file system keeps them, unless it might lead
// outside the current directory. Elsewhere it becomes a copy of what it
// leads to, made at the end of the archive (tar/remembered_links.h), its
// target resolved from the link's directory and then held to the rules of
// entry names (8.3 form on DOS): a target those refuse leads to nothing.
void make_symbolic_link()
{
    char* name = name_text(ENTRY_NAME);
    const char* why = name_was_cut(LINK_NAME) ? MSG_NAME_TOO_LONG : symbolic_link_refusal(name, name_text(LINK_NAME));
    if (why != nullptr) {
        refuse(why);
        return;
    }
    if (MAKES_SYMBOLIC_LINKS) {
        create_symbolic_link(name, name_text(LINK_NAME), attributes);
        return;
    }
    if (resolve_link_target(name) != 0 || prepare_name(LINK_NAME, MSG_LINK_TO_NOTHING) != nullptr) {
        refuse(MSG_LINK_TO_NOTHING);
        return;
    }
    remember_link(name, name_text(LINK_NAME), attributes);
}

// The sparse map is complete (pax 1.0: it has been read from the data):
// the file is made and its data goes through the map, or the entry is
// refused and its data passed over.
void start_sparse_file(uint64_t stored_size)
{
    if (sparse_check(stored_size) != 0) {
        refuse(MSG_BAD_SPARSE_MAP);
        data_use = DATA_SKIP;
        return;
    }
    if (create_output_file(name_text(ENTRY_NAME), attributes) != 0) {
        data_use = DATA_SKIP;
        return;
    }
    sparse_write_begin();
    data_use = DATA_SPARSE;
}

// An entry whose header (and, for an old GNU sparse file, its map blocks)
// has been read, its name and link name in the buffers: the directory is
// made, the file opened, or the entry refused; its data follows.
void begin_entry(uint8_t type, uint64_t size, bool sparse, bool sparse_map_in_data, bool sparse_unknown)
{
    // A volume label names no file; a Solaris access-control list belongs
    // to the entry after it, which is made on its own. Their data is
    // passed over.
    if (type == TAR_TYPE_GNU_VOLUME || type == TAR_TYPE_SOLARIS_ACL) {
        start_data(DATA_SKIP, size);
        return;
    }
    // A name over the limit was kept cut: its type is what its header and
    // its whole name say, never what the cut left at its end.
    const bool cut = name_was_cut(ENTRY_NAME) != 0;
    const char* why = prepare_name(ENTRY_NAME, MSG_CANT_CREATE_FILE);
    char* name = name_text(ENTRY_NAME);
    size_t length = strlen(name);
    const bool ends_in_slash = cut ? name_ends_in_slash(ENTRY_NAME) != 0 : length > 0 && name[length - 1] == '/';
    // Old tars wrote a directory as a file whose name ends in '/'; any
    // other type keeps its kind, and its name loses the '/' (GNU tar's way).
    const bool file_type =
        type == TAR_TYPE_REGULAR || type == TAR_TYPE_OLD_REGULAR || type == TAR_TYPE_CONTIGUOUS;
    const bool is_directory =
        type == TAR_TYPE_DIRECTORY || type == TAR_TYPE_GNU_DUMPDIR || (ends_in_slash && file_type);

    // Links, devices, FIFOs and directories store no data, whatever their
    // size field says (old tools left the size of the file a hard link
    // names there); a dumpdir's data is its listing, passed over. Every
    // other entry has the data its size says.
    const bool stores_no_data = (type >= TAR_TYPE_HARD_LINK && type <= TAR_TYPE_FIFO) ||
                                (is_directory && type != TAR_TYPE_GNU_DUMPDIR);
    start_data(DATA_SKIP, stores_no_data ? 0 : size);
    data_names_entry = 1;

    if (why != nullptr) {
        refuse(is_directory && why == MSG_CANT_CREATE_FILE ? MSG_CANT_MAKE_DIRECTORY : why);
        return;
    }
    if (type == TAR_TYPE_GNU_MULTIVOLUME) {
        refuse(MSG_OTHER_VOLUME);   // the rest of a file begun on an earlier volume
        return;
    }
    while (length > 0 && name[length - 1] == '/') {
        name[--length] = '\0';
    }
    // Where links wait to become copies, an entry of a waiting link's name
    // replaces it, and one below it is refused: nothing is made through a
    // link.
    if (!MAKES_SYMBOLIC_LINKS && entry_meets_remembered_links(name) != 0) {
        refuse(MSG_UNDER_A_LINK);
        return;
    }
    if (is_directory) {
        // An empty name (from "/" or "./" made relative) is the current
        // directory itself: there is nothing to make.
        if (name[0] != '\0') {
            create_directory(name);
        }
        return;
    }
    if (type == TAR_TYPE_HARD_LINK) {
        make_hard_link();
        return;
    }
    if (type == TAR_TYPE_SYMBOLIC_LINK) {
        make_symbolic_link();
        return;
    }
    if (sparse) {
        if (sparse_unknown) {
            refuse(MSG_BAD_SPARSE_MAP);
        } else if (sparse_map_in_data) {
            sparse_text_begin();
            data_use = DATA_SPARSE_MAP;
        } else {
            start_sparse_file(entry_size);
        }
        return;
    }
    // Anything else is a file, whatever its typeflag: devices and FIFOs
    // become empty regular files, unknown types files holding their data.
    if (create_data_file(name, attributes, entry_size) == 0) {
        data_use = DATA_FILE;
    }
}

// An old GNU sparse file's map blocks: 21 more map entries each, and a
// flag saying whether another block follows. The entry begins after the
// last one.
void read_sparse_extension()
{
    sparse_read_gnu_entries(header_block, TAR_EXTENSION_ENTRIES);
    if (header_block[TAR_EXTENSION_IS_EXTENDED_OFFSET] == 0) {
        begin_entry(TAR_TYPE_GNU_SPARSE, entry_size, true, false, false);
    }
}

// A header with a correct checksum and a readable size. Extension headers
// keep what they say for the entry after them; any other entry takes its
// name from them, or from its own header.
void read_header(uint64_t size)
{
    const uint8_t type = header_block[TAR_TYPEFLAG_OFFSET];
    switch (type) {
    case TAR_TYPE_GNU_LONG_NAME:
        clear_name(ENTRY_NAME);
        long_name_given = 1;
        entry_announced = 1;
        start_data(DATA_LONG_NAME, size);
        return;
    case TAR_TYPE_GNU_LONG_LINK:
        clear_name(LINK_NAME);
        long_link_given = 1;
        entry_announced = 1;
        start_data(DATA_LONG_LINK, size);
        return;
    case TAR_TYPE_PAX:
    case TAR_TYPE_SOLARIS_EXTENDED:
        pax_header_begin();
        entry_announced = 1;
        start_data(DATA_PAX, size);
        return;
    case TAR_TYPE_PAX_GLOBAL:
        start_data(DATA_SKIP, size);   // consumed: it names no entry
        return;
    default:
        break;
    }
    entry_announced = 0;

    if (!pax.has_path && !(long_name_given && !pax.path_lost)) {
        const uint8_t* prefix = has_ustar_prefix(header_block) ? header_block + TAR_PREFIX_OFFSET : nullptr;
        name_from_header(ENTRY_NAME, prefix, TAR_PREFIX_SIZE, header_block + TAR_NAME_OFFSET, TAR_NAME_SIZE);
    }
    if (!pax.has_linkpath && !long_link_given) {
        name_from_header(LINK_NAME, nullptr, 0, header_block + TAR_LINKNAME_OFFSET, TAR_LINKNAME_SIZE);
    }
    if (pax.has_size) {
        size = pax.size;
    }
    // The mode field is octal; the time octal or base-256 (negative before
    // 1970, as GNU tar writes it), and a pax mtime record, with its
    // fraction, overrides it.
    attributes.mode = static_cast<uint32_t>(parse_octal(header_block + TAR_MODE_OFFSET, TAR_MODE_SIZE));
    int64_t mtime = 0;
    attributes.has_mtime = parse_time_field(header_block + TAR_MTIME_OFFSET, TAR_MTIME_SIZE, &mtime) == 0 ? 1 : 0;
    attributes.mtime = mtime;
    attributes.mtime_nanoseconds = 0;
    if (pax.has_mtime) {
        attributes.has_mtime = 1;
        attributes.mtime = pax.mtime;
        attributes.mtime_nanoseconds = pax.mtime_nanoseconds;
    }
    const bool sparse_map_in_data = pax.sparse_in_data != 0;
    const bool sparse_unknown = pax.sparse_format_unknown != 0;
    long_name_given = 0;
    long_link_given = 0;
    pax_forget();

    if (type == TAR_TYPE_GNU_SPARSE) {
        sparse_reset();
        sparse_read_gnu_entries(header_block + TAR_SPARSE_OFFSET, TAR_SPARSE_ENTRIES);
        uint64_t real_size = 0;
        if (parse_number_field(header_block + TAR_REAL_SIZE_OFFSET, TAR_SPARSE_NUMBER_SIZE, &real_size) != 0) {
            sparse_mark_damaged();
        }
        sparse_set_real_size(real_size);
        if (header_block[TAR_IS_EXTENDED_OFFSET] != 0) {
            entry_size = size;
            state = AWAITING_SPARSE_EXTENSION;
            return;
        }
        begin_entry(type, size, true, false, false);
        return;
    }
    begin_entry(type, size, sparse_is_active() != 0, sparse_map_in_data, sparse_unknown);
}

// A whole block where a header (or a sparse extension block) is awaited.
// 0, TAR_ENDED for a zero block, or TAR_NOT_AN_ARCHIVE for a first block
// that is no tar at all.
int examine_block()
{
    if (state == AWAITING_SPARSE_EXTENSION) {
        read_sparse_extension();
        return 0;
    }
    if (is_zero_block(header_block) != 0) {
        first_block_seen = 1;
        state = ARCHIVE_ENDED;
        return TAR_ENDED;
    }
    const bool checksum_matches = header_checksum_matches(header_block, stored_checksum(header_block)) != 0;
    if (!first_block_seen) {
        first_block_seen = 1;
        if (!checksum_matches) {
            stream_refused = 1;
            return TAR_NOT_AN_ARCHIVE;
        }
    }
    uint64_t size = 0;
    if (!checksum_matches || parse_number_field(header_block + TAR_SIZE_OFFSET, TAR_SIZE_SIZE, &size) != 0) {
        // No header (a negative size neither): there is no knowing where
        // the entry it began ends, so each block after it is tried in turn.
        if (!in_damaged_run) {
            in_damaged_run = 1;
            report(MSG_DAMAGED_HEADER);
        }
        return 0;
    }
    in_damaged_run = 0;
    read_header(size);
    return 0;
}

// The current entry's data bytes, `count` of them from entry offset
// `offset`, for what they are for.
void use_data(const uint8_t* bytes, uint32_t count, uint64_t offset)
{
    switch (data_use) {
    case DATA_FILE:
        if (write_output_file(bytes, count) != 0) {
            write_failed();
        }
        return;
    case DATA_SPARSE_MAP: {
        int done = 0;
        const uint32_t used = sparse_text_feed(bytes, count, &done);
        if (!done) {
            return;
        }
        // The map fills whole blocks; the file's data comes after them.
        sparse_data_start = round_up_to_block(offset + used);
        if (sparse_data_start > entry_size) {
            sparse_mark_damaged();
        }
        start_sparse_file(sparse_data_start > entry_size ? 0 : entry_size - sparse_data_start);
        const uint64_t skip = sparse_data_start - offset;
        if (data_use == DATA_SPARSE && skip < count) {
            use_data(bytes + skip, static_cast<uint32_t>(count - skip), sparse_data_start);
        }
        return;
    }
    case DATA_SPARSE:
        if (offset < sparse_data_start) {
            const uint64_t skip = sparse_data_start - offset;
            if (skip >= count) {
                return;
            }
            bytes += skip;
            count -= static_cast<uint32_t>(skip);
        }
        if (sparse_write(output_handle, bytes, count) != 0) {
            write_failed();
        }
        return;
    case DATA_LONG_NAME:
        append_name(ENTRY_NAME, bytes, count);
        return;
    case DATA_LONG_LINK:
        append_name(LINK_NAME, bytes, count);
        return;
    case DATA_PAX:
        pax_header_feed(bytes, count);
        return;
    default:
        return;
    }
}

// Every data byte of the entry is in. An entry's sparse map, read before
// it, is done with then; an extension's belongs to the entry after it.
void finish_data()
{
    data_finished = 1;
    switch (data_use) {
    case DATA_FILE:
        close_output_file(attributes);
        break;
    case DATA_SPARSE:
        if (sparse_write_end(output_handle) != 0) {
            write_failed();
        }
        close_output_file(attributes);
        break;
    case DATA_SPARSE_MAP:
        refuse(MSG_BAD_SPARSE_MAP);   // the data ended inside the map
        break;
    case DATA_PAX:
        pax_header_end();
        return;
    case DATA_LONG_NAME:
    case DATA_LONG_LINK:
        return;
    default:
        break;
    }
    sparse_reset();
}

bool holds_open_file() { return state == IN_DATA && !data_finished && (data_use == DATA_FILE || data_use == DATA_SPARSE); }

}  // namespace

// extract_tar_chunk: consumes one chunk, of any length. Never reads
// outside the chunk's `length` bytes; ends the process when a write fails.
int extract_tar_chunk(const uint8_t* chunk, uint32_t length)
{
    if (stream_refused) {
        return TAR_NOT_AN_ARCHIVE;
    }
    if (state == ARCHIVE_ENDED) {
        return TAR_ENDED;
    }
    uint32_t chunk_pos = 0;
    for (;;) {
        if (state != IN_DATA) {
            if (chunk_pos == length) {
                return 0;
            }
            uint32_t take = TAR_BLOCK_SIZE - header_fill;
            if (take > length - chunk_pos) {
                take = length - chunk_pos;
            }
            memcpy(header_block + header_fill, chunk + chunk_pos, take);
            header_fill += take;
            chunk_pos += take;
            if (header_fill < TAR_BLOCK_SIZE) {
                return 0;
            }
            header_fill = 0;
            const int examined = examine_block();
            if (examined != 0) {
                return examined;
            }
            continue;
        }

        // The entry's data, then the rest of its last block, which is
        // padding. An entry of size 0 ends here, in the call that read its
        // header, even at the end of a chunk.
        const uint64_t padded = round_up_to_block(entry_size);
        const uint32_t left_in_chunk = length - chunk_pos;
        const uint32_t n = padded - entry_done < left_in_chunk ? static_cast<uint32_t>(padded - entry_done)
                                                               : left_in_chunk;
        uint32_t data = entry_done < entry_size ? static_cast<uint32_t>(
                                                      entry_size - entry_done < n ? entry_size - entry_done : n)
                                                : 0;
        if (data != 0) {
            use_data(chunk + chunk_pos, data, entry_done);
        }
        entry_done += n;
        chunk_pos += n;
        if (!data_finished && entry_done >= entry_size) {
            finish_data();
        }
        if (entry_done != padded) {
            return 0;   // the chunk is used up inside the entry
        }
        state = AWAITING_HEADER;
    }
}

int finish_tar_stream()
{
    if (stream_refused) {
        return TAR_NOT_AN_ARCHIVE;
    }
    if (!first_block_seen) {
        // No bytes at all (a gzip file of nothing) are an empty stream;
        // less than a block is no tar archive.
        return header_fill == 0 ? TAR_COMPLETE : TAR_NOT_AN_ARCHIVE;
    }
    const bool between_entries =
        state == ARCHIVE_ENDED || (state == AWAITING_HEADER && header_fill == 0 && !entry_announced);
    return between_entries ? TAR_COMPLETE : TAR_TRUNCATED;
}

const char* entry_in_progress()
{
    return state == IN_DATA && data_names_entry && entry_done < entry_size ? name_text(ENTRY_NAME) : nullptr;
}

// extract_plain_tar: feeds the archive to the extractor TAR_CHUNK_SIZE bytes
// at a time until its end (or a read error), or until the tar archive's
// own end: nothing after that is read.
int extract_plain_tar()
{
    uint8_t* buffer = static_cast<uint8_t*>(malloc(TAR_CHUNK_SIZE));
    if (buffer == nullptr) {
        report(MSG_NO_READ_BUFFER);
        return -1;
    }
    for (;;) {
        const uint32_t count = archive_read(buffer, TAR_CHUNK_SIZE);
        if (extract_tar_chunk(buffer, count) != 0 || count < TAR_CHUNK_SIZE) {
            free(buffer);
            return 0;
        }
    }
}

void reset_tar_extractor()
{
    if (holds_open_file()) {
        discard_output_file();
    }
    state = AWAITING_HEADER;
    data_use = DATA_SKIP;
    data_finished = 0;
    entry_size = 0;
    entry_done = 0;
    header_fill = 0;
    first_block_seen = 0;
    stream_refused = 0;
    in_damaged_run = 0;
    data_names_entry = 0;
    long_name_given = 0;
    long_link_given = 0;
    entry_announced = 0;
    output_handle = -1;
    pax_forget();
    sparse_reset();
    clear_name(ENTRY_NAME);
    clear_name(LINK_NAME);
}
