// Creating output files and directories.
#include "tar/output_files.h"

#include "common/messages.h"
#include "platform.h"
#include "tar/entry_names.h"
#include "tar/links_to_check.h"
#include "tar/tar_extract.h"
#include "tar/write_behind.h"

namespace {

constexpr int FIRST_OPEN_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
constexpr int REOPEN_FLAGS = O_WRONLY | O_TRUNC | O_BINARY;

// What is there under the name of a file to be made, when the exclusive
// open found something (EEXIST), or found a symbolic link (ELOOP, where
// links are refused on the way). It is removed and the file made anew,
// never opened: truncating it in place would write through a hard link
// into a file elsewhere, block on a FIFO, or empty the archive being read.
// Where files are never more than files (DOS), it is truncated instead.
// The caller has made sure the name is not the archive. The handle, or -1.
int replace_existing(const char* name, int permissions, uint32_t mode)
{
    if (!REPLACE_EXISTING_FILES) {
        const int handle = open_beneath(name, REOPEN_FLAGS, permissions);
        if (handle >= 0) {
            set_file_mode(handle, mode);
            return handle;
        }
        if (errno != EACCES) {
            return -1;   // a directory, say
        }
        // A read-only file (one an earlier extraction left) is made anew.
    }
    if (remove_existing_file(name) != 0) {
        return -1;
    }
    return open_beneath(name, FIRST_OPEN_FLAGS, permissions);
}

// Whether the open output file is the writer's (tar/write_behind.h): its
// data and its close go behind.
uint8_t output_behind = 0;

// Why the system would not make a name, by the error it gave: a link on
// its way (the host's resolution and the Windows layer's inside checks
// say ELOOP), a name longer than the system takes, or anything else.
const char* refusal_for_error(int error)
{
    if (error == ELOOP) {
        return MSG_UNDER_A_LINK;
    }
    if (error == ENAMETOOLONG) {
        return MSG_NAME_TOO_LONG;
    }
    return MSG_CANT_CREATE_FILE;
}

}  // namespace

// create_output_file: a new file is made exclusively, with the entry's
// permission bits; when a directory of its path is missing, the parents are
// made and the open tried again; when something is there already, it is
// replaced (see replace_existing). A name that opens a device is closed at
// once, nothing written to it.
int create_output_file(char* name, const file_attributes& attributes)
{
    write_behind_drain();
    output_behind = 0;
    const int permissions = permissions_for(attributes.mode);
    output_handle = open_beneath(name, FIRST_OPEN_FLAGS, permissions);
    if (output_handle < 0 && errno == ENOENT) {
        create_parent_directories(name);
        output_handle = open_beneath(name, FIRST_OPEN_FLAGS, permissions);
    }
    if (output_handle < 0 && (errno == EEXIST || errno == ELOOP)) {
        if (is_the_archive(name)) {
            report_skipped(MSG_IS_THE_ARCHIVE, name);
            return 1;
        }
        output_handle = replace_existing(name, permissions, attributes.mode);
    }
    if (output_handle >= 0 && is_character_device(output_handle)) {
        close(output_handle);
        output_handle = -1;
        report_skipped(MSG_NAME_RESERVED, name);
        return 1;
    }
    if (output_handle < 0) {
        report_skipped(refusal_for_error(errno), name);
        return 1;
    }
    return 0;
}

// create_data_file: the exclusive create is tried first, with nothing
// waited for; anything else it may take (parents to make, a file to
// replace, a device that answered) waits for what is behind, in
// create_output_file.
int create_data_file(char* name, const file_attributes& attributes, uint64_t size)
{
    if (write_behind_running() && size <= WRITE_BEHIND_LARGEST) {
        const int handle = open_beneath(name, FIRST_OPEN_FLAGS, permissions_for(attributes.mode));
        if (handle >= 0 && !is_character_device(handle) && write_behind_take(handle, name) == 0) {
            output_handle = handle;
            output_behind = 1;
            return 0;
        }
        if (handle >= 0) {
            close(handle);
        }
    }
    return create_output_file(name, attributes);
}

int write_output_file(const uint8_t* bytes, uint32_t count)
{
    if (output_behind) {
        write_behind_data(output_handle, bytes, count);
        return 0;
    }
    return write(output_handle, bytes, static_cast<uword_t>(count)) == static_cast<int>(count) ? 0 : 1;
}

