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
// from 0). So the block's register is the XOR of every lane's register
// multiplied by x^(8 * LANE_BYTES * (number of lanes after it)), where the
// incoming crc is folded into lane 0 as its first word. The factors are
// worked out at compile time with the same step, and the multiplications
// run bit by bit for all lanes at once, so the module still has no lookup
// table and nothing to initialise at run time.
//
// ---- Folding with carry-less multiplication --------------------------------
// Where the processor multiplies polynomials over GF(2) (PCLMULQDQ, asked
// at run time), the same linearity folds 64 bytes at a time. Four 128-bit
// accumulators hold the first 64 bytes (the incoming crc XORed into the
// first four, as above). A 128-bit stretch X that T bits of data follow
// counts in the CRC as X * x^T; split as X = L * x^64 + H (L the first 64
// bits, the low quadword in memory order), that is L * (x^(T+64) mod P) +
// H * (x^T mod P), two products of 64 by 32 bits that fit in 128 bits and
// can be added (XORed) into the stretch T bits on. Each accumulator is so
// moved over the 512 bits of the four and added into the next 64 bytes;
// at the end the four are moved into one, 128 bits at a time, and that
// one, which leaves the same register as the whole data, is run through
// the bitwise steps from 0. In the reflected form a product comes out
// multiplied by x once more (the 127-bit product of two 64-bit reflected
// words stands one place low in 128 bits), so the factors are
// x^(T+63) mod P and x^(T-1) mod P, worked out at compile time with the
// same step as the lane factors.
//
// Where the processor also multiplies so in wider registers (VPCLMULQDQ,
// with AVX2's 256 bits or AVX-512's 512), each register is two or four
// such 128-bit stretches side by side, each folded on its own with the
// same pair of factors: four registers hold 128 or 256 bytes, and each
// 128-bit stretch moves over that many at a time. At the end they are
// folded into one register (each stretch moved over the register's width)
// and its stretches into one, 128 bits at a time, as above.
#include "gzip/crc32.h"

#include "platform.h"

