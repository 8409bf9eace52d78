// Command-line driver: banner, opening the archive, choosing the path.
#include "driver/driver.h"

#include "driver/messages.h"
#include "gzip/gzip_header.h"
#include "inflate/inflate.h"
#include "inflate/window.h"
#include "tar/tar_extract.h"
#include "tar/tar_header.h"

FILE* input_file = nullptr;

namespace {

// The compressed path: decode into the window, hand everything decoded on
// to the tar extractor, then check the trailer. Damaged data still flushes
// what was staged and runs the trailer check; the status stays 0.
int extract_compressed()
{
    uint8_t* buffer = static_cast<uint8_t*>(malloc(STAGING_SIZE));
    if (buffer == nullptr) {
        puts(MSG_NO_WRITE_BUFFER);
        return -1;
    }
    staging_buffer = buffer;
    staging_write_ptr = buffer;

    if (decompress_stream() != 0) {
        puts(MSG_BAD_COMPRESSED_DATA);
    }
    flush_staging_buffer();
    check_gzip_trailer();
    return 0;
}

}  // namespace

int kevra2_main(int argc, char** argv)
{
    if (argc < 2) {
        puts(BANNER);
        return 1;
    }
    input_file = fopen(argv[1], "rb");
    if (input_file == nullptr) {
        puts(MSG_CANT_OPEN_INPUT);
        return 1;
    }
    size_input_stream(input_file);

    // The gzip magic is tested first: such a file is never taken for a
    // plain tar archive, even when its gzip header is then rejected.
    const int gzip = read_gzip_header();
    if (gzip == 0) {
        return extract_compressed();
    }
    if (gzip < 0) {
        return -1;
    }

    // The header test consumed bytes; the tar test starts from the top.
    fseek(input_file, 0, SEEK_SET);
    if (is_tar_archive() != 0) {
        puts(MSG_NOT_SUPPORTED);
    } else {
        extract_plain_tar();
    }
    return 0;
}
