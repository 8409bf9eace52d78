// CRC-32, bit by bit.
//
// The register is kept in non-complemented form, preset to all ones. For each
// byte: x = (register ^ byte) & 0xFF, then eight steps of "shift right one,
// XOR the polynomial if the bit shifted out was 1", then register =
// (register >> 8) ^ x. That is the table-driven CRC with the table entry
// computed on the spot, so no table or initialisation is needed. Because the
// register persists, any split of a stream into calls gives the same value.
//
// The same steps can be applied to the whole register instead: register ^=
// byte, then eight steps on all 32 bits. The bits above the low byte only
// move down by one place per step and never decide an XOR, so after eight
// steps they stand where (register >> 8) puts them, XORed with the same
// x. Four bytes at once are then register ^= (the bytes as a little-endian
// word), followed by 32 steps.
//
// ---- Lanes ----------------------------------------------------------------
// One register is a chain of dependent steps: each waits for the one before,
// so the processor idles between them. A block of LANE_COUNT * LANE_BYTES
// bytes is therefore cut into LANE_COUNT stretches, each with its own
// register started at 0, and the registers are stepped side by side; their
// steps do not depend on each other, so they overlap (and the compiler can
// put several lanes in one vector register).
//
// Joining them rests on the register being linear over GF(2). In reflected
// form bit 31 is the coefficient of x^0 and bit 0 that of x^31, and one step
// is a multiplication by x modulo the polynomial. A register r that then
// runs over n bytes ends as r * x^(8n) XOR (the register the same bytes give
// from 0). So the block's register is Horner's rule over the lanes:
// crc = crc * x^(8 * LANE_BYTES) XOR lane[i], lane by lane, where the
// incoming crc is folded into lane 0 as its first word. The factor
// x^(8 * LANE_BYTES) is worked out at compile time with the same step, so
// the module still has no table and nothing to initialise.
#include "gzip/crc32.h"

#include "platform_types.h"

namespace {

uint32_t crc_register = 0xFFFFFFFFu;

// The lanes pay off where registers are 32 bits wide; the 16-bit DOS build
// keeps the short serial loop, since each 32-bit step costs it several
// instructions and its code segment is small.
constexpr bool FOLD_LANES = sizeof(uword_t) >= 4;

constexpr uint32_t LANE_COUNT = 16;
constexpr uint32_t LANE_BYTES = 128;
constexpr uint32_t BLOCK_BYTES = LANE_COUNT * LANE_BYTES;
static_assert(LANE_BYTES % 4 == 0, "lanes are stepped a 32-bit word at a time");
static_assert(BLOCK_BYTES == 2048, "one block is one chunk of the staging buffer");

// One shift-and-conditional-XOR step; also the multiplication by x modulo
// the polynomial in reflected form. The mask is all ones when bit 0 is set.
constexpr uint32_t crc_step(uint32_t r)
{
    return (r >> 1) ^ (CRC32_POLYNOMIAL & (0u - (r & 1u)));
}

// x^n modulo the polynomial, reflected: x^0 is bit 31, each step multiplies by x.
constexpr uint32_t x_to_the(uint32_t n)
{
    uint32_t r = 0x80000000u;
    for (uint32_t i = 0; i < n; i++) {
        r = crc_step(r);
    }
    return r;
}

constexpr uint32_t LANE_SHIFT = x_to_the(8 * LANE_BYTES);

// a * b modulo the polynomial, reflected: for each coefficient of a from
// x^0 (bit 31) up, add the matching multiple b * x^k.
uint32_t multiply_modulo(uint32_t a, uint32_t b)
{
    uint32_t product = 0;
    for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
        product ^= b & (0u - static_cast<uint32_t>((a & bit) != 0));
        b = crc_step(b);
    }
    return product;
}

inline uint32_t load_le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// crc_block: the register after BLOCK_BYTES bytes, lanes side by side.
// Kept out of line: inlined into its caller, GCC puts only half of the
// lanes into vector registers and steps the rest one by one, at half speed.
[[gnu::noinline]] uint32_t crc_block(const uint8_t* block, uint32_t crc)
{
    uint32_t lane[LANE_COUNT];
    for (uint32_t l = 0; l < LANE_COUNT; l++) {
        lane[l] = 0;
    }
    lane[0] = crc;
    for (uint32_t offset = 0; offset < LANE_BYTES; offset += 4) {
        for (uint32_t l = 0; l < LANE_COUNT; l++) {
            lane[l] ^= load_le32(block + l * LANE_BYTES + offset);
        }
        // Step-major, lane-minor: consecutive steps of different lanes are
        // independent.
        for (uint32_t step = 0; step < 32; step++) {
            for (uint32_t l = 0; l < LANE_COUNT; l++) {
                lane[l] = crc_step(lane[l]);
            }
        }
    }
    crc = lane[0];
    for (uint32_t l = 1; l < LANE_COUNT; l++) {
        crc = multiply_modulo(crc, LANE_SHIFT) ^ lane[l];
    }
    return crc;
}

}  // namespace

uint32_t crc32_update(const uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr) {
        crc_register = 0xFFFFFFFFu;
        return 0;
    }
    uint32_t crc = crc_register;
    if (FOLD_LANES) {
        while (length >= BLOCK_BYTES) {
            crc = crc_block(buffer, crc);
            buffer += BLOCK_BYTES;
            length -= BLOCK_BYTES;
        }
    }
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