void discard_output_file()
{
    if (output_behind) {
        file_attributes no_time = {};
        write_behind_close(output_handle, no_time);
        output_behind = 0;
        return;
    }
    close(output_handle);
}

void close_output_file(const file_attributes& attributes)
{
    if (output_behind) {
        write_behind_close(output_handle, attributes);
        output_behind = 0;
        return;
    }
    if (attributes.has_mtime) {
        set_file_time(output_handle, attributes.mtime, attributes.mtime_nanoseconds);
    }
    close(output_handle);
}

namespace {

// One mkdir. An existing name is fine when it is a directory (DOS says a
// refused permission for a directory that exists); a symbolic link there
// is replaced. 0: the directory is there; -1: not, with errno saying why.
int make_one_directory(const char* name)
{
    if (make_directory(name) == 0) {
        return 0;
    }
    const int error = errno;
    if ((error == EEXIST || error == EACCES) && is_directory(name)) {
        return 0;
    }
    if (error == EEXIST && remove_symbolic_link(name) == 0 && make_directory(name) == 0) {
        return 0;
    }
    errno = error;
    return -1;
}

// A directory that could not be made: its name, and why where the reason
// is a rule rather than the system's refusal.
void report_directory_failure(const char* name, int error)
{
    const char* why = refusal_for_error(error);
    report_skipped(why == MSG_CANT_CREATE_FILE ? MSG_CANT_MAKE_DIRECTORY : why, name);
}

}  // namespace

// create_directory: a directory entry whose parents have no entries of
// their own (an archive of a subtree, or one that lists files only) gets
// them made first, as a file entry does.
void create_directory(char* name)
{
    const size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '/') {
        name[length - 1] = '\0';
    }
    // A directory made anew needs nothing behind to be done.
    if (write_behind_running() && make_directory(name) == 0) {
        write_behind_made_directory(name);
        return;
    }
    write_behind_drain();
    if (make_one_directory(name) == 0) {
        return;
    }
    if (errno == ENOENT) {
        create_parent_directories(name);
        if (make_one_directory(name) == 0) {
            return;
        }
    }
    report_directory_failure(name, errno);
}

// create_parent_directories: cuts the name at each separator in turn, makes
// that prefix, and puts the separator back. A separator right after
// another (a//b) ends no new component: that prefix was made already. A
// parent that cannot be made is reported once, and the ones below it are
// not tried: the entry itself fails after it.
void create_parent_directories(char* name)
{
    for (char* p = name; *p != '\0'; p++) {
        if (separates_components(*p) && p != name && !separates_components(p[-1])) {
            const char separator = *p;
            *p = '\0';
            const int made = make_one_directory(name);
            if (made != 0) {
                report_directory_failure(name, errno);
            }
            *p = separator;
            if (made != 0) {
                errno = ENOENT;
                return;
            }
        }
    }
}

// copy_to_new_file: the source is opened first, before anything of the new
// name is made or removed, so that a name that turns out to be the source
// itself (under another spelling, too, where the file system has several)
// is never replaced. The source must be a file, never a device or a FIFO.
int copy_to_new_file(char* name, const char* source, const file_attributes& attributes)
{
    write_behind_drain();
    const int from = open_link_source(source);
    if (from < 0) {
        return 1;
    }
    if (is_character_device(from)) {
        close(from);
        errno = ENODEV;
        return 1;
    }
    if (is_same_file(from, source, name)) {
        close(from);
        return 0;
    }
    if (create_output_file(name, attributes) != 0) {
        close(from);
        return 2;
    }
    const int copied = copy_file_data(from, output_handle);
    close(from);
    close_output_file(attributes);
    if (copied == 2) {
        report_skipped(MSG_DISK_FULL, name);
        exit(2);
    }
    return copied;
}

