// A deflate bit writer (RFC 1951) for crafting test streams, valid or not.
//
// Deflate packs its fields into bytes starting at the least significant
// bit. Fields that are numbers (BFINAL, BTYPE, LEN, HLIT, extra bits, ...)
// go in with their least significant bit first; Huffman codes go in with
// their first (most significant) bit first, so put_code reverses them.
// Nothing here checks that a stream makes sense: tests build broken ones.
#ifndef KEVRA2_TESTS_INFLATE_BIT_WRITER_H
#define KEVRA2_TESTS_INFLATE_BIT_WRITER_H

#include <stdint.h>

#include <initializer_list>
#include <utility>
#include <vector>

struct bit_writer {
    std::vector<uint8_t> bytes;
    uint32_t pending = 0;         // bits not yet in a byte, the first one lowest
    uint32_t pending_count = 0;
};

// A number field of `count` bits, least significant bit first.
inline void put_bits(bit_writer& w, uint32_t value, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        w.pending |= ((value >> i) & 1u) << w.pending_count;
        if (++w.pending_count == 8) {
            w.bytes.push_back(static_cast<uint8_t>(w.pending));
            w.pending = 0;
            w.pending_count = 0;
        }
    }
}

// A Huffman code of `length` bits, its most significant bit first.
inline void put_code(bit_writer& w, uint32_t code, uint32_t length)
{
    for (uint32_t i = length; i > 0; i--) {
        put_bits(w, (code >> (i - 1)) & 1u, 1);
    }
}

// Zero bits up to the next byte boundary.
inline void pad_to_byte(bit_writer& w)
{
    while (w.pending_count != 0) {
        put_bits(w, 0, 1);
    }
}

// The stream's bytes, the last one padded with zero bits.
inline std::vector<uint8_t> finish_stream(bit_writer& w)
{
    pad_to_byte(w);
    return w.bytes;
}