namespace {

uint32_t crc_register = 0xFFFFFFFFu;

// The lanes pay off where registers are 32 bits wide; the 16-bit DOS build
// keeps the short serial loop, since each 32-bit step costs it several
// instructions and its code segment is small.
constexpr bool FOLD_LANES = sizeof(uword_t) >= 4;

constexpr uint32_t LANE_COUNT = 32;
constexpr uint32_t LANE_BYTES = 64;
constexpr uint32_t BLOCK_BYTES = LANE_COUNT * LANE_BYTES;
static_assert(LANE_BYTES % 4 == 0, "lanes are stepped a 32-bit word at a time");
static_assert(BLOCK_BYTES == 2048, "one block is one chunk of the staging buffer");

// One shift-and-conditional-XOR step; also the multiplication by x modulo
// the polynomial in reflected form. The mask is all ones when bit 0 is set.
constexpr uint32_t crc_step(uint32_t r)
{
    return (r >> 1) ^ (CRC32_POLYNOMIAL & (0u - (r & 1u)));
}

// The factor that moves lane l's register over the bytes of the lanes after
// it: x^(8 * LANE_BYTES * (LANE_COUNT - 1 - l)), all worked out at compile time.
struct lane_factors {
    uint32_t of[LANE_COUNT];
};

constexpr lane_factors make_lane_factors()
{
    lane_factors factors = {};
    uint32_t factor = 0x80000000u;   // x^0 (bit 31 when reflected), for the last lane; a step multiplies by x
    for (uint32_t l = LANE_COUNT; l-- > 0;) {
        factors.of[l] = factor;
        for (uint32_t i = 0; i < 8 * LANE_BYTES; i++) {
            factor = crc_step(factor);
        }
    }
    return factors;
}

constexpr lane_factors LANE_FACTORS = make_lane_factors();

inline uint32_t load_le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Eight lanes in one vector: GCC and Clang turn the operators on it into
// vector instructions (two 128-bit halves on the baseline x86 set, one
// 256-bit register with AVX2), and into plain 32-bit code elsewhere.
typedef uint32_t lane_vector __attribute__((vector_size(32)));
constexpr uint32_t VECTOR_LANES = 8;
constexpr uint32_t VECTOR_COUNT = LANE_COUNT / VECTOR_LANES;
static_assert(LANE_COUNT % VECTOR_LANES == 0, "lanes fill whole vectors");

// crc_lanes: the register after BLOCK_BYTES bytes, lanes side by side. The
// step is crc_step on every lane of a vector at once.
[[gnu::always_inline]] inline uint32_t crc_lanes(const uint8_t* block, uint32_t crc)
{
    const lane_vector zero = {};
    const lane_vector one = zero + 1u;
    const lane_vector polynomial = zero + CRC32_POLYNOMIAL;
    lane_vector lanes[VECTOR_COUNT] = {};
    lanes[0][0] = crc;
    for (uint32_t offset = 0; offset < LANE_BYTES; offset += 4) {
        for (uint32_t v = 0; v < VECTOR_COUNT; v++) {
            lane_vector words;
            for (uint32_t l = 0; l < VECTOR_LANES; l++) {
                words[l] = load_le32(block + (v * VECTOR_LANES + l) * LANE_BYTES + offset);
            }
            lanes[v] ^= words;
        }
        // Step-major, vector-minor: the vectors' steps are independent.
        for (uint32_t step = 0; step < 32; step++) {
            for (uint32_t v = 0; v < VECTOR_COUNT; v++) {
                lanes[v] = (lanes[v] >> 1) ^ (polynomial & (zero - (lanes[v] & one)));
            }
        }
    }
    // Join: multiply every lane by its factor, all lanes at once (a*b
    // modulo the polynomial, reflected: for each coefficient of a from x^0,
    // bit 31, up, add b * x^k), then add the products up.
    lane_vector sum = {};
    for (uint32_t v = 0; v < VECTOR_COUNT; v++) {
        lane_vector a = lanes[v];
        lane_vector b;
        for (uint32_t l = 0; l < VECTOR_LANES; l++) {
            b[l] = LANE_FACTORS.of[v * VECTOR_LANES + l];
        }
        for (uint32_t bit = 0; bit < 32; bit++) {
            const lane_vector top = zero - (a >> 31);
            sum ^= b & top;
            a <<= 1;
            b = (b >> 1) ^ (polynomial & (zero - (b & one)));
        }
    }
    crc = 0;
    for (uint32_t l = 0; l < VECTOR_LANES; l++) {
        crc ^= sum[l];
    }
    return crc;
}

// The same steps compiled twice: for the baseline instruction set and for
// AVX2, whose 256-bit registers step eight lanes per instruction (about 2.5
// times as fast here); the processor is asked once per call which to use.
// Both are kept out of line: inlined into their caller, GCC puts only half
// of the lanes into vector registers and steps the rest one by one.
[[gnu::noinline]] uint32_t crc_block(const uint8_t* block, uint32_t crc) { return crc_lanes(block, crc); }

[[gnu::noinline, gnu::target("avx2")]] uint32_t crc_block_avx2(const uint8_t* block, uint32_t crc)
{
    return crc_lanes(block, crc);
}

// ---- Folding with carry-less multiplication --------------------------------

// x^e mod P in the reflected form (bit 31 the coefficient of x^0), as the
// high half of a 64-bit operand: there bit 63 - k holds x^k.
constexpr uint64_t fold_factor(uint32_t e)
{
    uint32_t r = 0x80000000u;   // x^0
    for (uint32_t i = 0; i < e; i++) {
        r = crc_step(r);
    }
    return static_cast<uint64_t>(r) << 32;
}

constexpr uint32_t FOLD_BYTES = 64;   // four accumulators of 128 bits
constexpr uint64_t FOLD_512_LOW = fold_factor(512 + 63);
constexpr uint64_t FOLD_512_HIGH = fold_factor(512 - 1);
constexpr uint64_t FOLD_128_LOW = fold_factor(128 + 63);
constexpr uint64_t FOLD_128_HIGH = fold_factor(128 - 1);

typedef long long fold_vector __attribute__((vector_size(16)));

// fold_step: `x` moved over the bits of the factors' distance, added into
// `next`. The product of the low quadwords (selector 0x00) takes the
// first 64 bits, that of the high ones (0x11) the last 64.
[[gnu::always_inline, gnu::target("pclmul,sse2")]] inline fold_vector fold_step(fold_vector x, fold_vector factors,
                                                                                fold_vector next)
{
    return __builtin_ia32_pclmulqdq128(x, factors, 0x00) ^ __builtin_ia32_pclmulqdq128(x, factors, 0x11) ^ next;
}

[[gnu::always_inline, gnu::target("pclmul,sse2")]] inline fold_vector load_vector(const uint8_t* p)
{
    fold_vector v;
    memcpy(&v, p, sizeof v);
    return v;
}

// fold_register: the 16 bytes that are left, which leave the same
// register as the data folded into them, run through the bitwise steps
// from 0.
inline uint32_t fold_register(const uint8_t* last)
{
    uint32_t r = 0;
    for (uint32_t i = 0; i < 16; i++) {
        r ^= last[i];
        for (int step = 0; step < 8; step++) {
            r = crc_step(r);
        }
    }
    return r;
}

// fold_four: four consecutive 128-bit stretches moved into the last, and
// the register they leave.
[[gnu::always_inline, gnu::target("pclmul,sse2")]] inline uint32_t fold_four(fold_vector x0, fold_vector x1,
                                                                              fold_vector x2, fold_vector x3)
{
    const fold_vector by_128 = {static_cast<long long>(FOLD_128_LOW), static_cast<long long>(FOLD_128_HIGH)};
    fold_vector x = fold_step(x0, by_128, x1);
    x = fold_step(x, by_128, x2);
    x = fold_step(x, by_128, x3);
    uint8_t last[16];
    memcpy(last, &x, sizeof last);
    return fold_register(last);
}

// crc_fold: the register after `length` bytes (a multiple of FOLD_BYTES, at
// least one) from register `crc`.
[[gnu::noinline, gnu::target("pclmul,sse2")]] uint32_t crc_fold(const uint8_t* data, uint32_t length, uint32_t crc)
{
    const fold_vector by_512 = {static_cast<long long>(FOLD_512_LOW), static_cast<long long>(FOLD_512_HIGH)};
    fold_vector x0 = load_vector(data);
    fold_vector x1 = load_vector(data + 16);
    fold_vector x2 = load_vector(data + 32);
    fold_vector x3 = load_vector(data + 48);
    const fold_vector incoming = {static_cast<long long>(crc), 0};
    x0 ^= incoming;
    for (uint32_t at = FOLD_BYTES; at < length; at += FOLD_BYTES) {
        x0 = fold_step(x0, by_512, load_vector(data + at));
        x1 = fold_step(x1, by_512, load_vector(data + at + 16));
        x2 = fold_step(x2, by_512, load_vector(data + at + 32));
        x3 = fold_step(x3, by_512, load_vector(data + at + 48));
    }
    return fold_four(x0, x1, x2, x3);
}

// ---- The same in 256-bit and 512-bit registers --------------------------------

constexpr uint32_t WIDE_FOLD_BYTES = 128;    // four registers of 256 bits
constexpr uint32_t WIDER_FOLD_BYTES = 256;   // four registers of 512 bits
constexpr uint64_t FOLD_1024_LOW = fold_factor(1024 + 63);
constexpr uint64_t FOLD_1024_HIGH = fold_factor(1024 - 1);
constexpr uint64_t FOLD_2048_LOW = fold_factor(2048 + 63);
constexpr uint64_t FOLD_2048_HIGH = fold_factor(2048 - 1);
constexpr uint64_t FOLD_256_LOW = fold_factor(256 + 63);
constexpr uint64_t FOLD_256_HIGH = fold_factor(256 - 1);

typedef long long fold_256 __attribute__((vector_size(32)));
typedef long long fold_512 __attribute__((vector_size(64)));

// GCC and Clang name the wider carry-less multiplications differently.
#if defined(__clang__)
#define KEVRA2_CLMUL_256 __builtin_ia32_pclmulqdq256
#define KEVRA2_CLMUL_512 __builtin_ia32_pclmulqdq512
#else
#define KEVRA2_CLMUL_256 __builtin_ia32_vpclmulqdq_v4di
#define KEVRA2_CLMUL_512 __builtin_ia32_vpclmulqdq_v8di
#endif

[[gnu::always_inline, gnu::target("vpclmulqdq,avx2,pclmul,sse2")]] inline fold_256 fold_step_256(fold_256 x,
                                                                                             fold_256 factors,
                                                                                             fold_256 next)
{
    return KEVRA2_CLMUL_256(x, factors, 0x00) ^ KEVRA2_CLMUL_256(x, factors, 0x11) ^ next;
}

[[gnu::always_inline, gnu::target("vpclmulqdq,avx512f,pclmul,sse2")]] inline fold_512 fold_step_512(fold_512 x,
                                                                                                fold_512 factors,
                                                                                                fold_512 next)
{
    return KEVRA2_CLMUL_512(x, factors, 0x00) ^ KEVRA2_CLMUL_512(x, factors, 0x11) ^ next;
}

[[gnu::always_inline, gnu::target("vpclmulqdq,avx2,pclmul,sse2")]] inline fold_256 load_256(const uint8_t* p)
{
    fold_256 v;
    memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline, gnu::target("vpclmulqdq,avx512f,pclmul,sse2")]] inline fold_512 load_512(const uint8_t* p)
{
    fold_512 v;
    memcpy(&v, p, sizeof v);
    return v;
}