namespace {

// A copy made where a hard link cannot be: a source that cannot be read
// is reported with what kept it from being read. 0, or 1 (reported).
int copy_in_place_of_link(char* name, const char* source, const file_attributes& attributes)
{
    const int copied = copy_to_new_file(name, source, attributes);
    if (copied == 1) {
        const int error = errno;
        report_skipped(error == EXDEV    ? MSG_LINK_LEADS_OUT
                       : error == ENOENT ? MSG_LINK_TO_NOTHING
                                         : MSG_NOT_A_FILE_SOURCE,
                       name);
    }
    return copied == 0 ? 0 : 1;
}

// links_met_keep_to_the_rule: 1 when every symbolic link already on the
// way of `path` (relative to the current directory, "." and ".." resolved)
// holds to the rule a new link is held to (link_target_escapes) at its own
// place; 0 when one does not; -1 when that cannot be told (a loop, a name
// too long). The kernel's answer (resolves_beneath) is for the tree as it
// is now, and a link already there that breaks the rule can be turned
// outward by what the archive makes later: "m -> nosuch/../../OUT" leads
// nowhere until "nosuch/" is made, and "m -> sub/deep/../../x" climbs out
// once "sub/deep" is a link to "../y", higher up. A link that keeps to the
// rule leads inside by its own text, whatever comes later. Each link met
// is read and its target put in its place, resolved from the link's
// directory; what lies before it is real directories by then, so that is
// where it leads. A name not there yet ends the walk. What later entries
// make there, or a link on the way replaced by another, may still lead the
// path to a link that breaks the rule; so a link whose way goes through a
// link or to a missing name is checked again at the end of the archive
// (links_to_check.h).
int links_met_keep_to_the_rule(const char* path)
{
    constexpr uint32_t LINKS_MET_LIMIT = 40;   // as the kernel's own limit
    char pending[NAME_LIMIT + 1];
    char text[NAME_LIMIT + 1];
    const size_t path_length = strlen(path);
    if (path_length > NAME_LIMIT) {
        return -1;
    }
    memcpy(pending, path, path_length + 1);
    uint32_t links = 0;
    size_t at = 0;
    for (;;) {
        while (pending[at] == '/') {
            at++;
        }
        if (pending[at] == '\0') {
            return 1;
        }
        while (pending[at] != '\0' && pending[at] != '/') {
            at++;
        }
        const char ended_by = pending[at];
        pending[at] = '\0';
        const int kind = kind_of_name(pending);
        if (kind != NAME_SYMBOLIC_LINK) {
            if (kind != NAME_DIRECTORY) {
                return 1;   // nothing there yet, or nothing beneath it
            }
            pending[at] = ended_by;
            continue;
        }
        if (++links > LINKS_MET_LIMIT || read_symbolic_link(pending, text, sizeof text) != 0) {
            return -1;
        }
        if (link_target_escapes(pending, text)) {
            return 0;
        }
        if (link_target_path(pending, text, text) != 0) {
            return -1;
        }
        // The link's target in its place, then the rest of the path.
        const char* const rest = ended_by == '\0' ? "" : pending + at + 1;
        const size_t rest_length = strlen(rest);
        const size_t target_length = strlen(text);
        if (target_length + 1 + rest_length > NAME_LIMIT) {
            return -1;
        }
        memmove(pending + target_length + 1, rest, rest_length + 1);
        memcpy(pending, text, target_length);
        pending[target_length] = '/';
        at = 0;
    }
}

// link_refusal: symbolic_link_refusal's rules; `*way_may_change` says
// whether a link that passes leads through another link or to a name not
// there yet, where later entries may turn it elsewhere.
const char* link_refusal(const char* name, const char* target, bool* way_may_change)
{
    *way_may_change = false;
    if (link_target_escapes(name, target)) {
        return MSG_LINK_LEADS_OUT;
    }
    if (!MAKES_SYMBOLIC_LINKS) {
        return nullptr;   // what a copy reads is held to the rules as it is read
    }
    char path[NAME_LIMIT + 1];
    if (link_target_path(name, target, path) != 0) {
        return MSG_NAME_TOO_LONG;
    }
    if (resolves_without_links(path) == 1) {
        return nullptr;   // through real directories to what is there: the common case, in one call
    }
    *way_may_change = true;
    int beneath = resolves_beneath(path);
    if (beneath > 0) {
        beneath = links_met_keep_to_the_rule(path);
    }
    if (beneath == 0) {
        return MSG_LINK_LEADS_OUT;
    }
    return beneath < 0 ? MSG_LINK_TO_NOTHING : nullptr;
}

// Whether the link `name`, remembered to be checked again, still needs it:
// not once it is no link any more, or its way has become fixed.
int still_to_check(const char* name)
{
    char target[NAME_LIMIT + 1];
    if (kind_of_name(name) != NAME_SYMBOLIC_LINK || read_symbolic_link(name, target, sizeof target) != 0) {
        return 0;
    }
    bool way_may_change = false;
    return link_refusal(name, target, &way_may_change) != nullptr || way_may_change ? 1 : 0;
}

// The end of the archive: a remembered link that now leads out, or passes
// a link that breaks the rule, is removed and reported. Nothing changes
// the tree any more, so a way the kernel cannot follow at all (a loop, a
// chain past its limit) leads nowhere, for any program, and is left as it
// is, as GNU tar leaves it.
void check_again(const char* name)
{
    char target[NAME_LIMIT + 1];
    char path[NAME_LIMIT + 1];
    if (kind_of_name(name) != NAME_SYMBOLIC_LINK || read_symbolic_link(name, target, sizeof target) != 0 ||
        link_target_path(name, target, path) != 0) {
        return;
    }
    const int beneath = resolves_beneath(path);
    if (beneath < 0) {
        return;
    }
    const int kept = beneath == 0 ? 0 : links_met_keep_to_the_rule(path);
    if (kept <= 0) {
        remove_symbolic_link(name);
        report_skipped(kept == 0 ? MSG_LINK_LEADS_OUT : MSG_LINK_TO_NOTHING, name);
    }
}

}  // namespace

