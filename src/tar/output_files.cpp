// Creating output files and directories.
#include "tar/output_files.h"

#include "common/messages.h"
#include "platform.h"
#include "tar/tar_extract.h"

namespace {

constexpr int FIRST_OPEN_FLAGS = O_WRONLY | O_CREAT | O_EXCL | O_BINARY;
constexpr int REOPEN_FLAGS = O_WRONLY | O_TRUNC | O_BINARY;

}  // namespace

// create_output_file: a new file is made exclusively; when a directory of
// its path is missing, the parents are made and the open tried again; when
// the file exists, it is reopened with truncation and overwritten silently.
int create_output_file(char* name)
{
    output_handle = open(name, FIRST_OPEN_FLAGS, FILE_PERMISSIONS);
    if (output_handle < 0 && errno == ENOENT) {
        create_parent_directories(name);
        output_handle = open(name, FIRST_OPEN_FLAGS, FILE_PERMISSIONS);
    }
    if (output_handle < 0 && errno == EEXIST) {
        output_handle = open(name, REOPEN_FLAGS, FILE_PERMISSIONS);
    }
    if (output_handle < 0) {
        report(MSG_CANT_CREATE_FILE);
        report_name(name);
        return 1;
    }
    return 0;
}

// create_directory: one mkdir. An existing name is fine when it is a
// directory; a refused permission passes silently too (that is how DOS
// reports a directory that exists).
void create_directory(char* name)
{
    const size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '/') {
        name[length - 1] = '\0';
    }
    if (mkdir(name) == 0 || errno == EACCES || (errno == EEXIST && is_directory(name))) {
        return;
    }
    report(MSG_CANT_MAKE_DIRECTORY);
}

// create_parent_directories: cuts the name at each '/' in turn, makes that
// prefix, and puts the '/' back. With two '/' in a row the prefix itself ends
// in '/', which create_directory removes; that one is put back too, so the
// name is exactly as it was.
void create_parent_directories(char* name)
{
    for (char* p = name; *p != '\0'; p++) {
        if (*p == '/') {
            *p = '\0';
            create_directory(name);
            *p = '/';
            if (p > name && p[-1] == '\0') {
                p[-1] = '/';
            }
        }
    }
}

// copy_to_new_file: the source is opened first, so that a name that turns
// out to be the source itself is never truncated.
int copy_to_new_file(char* name, const char* source)
{
    if (is_directory(source)) {
        return 1;
    }
    const int from = open_for_reading(source);
    if (from < 0) {
        return 1;
    }
    if (is_same_file(from, name)) {
        close(from);
        return 0;
    }
    if (create_output_file(name) != 0) {
        close(from);
        return 2;
    }
    const int copied = copy_file_data(from, output_handle);
    close(from);
    close(output_handle);
    if (copied == 2) {
        report(MSG_DISK_FULL);
        exit(2);
    }
    return copied;
}
