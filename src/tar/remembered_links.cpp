// Remembered links: the table, and the copies made at the end of the archive.
#include "tar/remembered_links.h"

#include "common/messages.h"
#include "platform.h"
#include "tar/entry_names.h"
#include "tar/write_behind.h"

namespace {

// ---- The table -----------------------------------------------------------------
// Records one after another in archive order, each this header, then the
// link's name and its target, zero-terminated, the whole rounded up to the
// header's alignment. A link that is made, refused or replaced stays
// until room is needed (or the end), marked DONE.

enum : uint8_t {
    PENDING,   // waits for the end of the archive
    MAKING,    // being made: what it leads to is made first
    DONE,      // made, reported, or replaced by a later entry
};

// Packed to 4-byte alignment, so that a record is 20 bytes and its names
// on every target, the 64-bit time included (Windows aligns it to 8).
#pragma pack(push, 4)
struct link_record {
    uint32_t key;     // name_keys of the name: most names are told apart by it alone
    uint16_t size;    // of the whole record
    uint16_t depth;   // components of the name
    uint8_t state;
    uint8_t has_mtime;
    uint16_t mode;    // the link entry's permission bits
    int64_t mtime;    // and its modification time, in seconds
};
#pragma pack(pop)

constexpr uint32_t RECORD_ALIGNMENT = alignof(link_record);
static_assert(sizeof(link_record) == 20 && RECORD_ALIGNMENT == 4, "the record the documentation gives");
static_assert(REMEMBERED_LINKS_BYTES >= sizeof(link_record) + 2 * (NAME_LIMIT + 1) + RECORD_ALIGNMENT,
              "room for the longest link");
static_assert(REMEMBERED_LINKS_BYTES <= 65536, "sizes of records and offsets within the table: 16 bits");

alignas(link_record) uint8_t table[REMEMBERED_LINKS_BYTES];
uint32_t table_used = 0;

// When the table was last squeezed (see make_room), and how full it was
// afterwards.
uint8_t squeezed = 0;
uint32_t used_after_squeeze = 0;

// Files and directories the copies of directories have made, against
// LINK_COPY_ENTRIES.
uint32_t copied_entries = 0;

link_record* record_at(uint32_t offset) { return reinterpret_cast<link_record*>(table + offset); }

char* name_of(link_record* link) { return reinterpret_cast<char*>(link + 1); }

const char* target_of(link_record* link)
{
    const char* name = name_of(link);
    return name + strlen(name) + 1;
}

file_attributes attributes_of(const link_record* link)
{
    file_attributes attributes = {};
    attributes.mode = link->mode;
    attributes.mtime = link->mtime;
    attributes.has_mtime = link->has_mtime;
    return attributes;
}

// A link's name is compared with another name by its key first, the key
// of the other name's first components, as many as the link's name has;
// only a link deeper than KEYED_DEPTH components is compared in full
// every time.
constexpr uint32_t KEYED_DEPTH = 16;

struct name_probe {
    uint32_t keys[KEYED_DEPTH];
    uint32_t depth;
};

void probe_name(const char* name, name_probe* probe)
{
    name_keys(name, probe->keys, KEYED_DEPTH, &probe->depth);
}

// The next link from `*at` on, not done, that is the probed `name` or one
// of its parents; null when there is none. `*at` is left after it.
link_record* next_link_over(const char* name, const name_probe& probe, uint32_t* at)
{
    while (*at < table_used) {
        link_record* link = record_at(*at);
        *at += link->size;
        if (link->state == DONE || link->depth > probe.depth ||
            (link->depth <= KEYED_DEPTH && probe.keys[link->depth - 1] != link->key)) {
            continue;
        }
        if (name_within(name_of(link), name)) {
            return link;
        }
    }
    return nullptr;
}

// The first link not done that is `name` or one of its parents.
link_record* link_at_or_above(const char* name)
{
    name_probe probe;
    probe_name(name, &probe);
    uint32_t at = 0;
    return next_link_over(name, probe, &at);
}

// The first link not done that lies below `name`.
link_record* link_below(const char* name)
{
    uint32_t depth = 0;
    name_keys(name, nullptr, 0, &depth);
    for (uint32_t at = 0; at < table_used; at += record_at(at)->size) {
        link_record* link = record_at(at);
        if (link->state != DONE && link->depth > depth && name_within(name, name_of(link))) {
            return link;
        }
    }
    return nullptr;
}

void give_up(link_record* link, const char* message)
{
    link->state = DONE;
    report(message);
    report_name(name_of(link));
}

// Whether `target` can be copied now, before the end of the archive: a
// file, with no remembered link on its way or at it.
bool copies_now(const char* target) { return link_at_or_above(target) == nullptr && kind_of_name(target) == NAME_FILE; }

// ---- Room ----------------------------------------------------------------------

// Makes room in a full table where it can: every link whose target is a
// file there already is made now (its copy cannot wait for the end) and
// every record done is dropped. Each time costs a look
// at every link, so it is done again only after a quarter of the table
// has been filled since: a table full of links that cannot be made yet
// is not looked through for each new one.
void make_room()
{
    if (squeezed && table_used - used_after_squeeze < REMEMBERED_LINKS_BYTES / 4) {
        return;
    }
    for (uint32_t at = 0; at < table_used; at += record_at(at)->size) {
        link_record* link = record_at(at);
        if (link->state == PENDING && copies_now(target_of(link))) {
            const file_attributes attributes = attributes_of(link);
            if (copy_to_new_file(name_of(link), target_of(link), attributes) != 1) {
                link->state = DONE;
            }
        }
    }
    uint32_t kept = 0;
    for (uint32_t at = 0; at < table_used;) {
        link_record* link = record_at(at);
        const uint32_t size = link->size;
        if (link->state == PENDING) {
            memmove(table + kept, link, size);
            kept += size;
        }
        at += size;
    }
    table_used = kept;
    used_after_squeeze = kept;
    squeezed = 1;
}

// ---- Copies of directories -------------------------------------------------------
// The directory being copied and its copy, each level adding "/<name>".

char source_path[NAME_LIMIT + 1];
char copy_path[NAME_LIMIT + 1];

// Makes the directory `name` of a copy, or finds one there already (a
// copy merges into it, as a directory entry does): whether it is there.
bool made_directory(char* name)
{
    create_directory(name);
    return is_directory(name) != 0;
}

// Walks the directory named in `source_path` (`source_length` bytes of it),
// `depth` levels below the linked one: copying each file and directory
// into `copy_path` (`copy_length` bytes) when `copying`, else counting in
// `*entries` what the copy will make. Null, or the message that refuses
// the link: a name past what the buffers hold, or the bounds, or (when
// counting) a directory that cannot be read. The copying pass makes no
// more than the count, and goes no deeper than the bounds, whatever it
// finds: a copy that lands inside its own source under a spelling the
// names do not show (another case of a letter outside ASCII, a short
// name, a junction) would otherwise list what it has just made, and grow
// without end.
const char* walk_tree(uint32_t source_length, uint32_t copy_length, uint32_t depth, bool copying, uint32_t* entries,
                      const file_attributes& attributes)
{
    directory_listing listing;
    if (list_directory(&listing, source_path) != 0) {
        return copying ? nullptr : MSG_LINK_TO_NOTHING;   // made already when copying: a copy made of what was there
    }
    const char* refused = nullptr;
    int directory = 0;
    for (const char* name = next_listed_name(&listing, &directory); name != nullptr && refused == nullptr;
         name = next_listed_name(&listing, &directory)) {
        const uint32_t length = static_cast<uint32_t>(strlen(name));
        if (source_length + 1 + length > NAME_LIMIT || copy_length + 1 + length > NAME_LIMIT) {
            refused = MSG_TOO_MANY_LINKS;
            break;
        }
        source_path[source_length] = '/';
        memcpy(source_path + source_length + 1, name, length + 1);
        copy_path[copy_length] = '/';
        memcpy(copy_path + copy_length + 1, name, length + 1);
        if (!copying) {
            (*entries)++;
            if (copied_entries + *entries > LINK_COPY_ENTRIES || (directory && depth + 1 > LINK_COPY_DEPTH)) {
                refused = MSG_TOO_MANY_LINKS;
            }
        } else if (*entries == 0 || (directory && depth + 1 > LINK_COPY_DEPTH)) {
            refused = MSG_LINK_TO_NOTHING;   // grown past its count: the copy would hold itself
            break;
        } else if (directory) {
            (*entries)--;
            copied_entries++;
            if (!made_directory(copy_path)) {
                continue;   // reported; what it holds cannot be made
            }
        } else {
            (*entries)--;
            copied_entries++;
            // A file the listing gave that cannot be read (one that leads
            // outside through a link that was there before, on Windows).
            if (copy_to_new_file(copy_path, source_path, attributes) == 1) {
                report(MSG_LINK_TO_NOTHING);
                report_name(copy_path);
            }
        }
        if (refused == nullptr && directory) {
            refused = walk_tree(source_length + 1 + length, copy_length + 1 + length, depth + 1, copying, entries,
                                attributes);
        }
    }
    end_listing(&listing);
    source_path[source_length] = '\0';
    copy_path[copy_length] = '\0';
    return refused;
}

// The link `link`, to the directory `target`, whose links are made: its
// copy, counted first, so that one past the bounds makes nothing.
void copy_directory(link_record* link, const char* target)
{
    const uint32_t source_length = static_cast<uint32_t>(strlen(target));
    const uint32_t copy_length = static_cast<uint32_t>(strlen(name_of(link)));
    memcpy(source_path, target, source_length + 1);
    memcpy(copy_path, name_of(link), copy_length + 1);
    const file_attributes attributes = attributes_of(link);
    uint32_t entries = 0;
    const char* refused = walk_tree(source_length, copy_length, 0, false, &entries, attributes);
    if (refused != nullptr) {
        give_up(link, refused);
        return;
    }
    link->state = DONE;
    if (made_directory(copy_path)) {
        refused = walk_tree(source_length, copy_length, 0, true, &entries, attributes);
        if (refused != nullptr) {
            give_up(link, refused);
        }
    }
}

// ---- The end of the archive ---------------------------------------------------------

// The links being made, each waiting for the one after it, which its
// target is or goes through, or which lies inside the directory it leads
// to: offsets in the table. An explicit stack, so that the chains cost no
// stack frames on DOS.
uint16_t making[LINK_CHAIN_LIMIT];

// What `link`, being made, waits for: the first link not done that its
// target is or goes through, else, for a directory, the first inside it;
// null when none. Sets `*directory` when the target is a directory.
link_record* awaited_by(link_record* link, bool* directory)
{
    const char* target = target_of(link);
    link_record* awaited = link_at_or_above(target);
    *directory = awaited == nullptr && is_directory(target[0] == '\0' ? "." : target);
    return *directory ? link_below(target) : awaited;
}

// Makes `link` if it still waits: first every remembered link that its
// target is or goes through, then, for a directory, every one inside it,
// each in the same way; then the copy. A link that waits for one that is
// being made is in a loop; more than LINK_CHAIN_LIMIT waiting one for
// another are taken for one.
void make_link(link_record* first)
{
    if (first->state != PENDING) {
        return;
    }
    first->state = MAKING;
    making[0] = static_cast<uint16_t>(reinterpret_cast<uint8_t*>(first) - table);
    uint32_t waiting = 1;
    while (waiting != 0) {
        link_record* link = record_at(making[waiting - 1]);
        bool directory = false;
        link_record* awaited = awaited_by(link, &directory);
        if (directory && name_within(target_of(link), name_of(link))) {
            give_up(link, MSG_LINK_TO_NOTHING);   // the copy would hold itself
        } else if (awaited != nullptr && awaited->state == MAKING) {
            give_up(link, MSG_LINK_TO_NOTHING);   // a loop: what it leads to waits for it
        } else if (awaited != nullptr && waiting == LINK_CHAIN_LIMIT) {
            give_up(awaited, MSG_LINK_TO_NOTHING);
            continue;
        } else if (awaited != nullptr) {
            awaited->state = MAKING;
            making[waiting++] = static_cast<uint16_t>(reinterpret_cast<uint8_t*>(awaited) - table);
            continue;
        } else if (directory) {
            copy_directory(link, target_of(link));
        } else if (kind_of_name(target_of(link)) != NAME_FILE ||
                   copy_to_new_file(name_of(link), target_of(link), attributes_of(link)) == 1) {
            give_up(link, MSG_LINK_TO_NOTHING);
        } else {
            link->state = DONE;
        }
        waiting--;
    }
}

void append_record(const char* name, const char* target, uint32_t size, const file_attributes& attributes)
{
    link_record* link = record_at(table_used);
    link->size = static_cast<uint16_t>(size);
    uint32_t depth = 0;
    link->key = name_keys(name, nullptr, 0, &depth);
    link->depth = static_cast<uint16_t>(depth);
    link->state = PENDING;
    link->mode = static_cast<uint16_t>(attributes.mode & 07777);
    link->has_mtime = attributes.has_mtime;
    link->mtime = attributes.mtime;
    char* text = name_of(link);
    const size_t name_size = strlen(name) + 1;
    memcpy(text, name, name_size);
    strcpy(text + name_size, target);
    table_used += size;
}

}  // namespace

