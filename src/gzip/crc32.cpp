// CRC-32, bit by bit.
//
// The register is kept in non-complemented form, preset to all ones. For each
// byte: x = (register ^ byte) & 0xFF, then eight steps of "shift right one,
// XOR the polynomial if the bit shifted out was 1", then register =
// (register >> 8) ^ x. That is the table-driven CRC with the table entry
// computed on the spot, so no table or initialisation is needed. Because the
// register persists, any split of a stream into calls gives the same value.
#include "gzip/crc32.h"

namespace {

uint32_t crc_register = 0xFFFFFFFFu;

}  // namespace

uint32_t crc32_update(const uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr) {
        crc_register = 0xFFFFFFFFu;
        return 0;
    }
    uint32_t crc = crc_register;
    for (uint32_t i = 0; i < length; i++) {
        uint32_t x = (crc ^ buffer[i]) & 0xFFu;
        for (int step = 0; step < 8; step++) {
            x = (x & 1u) ? (x >> 1) ^ CRC32_POLYNOMIAL : x >> 1;
        }
        crc = (crc >> 8) ^ x;
    }
    crc_register = crc;
    return crc ^ 0xFFFFFFFFu;
}
