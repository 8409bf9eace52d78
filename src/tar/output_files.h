// Creating the output files and directories named by tar entries.
#ifndef KEVRA2_OUTPUT_FILES_H
#define KEVRA2_OUTPUT_FILES_H

// Opens the file for a file entry into `output_handle`, making missing
// parent directories and truncating an existing file. 0: open; 1: cannot be
// created (message and name printed).
int create_output_file(char* name);

// Makes one directory, first removing one trailing '/' in place. Any failure
// but a refused permission prints a message.
void create_directory(char* name);

// Makes every directory named by a prefix of `name` that ends before a '/',
// shortest first; `name` is as it was when this returns.
void create_parent_directories(char* name);

#endif