// remember_link: the parents are made now, so that a later entry of a
// parent's name meets a directory there, as it would.
void remember_link(char* name, const char* target, const file_attributes& attributes)
{
    uint32_t depth = 0;
    name_keys(name, nullptr, 0, &depth);
    if (depth == 0) {
        report(MSG_CANT_CREATE_FILE);   // the current directory itself
        report_name(name);
        return;
    }
    write_behind_drain();
    create_parent_directories(name);
    const uint32_t unrounded = static_cast<uint32_t>(sizeof(link_record) + strlen(name) + 1 + strlen(target) + 1);
    const uint32_t size = (unrounded + RECORD_ALIGNMENT - 1) & ~(RECORD_ALIGNMENT - 1);
    if (table_used + size > REMEMBERED_LINKS_BYTES) {
        make_room();
    }
    if (table_used + size <= REMEMBERED_LINKS_BYTES) {
        append_record(name, target, size, attributes);
        return;
    }
    // No room: the copy is made at once where it can be, as it would be
    // at the end if the target stays as it is.
    if (!copies_now(target)) {
        report(MSG_TOO_MANY_LINKS);
        report_name(name);
    } else if (copy_to_new_file(name, target, attributes) == 1) {
        report(MSG_LINK_TO_NOTHING);
        report_name(name);
    }
}

