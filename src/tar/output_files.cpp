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

// create_directory: one mkdir. A refused permission passes silently (that is
// how DOS reports a directory that exists); anything else is reported.
void create_directory(char* name)
{
    const size_t length = strlen(name);
    if (length > 0 && name[length - 1] == '/') {
        name[length - 1] = '\0';
    }
    if (mkdir(name) != 0 && errno != EACCES) {
        report(MSG_CANT_MAKE_DIRECTORY);
    }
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
