// The names of links to check again; see links_to_check.h.
#include "tar/links_to_check.h"

#include <string.h>

#include "platform.h"

namespace {

// Names one after another, each with its zero.
char table[LINKS_TO_CHECK_BYTES];
uint32_t table_used = 0;

// Drops every name `still_to_check` gives 0 for, moving the others down.
void drop_names_done(int (*still_to_check)(const char* name))
{
    uint32_t kept = 0;
    for (uint32_t at = 0; at < table_used;) {
        const uint32_t size = static_cast<uint32_t>(strlen(table + at)) + 1;
        if (still_to_check(table + at)) {
            memmove(table + kept, table + at, size);
            kept += size;
        }
        at += size;
    }
    table_used = kept;
}

}  // namespace

int remember_link_to_check(const char* name, int (*still_to_check)(const char* name))
{
    const uint32_t size = static_cast<uint32_t>(strlen(name)) + 1;
    if (table_used + size > sizeof table) {
        drop_names_done(still_to_check);
        if (table_used + size > sizeof table) {
            return 1;
        }
    }
    memcpy(table + table_used, name, size);
    table_used += size;
    return 0;
}

void check_remembered_links(void (*check)(const char* name))
{
    for (uint32_t at = 0; at < table_used;) {
        check(table + at);
        at += static_cast<uint32_t>(strlen(table + at)) + 1;
    }
    table_used = 0;
}
