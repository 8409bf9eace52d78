// Command-line driver: banner, opening the archive, choosing the path.
#include "driver/driver.h"

#include "common/archive_input.h"
#include "common/messages.h"
#include "driver/handoff.h"
#include "filters/filters.h"
#include "gzip/crc32.h"
#include "gzip/gzip_header.h"
#include "inflate/inflate.h"
#include "inflate/window.h"
#include "platform.h"
#include "tar/output_files.h"
#include "tar/remembered_links.h"
#include "tar/tar_extract.h"
#include "tar/tar_header.h"
#include "tar/write_behind.h"

namespace {

constexpr int STATUS_CLEAN = 0;
constexpr int STATUS_NOT_EXTRACTED = 1;
constexpr int STATUS_REJECTED = -1;
constexpr int STATUS_INCOMPLETE = 2;

// What the tar extractor said of the bytes handed to it last.
int tar_result = 0;

// The compressed paths' consumer (driver/handoff.h): every decoded byte is
// handed to the tar extractor. The decoder goes on whatever the extractor
// says: after the tar archive's end, and after it refused the stream, the
// rest of the member or stream is still decoded and checked, so that a
// damaged or cut download is called what it is.
int pass_to_tar(const uint8_t* bytes, uint32_t count)
{
    tar_result = extract_tar_chunk(bytes, count);
    return 0;
}

// The decoder's output sink: every decoded byte is folded into the
// member's CRC-32 on the decoder's own thread, while the bytes are where it
// wrote them, then handed over. (Folded on the extractor's thread, the
// bytes crossed to its processor's cache and back for nothing but the
// CRC, which on the benchmark's virtual machine made decoding alone up to
// a third slower in the spells when its host slowed each of the two
// processors by the other's work.)
int fold_and_hand_over(const uint8_t* bytes, uint32_t count)
{
    crc32_update(bytes, count);
    return handoff_pass(bytes, count);
}

// The entry whose data the run ends in, which is left incomplete on disk,
// named on its own line after what ended it.
void name_entry_left_short()
{
    const char* name = entry_in_progress();
    if (name != nullptr) {
        report_name(name);
    }
}

// The input ended early: the message, and the entry it cut.
void report_cut()
{
    report(MSG_UNEXPECTED_EOF);
    name_entry_left_short();
}

// Bytes that are no tar archive. Were they found damaged on the way (a
// CRC that differs, say), that has been reported and is what they are;
// only sound bytes are called no archive.
int not_an_archive()
{
    if (diagnostics_reported()) {
        return STATUS_INCOMPLETE;
    }
    report(MSG_NOT_SUPPORTED);
    return STATUS_NOT_EXTRACTED;
}

// The status once the archive's bytes are all used: what the end of the
// tar stream says, then 0 exactly when nothing was reported.
int finish()
{
    const int end = finish_tar_stream();
    if (end == TAR_NOT_AN_ARCHIVE) {
        return not_an_archive();
    }
    if (end == TAR_TRUNCATED) {
        report_cut();
    }
    return diagnostics_reported() ? STATUS_INCOMPLETE : STATUS_CLEAN;
}

// The compressed path: every member in turn, each decoded into the window
// and handed on as a continuation of one tar stream, its trailer checked
// on its own. Damaged data still hands on what was decoded and checks the
// trailer, then ends the run; so does a trailer that is not there. The
// decoder's windows go through the hand-over, and the extractor may run
// beside the decoder; once a member is decoded, the extractor is let catch
// up, so that what the decoder's side reports comes after what the
// extractor reported.
int extract_compressed()
{
    // Where the window is handed on whole, no staging buffer is needed.
    if (!WINDOW_DIRECT_OUTPUT) {
        uint8_t* buffer = static_cast<uint8_t*>(malloc(STAGING_SIZE));
        if (buffer == nullptr) {
            report(MSG_NO_WRITE_BUFFER);
            return STATUS_REJECTED;
        }
        staging_buffer = buffer;
        staging_write_ptr = buffer;
    }
    set_output_sink(fold_and_hand_over);
    set_buffer_source(handoff_buffer);

    for (;;) {
        const int result = decompress_stream();
        // The member's last bytes reach the CRC and the extractor before
        // the trailer is compared or the next member begins.
        flush_staging_buffer();
        handoff_drain();
        if (result == INFLATE_INPUT_ENDED) {
            report_cut();
            return STATUS_INCOMPLETE;
        }
        if (result != INFLATE_OK) {
            report(MSG_BAD_COMPRESSED_DATA);
            check_gzip_trailer();
            return STATUS_INCOMPLETE;
        }
        // A CRC that differs is reported and the next member still read; a
        // trailer cut short leaves nothing to read.
        check_gzip_trailer();
        if (tar_result == TAR_NOT_AN_ARCHIVE) {
            return not_an_archive();
        }
        // After the last member, zero padding or any other bytes that do not
        // start a member are left unread.
        const int header = read_gzip_header();
        if (header > 0) {
            return finish();
        }
        if (header < 0) {
            name_entry_left_short();   // a later member refused
            return STATUS_REJECTED;
        }
    }
}

// The path of xz, zstd and bzip2, with the compressed path's rules: every
// stream in turn, decoded into the hand-over's buffers as one tar stream
// continued from stream to stream; each stream's own checks judged at its
// end, after the extractor has caught up, so that what is reported comes
// in order; every stream decoded even after the tar archive's end; a
// refused header (before anything of its stream is decoded) is status -1,
// damage, a failed check or a cut status 2; after the last stream,
// whatever does not start another is left unread.
int extract_filtered(int filter)
{
    set_filter_output(handoff_buffer, handoff_pass, WINDOW_BUFFER_SIZE);
    for (;;) {
        const int result = decode_filter_stream(filter);
        handoff_drain();
        if (result == FILTER_INPUT_ENDED) {
            report_cut();
            return STATUS_INCOMPLETE;
        }
        if (result != FILTER_OK) {
            report_filter_fault(result);
            if (result < 0) {
                name_entry_left_short();   // a later stream refused
                return STATUS_REJECTED;
            }
            return STATUS_INCOMPLETE;
        }
        if (tar_result == TAR_NOT_AN_ARCHIVE) {
            return not_an_archive();
        }
        const int follows = filter_stream_follows(filter);
        if (follows < 0) {
            report_cut();
            return STATUS_INCOMPLETE;
        }
        if (follows == 0) {
            return finish();
        }
    }
}

int extract_plain()
{
    if (is_tar_archive() != 0) {
        report(MSG_NOT_SUPPORTED);
        return STATUS_NOT_EXTRACTED;
    }
    if (extract_plain_tar() != 0) {
        return STATUS_REJECTED;
    }
    return finish();
}

int extract_archive()
{
    // The magics are tested first, gzip's, then those of the formats read
    // through a library: such a file is never taken for a plain tar
    // archive, even when its header is then rejected.
    const int gzip = read_gzip_header();
    if (gzip == 0) {
        handoff_begin(pass_to_tar);
        const int status = extract_compressed();
        handoff_end();
        return status;
    }
    if (gzip < 0) {
        return STATUS_REJECTED;
    }
    const int filter = find_filter();
    if (filter != FILTER_NONE) {
        handoff_begin(pass_to_tar);
        const int status = extract_filtered(filter);
        handoff_end();
        end_filters();
        return status;
    }
    return extract_plain();
}

}  // namespace

int kevra2_main(int argc, char** argv)
{
    if (argc < 2) {
        puts(BANNER);
        return STATUS_NOT_EXTRACTED;
    }
    if (open_archive(argv[1]) != 0) {
        report(MSG_CANT_OPEN_INPUT);
        return STATUS_NOT_EXTRACTED;
    }
    // New files' data may be written behind the extraction; it is all on
    // disk, or the run ended with the failed write's message, once
    // write_behind_end returns.
    write_behind_begin();
    int status = extract_archive();
    // Links that become copies are made once everything else is extracted,
    // whichever way the archive ended; what cannot be made is reported, and
    // a run that was clean is clean no more. Links made whose way could
    // still change are checked against the tree as it is left.
    make_remembered_links();
    check_links_made();
    if (status == STATUS_CLEAN && diagnostics_reported()) {
        status = STATUS_INCOMPLETE;
    }
    write_behind_end();
    return status;
}