// The canonical codes of RFC 1951 3.2.2 for a list of code lengths (a
// length of 0 gets no code; its entry is left 0).
inline std::vector<uint32_t> canonical_codes(const std::vector<uint32_t>& lengths)
{
    uint32_t length_count[17] = {};
    for (uint32_t length : lengths) {
        length_count[length]++;
    }
    length_count[0] = 0;
    uint32_t next_code[17] = {};
    uint32_t code = 0;
    for (uint32_t bits = 1; bits <= 16; bits++) {
        code = (code + length_count[bits - 1]) << 1;
        next_code[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
        if (lengths[symbol] != 0) {
            codes[symbol] = next_code[lengths[symbol]]++;
        }
    }
    return codes;
}

// One Huffman code and the lengths it came from.
struct huffman_code {
    std::vector<uint32_t> lengths;
    std::vector<uint32_t> codes;
};

inline huffman_code make_code(const std::vector<uint32_t>& lengths) { return {lengths, canonical_codes(lengths)}; }

inline void put_symbol(bit_writer& w, const huffman_code& code, uint32_t symbol)
{
    put_code(w, code.codes[symbol], code.lengths[symbol]);
}

// ---- Block header -------------------------------------------------------

constexpr uint32_t BLOCK_STORED = 0;
constexpr uint32_t BLOCK_FIXED = 1;
constexpr uint32_t BLOCK_DYNAMIC = 2;
constexpr uint32_t BLOCK_RESERVED = 3;

// BFINAL (1 bit: this is the last block), then BTYPE (2 bits).
inline void put_block_header(bit_writer& w, uint32_t is_final, uint32_t type)
{
    put_bits(w, is_final, 1);
    put_bits(w, type, 2);
}

// ---- Stored blocks (RFC 1951 3.2.4) --------------------------------------

// Header, padding to a byte boundary, LEN (16 bits), NLEN (16 bits, meant
// to be LEN's ones' complement), then the bytes as they are.
inline void put_stored_block_fields(bit_writer& w, uint32_t is_final, uint32_t len, uint32_t nlen,
                                    const std::vector<uint8_t>& data)
{
    put_block_header(w, is_final, BLOCK_STORED);
    pad_to_byte(w);
    put_bits(w, len, 16);
    put_bits(w, nlen, 16);
    for (uint8_t byte : data) {
        put_bits(w, byte, 8);
    }
}

// A well-formed stored block; `data` may not exceed 65535 bytes.
inline void put_stored_block(bit_writer& w, uint32_t is_final, const std::vector<uint8_t>& data)
{
    const uint32_t len = static_cast<uint32_t>(data.size());
    put_stored_block_fields(w, is_final, len, len ^ 0xFFFFu, data);
}

// Any amount of data as stored blocks of at most 65535 bytes, the last one
// final (an empty input makes one empty final block).
inline void put_stored_data(bit_writer& w, const std::vector<uint8_t>& data)
{
    size_t at = 0;
    do {
        const size_t span = data.size() - at < 65535 ? data.size() - at : 65535;
        const std::vector<uint8_t> piece(data.begin() + static_cast<long>(at),
                                         data.begin() + static_cast<long>(at + span));
        at += span;
        put_stored_block(w, at == data.size() ? 1 : 0, piece);
    } while (at < data.size());
}

// ---- Lengths and distances (RFC 1951 3.2.5) ------------------------------

// A literal/length or distance symbol and the extra bits after its code.
struct symbol_with_extra {
    uint32_t symbol;
    uint32_t extra_count;
    uint32_t extra_value;
};

constexpr uint16_t TEST_LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t TEST_LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t TEST_DISTANCE_BASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                             33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t TEST_DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Length 3..258 as symbol 257..285 plus extra bits. 258 takes symbol 285,
// not 284 with extra bits 31 (which would mean 258 as well in zlib's
// reading, but RFC 1951 gives 284 the range 227..257).
inline symbol_with_extra encode_length(uint32_t length)
{
    uint32_t i = 28;
    while (TEST_LENGTH_BASE[i] > length) {
        i--;
    }
    return {257 + i, TEST_LENGTH_EXTRA[i], length - TEST_LENGTH_BASE[i]};
}

// Distance 1..32768 as symbol 0..29 plus extra bits.
inline symbol_with_extra encode_distance(uint32_t distance)
{
    uint32_t i = 29;
    while (TEST_DISTANCE_BASE[i] > distance) {
        i--;
    }
    return {i, TEST_DISTANCE_EXTRA[i], distance - TEST_DISTANCE_BASE[i]};
}

// A (length, distance) copy in the given codes.
inline void put_match(bit_writer& w, const huffman_code& literals, const huffman_code& distances, uint32_t length,
                      uint32_t distance)
{
    const symbol_with_extra l = encode_length(length);
    put_symbol(w, literals, l.symbol);
    put_bits(w, l.extra_value, l.extra_count);
    const symbol_with_extra d = encode_distance(distance);
    put_symbol(w, distances, d.symbol);
    put_bits(w, d.extra_value, d.extra_count);
}

// ---- Fixed codes (RFC 1951 3.2.6) ----------------------------------------

inline std::vector<uint32_t> fixed_literal_lengths()
{
    std::vector<uint32_t> lengths(288);
    for (uint32_t s = 0; s < 288; s++) {
        lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    }
    return lengths;
}

inline const huffman_code& fixed_literal_code()
{
    static const huffman_code code = make_code(fixed_literal_lengths());
    return code;
}

// All 32 five-bit patterns, so tests can also send the unused symbols 30, 31.
inline const huffman_code& fixed_distance_code()
{
    static const huffman_code code = make_code(std::vector<uint32_t>(32, 5));
    return code;
}

// ---- Dynamic blocks (RFC 1951 3.2.7) -------------------------------------

// One symbol of the code-length code: 0..15 a length, 16 repeat the previous
// length 3..6 times (2 extra bits), 17 repeat zero 3..10 times (3 extra
// bits), 18 repeat zero 11..138 times (7 extra bits). `extra` is the value
// of the extra bits (the repeat count minus 3, 3 or 11).
struct code_length_item {
    uint32_t symbol;
    uint32_t extra;
};

inline uint32_t code_length_extra_bits(uint32_t symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }

// Every length as its own symbol, no repeats.
inline std::vector<code_length_item> plain_items(const std::vector<uint32_t>& lengths)
{
    std::vector<code_length_item> items;
    for (uint32_t length : lengths) {
        items.push_back({length, 0});
    }
    return items;
}

// A complete code-length code in which every one of the 19 symbols has a
// code: 13 of 4 bits and 6 of 5 bits fill the code space exactly.
inline std::vector<uint32_t> all_symbols_code_length_lengths()
{
    std::vector<uint32_t> lengths(19);
    for (uint32_t s = 0; s < 19; s++) {
        lengths[s] = s < 13 ? 4 : 5;
    }
    return lengths;
}

// The order in which the code-length code's lengths are sent.
constexpr uint32_t TEST_CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The raw fields of a dynamic block's header, so tests can send values a
// real encoder never would.
struct dynamic_header {
    uint32_t hlit_field;                          // 5 bits: literal/length lengths - 257
    uint32_t hdist_field;                         // 5 bits: distance lengths - 1
    uint32_t hclen_field;                         // 4 bits: code-length code lengths - 4
    std::vector<uint32_t> code_length_lengths;    // 19, indexed by symbol
    std::vector<code_length_item> items;          // the coded literal/length and distance lengths
};

// Block header; HLIT, HDIST, HCLEN; HCLEN + 4 lengths of 3 bits in the
// code-length order; then the items in the code-length code.
inline void put_dynamic_header(bit_writer& w, uint32_t is_final, const dynamic_header& h)
{
    put_block_header(w, is_final, BLOCK_DYNAMIC);
    put_bits(w, h.hlit_field, 5);
    put_bits(w, h.hdist_field, 5);
    put_bits(w, h.hclen_field, 4);
    for (uint32_t j = 0; j < h.hclen_field + 4; j++) {
        put_bits(w, h.code_length_lengths[TEST_CODE_LENGTH_ORDER[j]], 3);
    }
    const huffman_code code_lengths = make_code(h.code_length_lengths);
    for (const code_length_item& item : h.items) {
        put_symbol(w, code_lengths, item.symbol);
        put_bits(w, item.extra, code_length_extra_bits(item.symbol));
    }
}

// The usual header for given literal/length and distance lengths: each
// length sent as its own symbol in a code-length code that has all 19.
inline dynamic_header plain_dynamic_header(const std::vector<uint32_t>& literal_lengths,
                                           const std::vector<uint32_t>& distance_lengths)
{
    dynamic_header h;
    h.hlit_field = static_cast<uint32_t>(literal_lengths.size() - 257);
    h.hdist_field = static_cast<uint32_t>(distance_lengths.size() - 1);
    h.hclen_field = 19 - 4;
    h.code_length_lengths = all_symbols_code_length_lengths();
    std::vector<uint32_t> all = literal_lengths;
    all.insert(all.end(), distance_lengths.begin(), distance_lengths.end());
    h.items = plain_items(all);
    return h;
}

// Lengths for `count` symbols, all 0 except the listed (symbol, length) pairs.
inline std::vector<uint32_t> sparse_lengths(uint32_t count, std::initializer_list<std::pair<uint32_t, uint32_t>> set)
{
    std::vector<uint32_t> lengths(count, 0);
    for (const auto& pair : set) {
        lengths[pair.first] = pair.second;
    }
    return lengths;
}

#endif