// crc_fold_256: as crc_fold, for a multiple of WIDE_FOLD_BYTES.
[[gnu::noinline, gnu::target("vpclmulqdq,avx2,pclmul,sse2")]] uint32_t crc_fold_256(const uint8_t* data,
                                                                                 uint32_t length, uint32_t crc)
{
    const fold_256 by_1024 = {static_cast<long long>(FOLD_1024_LOW), static_cast<long long>(FOLD_1024_HIGH),
                              static_cast<long long>(FOLD_1024_LOW), static_cast<long long>(FOLD_1024_HIGH)};
    const fold_256 by_256 = {static_cast<long long>(FOLD_256_LOW), static_cast<long long>(FOLD_256_HIGH),
                             static_cast<long long>(FOLD_256_LOW), static_cast<long long>(FOLD_256_HIGH)};
    fold_256 x0 = load_256(data);
    fold_256 x1 = load_256(data + 32);
    fold_256 x2 = load_256(data + 64);
    fold_256 x3 = load_256(data + 96);
    const fold_256 incoming = {static_cast<long long>(crc), 0, 0, 0};
    x0 ^= incoming;
    for (uint32_t at = WIDE_FOLD_BYTES; at < length; at += WIDE_FOLD_BYTES) {
        x0 = fold_step_256(x0, by_1024, load_256(data + at));
        x1 = fold_step_256(x1, by_1024, load_256(data + at + 32));
        x2 = fold_step_256(x2, by_1024, load_256(data + at + 64));
        x3 = fold_step_256(x3, by_1024, load_256(data + at + 96));
    }
    fold_256 x = fold_step_256(x0, by_256, x1);
    x = fold_step_256(x, by_256, x2);
    x = fold_step_256(x, by_256, x3);
    fold_vector half[2];
    memcpy(half, &x, sizeof half);
    const fold_vector by_128 = {static_cast<long long>(FOLD_128_LOW), static_cast<long long>(FOLD_128_HIGH)};
    uint8_t last[16];
    const fold_vector folded = fold_step(half[0], by_128, half[1]);
    memcpy(last, &folded, sizeof last);
    return fold_register(last);
}

