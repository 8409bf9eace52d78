// Test input for the archive reader: bytes in memory, handed to it as if
// they were the archive.
#ifndef KEVRA2_TESTS_COMMON_ARCHIVE_FEED_H
#define KEVRA2_TESTS_COMMON_ARCHIVE_FEED_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// The archive reader reads a private copy of the bytes from a memory file
// (seekable, as a regular file is), from its start.
void feed_archive(const void* data, size_t size);
inline void feed_archive(const std::vector<uint8_t>& data) { feed_archive(data.data(), data.size()); }
inline void feed_archive(const std::string& data) { feed_archive(data.data(), data.size()); }

// The same through a pipe, which cannot seek; at most the pipe's capacity
// (64 KiB on Linux).
void feed_archive_through_pipe(const std::string& data);

// Everything the reader has not yet handed out, read to the end.
std::vector<uint8_t> rest_of_archive();

#endif