const char* symbolic_link_refusal(const char* name, const char* target)
{
    bool way_may_change = false;
    const char* why = link_refusal(name, target, &way_may_change);
    if (why == nullptr && way_may_change && remember_link_to_check(name, still_to_check) != 0) {
        return MSG_TOO_MANY_LINKS_TO_CHECK;
    }
    return why;
}

void check_links_made() { check_remembered_links(check_again); }

// link_to_file: the source must be there, as a file or a symbolic link,
// before anything of the new name is touched. A hard link of a symbolic
// link is a link of that link itself, as linkat makes it: the same text
// at another place, where it may lead elsewhere, so it is held to the
// rules of a new symbolic link there.
int link_to_file(char* name, const char* source, const file_attributes& attributes)
{
    write_behind_drain();
    const int kind = kind_of_name(source);
    if (kind == NAME_ABSENT) {
        report_skipped(MSG_LINK_TO_NOTHING, name);
        return 1;
    }
    if (kind != NAME_FILE && kind != NAME_SYMBOLIC_LINK) {
        report_skipped(MSG_NOT_A_FILE_SOURCE, name);
        return 1;
    }
    if (kind == NAME_SYMBOLIC_LINK) {
        char target[NAME_LIMIT + 1];
        const char* why = read_symbolic_link(source, target, sizeof target) != 0
                              ? MSG_CANT_CREATE_FILE
                              : symbolic_link_refusal(name, target);
        if (why != nullptr) {
            report_skipped(why, name);
            return 1;
        }
    }
    if (!MAKES_HARD_LINKS) {
        return copy_in_place_of_link(name, source, attributes);
    }
    if (names_one_file(source, name)) {
        return 0;
    }
    int linked = make_hard_link(source, name);
    if (linked != 0 && errno == ENOENT) {
        create_parent_directories(name);
        linked = make_hard_link(source, name);
    }
    if (linked != 0 && errno == EEXIST) {
        if (is_the_archive(name)) {
            report_skipped(MSG_IS_THE_ARCHIVE, name);
            return 1;
        }
        if (remove_existing_file(name) == 0) {
            linked = make_hard_link(source, name);
        }
    }
    if (linked == 0) {
        return 0;
    }
    if (errno == EEXIST || errno == ELOOP || errno == ENOENT || errno == ENAMETOOLONG) {
        report_skipped(refusal_for_error(errno), name);   // a directory there, a link on the way
        return 1;
    }
    return copy_in_place_of_link(name, source, attributes);
}

// create_symbolic_link: as a file is made, the link gets its parents and
// replaces a file or link in its place; it gets the entry's time, never a
// mode (a link has none of its own).
int create_symbolic_link(char* name, const char* target, const file_attributes& attributes)
{
    write_behind_drain();
    int made = make_symbolic_link(target, name);
    if (made != 0 && errno == ENOENT) {
        create_parent_directories(name);
        made = make_symbolic_link(target, name);
    }
    if (made != 0 && errno == EEXIST && !is_directory(name)) {
        if (is_the_archive(name)) {
            report_skipped(MSG_IS_THE_ARCHIVE, name);
            return 1;
        }
        if (remove_existing_file(name) == 0) {
            made = make_symbolic_link(target, name);
        }
    }
    if (made != 0) {
        report_skipped(refusal_for_error(errno), name);
        return 1;
    }
    if (attributes.has_mtime) {
        set_link_time(name, attributes.mtime, attributes.mtime_nanoseconds);
    }
    return 0;
}