// crc_fold_512: as crc_fold, for a multiple of WIDER_FOLD_BYTES.
[[gnu::noinline, gnu::target("vpclmulqdq,avx512f,pclmul,sse2")]] uint32_t crc_fold_512(const uint8_t* data,
                                                                                    uint32_t length, uint32_t crc)
{
    const fold_512 by_2048 = {static_cast<long long>(FOLD_2048_LOW), static_cast<long long>(FOLD_2048_HIGH),
                              static_cast<long long>(FOLD_2048_LOW), static_cast<long long>(FOLD_2048_HIGH),
                              static_cast<long long>(FOLD_2048_LOW), static_cast<long long>(FOLD_2048_HIGH),
                              static_cast<long long>(FOLD_2048_LOW), static_cast<long long>(FOLD_2048_HIGH)};
    const fold_512 by_512 = {static_cast<long long>(FOLD_512_LOW), static_cast<long long>(FOLD_512_HIGH),
                             static_cast<long long>(FOLD_512_LOW), static_cast<long long>(FOLD_512_HIGH),
                             static_cast<long long>(FOLD_512_LOW), static_cast<long long>(FOLD_512_HIGH),
                             static_cast<long long>(FOLD_512_LOW), static_cast<long long>(FOLD_512_HIGH)};
    fold_512 x0 = load_512(data);
    fold_512 x1 = load_512(data + 64);
    fold_512 x2 = load_512(data + 128);
    fold_512 x3 = load_512(data + 192);
    const fold_512 incoming = {static_cast<long long>(crc), 0, 0, 0, 0, 0, 0, 0};
    x0 ^= incoming;
    for (uint32_t at = WIDER_FOLD_BYTES; at < length; at += WIDER_FOLD_BYTES) {
        x0 = fold_step_512(x0, by_2048, load_512(data + at));
        x1 = fold_step_512(x1, by_2048, load_512(data + at + 64));
        x2 = fold_step_512(x2, by_2048, load_512(data + at + 128));
        x3 = fold_step_512(x3, by_2048, load_512(data + at + 192));
    }
    fold_512 x = fold_step_512(x0, by_512, x1);
    x = fold_step_512(x, by_512, x2);
    x = fold_step_512(x, by_512, x3);
    fold_vector quarter[4];
    memcpy(quarter, &x, sizeof quarter);
    return fold_four(quarter[0], quarter[1], quarter[2], quarter[3]);
}