// remember_hard_link: the new name leads where the waiting link leads
// now, whatever a later entry makes of the link's own name; its target is
// moved into `source`'s buffer first, as remembering may move the table.
int remember_hard_link(char* name, char* source, const file_attributes& attributes)
{
    name_probe probe;
    probe_name(source, &probe);
    uint32_t at = 0;
    for (link_record* link = next_link_over(source, probe, &at); link != nullptr;
         link = next_link_over(source, probe, &at)) {
        if (link->depth == probe.depth) {
            memmove(source, target_of(link), strlen(target_of(link)) + 1);
            remember_link(name, source, attributes);
            return 0;
        }
    }
    return 1;
}

int entry_meets_remembered_links(const char* name)
{
    if (table_used == 0) {
        return 0;
    }
    name_probe probe;
    probe_name(name, &probe);
    int below = 0;
    uint32_t at = 0;
    for (link_record* link = next_link_over(name, probe, &at); link != nullptr;
         link = next_link_over(name, probe, &at)) {
        if (link->depth == probe.depth) {
            link->state = DONE;
        } else {
            below = 1;
        }
    }
    return below;
}

// make_remembered_links: what is still being written behind is finished
// first, so that every file a link may lead to is whole.
void make_remembered_links()
{
    if (table_used != 0) {
        write_behind_drain();
    }
    for (uint32_t at = 0; at < table_used; at += record_at(at)->size) {
        make_link(record_at(at));
    }
    forget_remembered_links();
}

void forget_remembered_links()
{
    table_used = 0;
    squeezed = 0;
    used_after_squeeze = 0;
    copied_entries = 0;
}