// The widest folding the processor has: 0 none, 1 128-bit registers, 2
// 256-bit, 3 512-bit. (What the processor has is asked of the run-time,
// which found it out at the start: a few loads.)
int widest_fold()
{
    return !FOLD_LANES || !cpu_has_pclmul() ? 0
           : cpu_has_vpclmul_avx512()       ? 3
           : cpu_has_vpclmul_avx2()         ? 2
                                            : 1;
}

int clmul_allowed = 3;

}  // namespace

void crc32_allow_clmul(int widest) { clmul_allowed = widest; }

uint32_t crc32_update(const uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr) {
        crc_register = 0xFFFFFFFFu;
        return 0;
    }
    uint32_t crc = crc_register;
    const int widest = widest_fold();
    const int fold = widest < clmul_allowed ? widest : clmul_allowed;
    if (fold >= 3 && length >= WIDER_FOLD_BYTES) {
        const uint32_t folded = length - length % WIDER_FOLD_BYTES;
        crc = crc_fold_512(buffer, folded, crc);
        buffer += folded;
        length -= folded;
    } else if (fold == 2 && length >= WIDE_FOLD_BYTES) {
        const uint32_t folded = length - length % WIDE_FOLD_BYTES;
        crc = crc_fold_256(buffer, folded, crc);
        buffer += folded;
        length -= folded;
    }
    if (fold >= 1 && length >= FOLD_BYTES) {
        const uint32_t folded = length - length % FOLD_BYTES;
        crc = crc_fold(buffer, folded, crc);
        buffer += folded;
        length -= folded;
    }
    if (FOLD_LANES) {
        const bool wide = cpu_has_avx2();
        while (length >= BLOCK_BYTES) {
            crc = wide ? crc_block_avx2(buffer, crc) : crc_block(buffer, crc);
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
