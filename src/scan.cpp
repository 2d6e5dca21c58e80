#include "scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__) && !defined(RANGESTATS_PORTABLE)
#include <emmintrin.h>
#define RANGESTATS_SSE2 1
#endif

namespace rangestats {
namespace {

bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// White space within a line: all of it but the line end.
bool is_blank(int c) { return c != '\n' && is_space(c); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::uint64_t kPowersOf10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
constexpr std::uint64_t kEveryByte = 0x0101010101010101U;
constexpr std::uint64_t kLeastMagnitude = std::uint64_t{1} << 31U;  // of -2147483648

// The eight bytes at p less '0', the first in the low byte: digits become
// their values 0-9.
std::uint64_t word_digits(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) {
        w = __builtin_bswap64(w);
    }
    return w - '0' * kEveryByte;
}

// How many bytes of a word_digits() word are digits before the first that
// is not (8 when all are). A byte is a digit when it is below 10: neither it
// nor it + 118 has its top bit. A borrow or carry can only run from a byte
// that is not a digit into later ones, which do not count.
unsigned leading_digits(std::uint64_t w) {
    const std::uint64_t not_digit = (w | (w + 118 * kEveryByte)) & (0x80 * kEveryByte);
    return static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
}

// The number that the first n digits of a word_digits() word make (n <= 8;
// 0 for none): they are moved to the top, below them zeros, and pairs of
// lanes are joined three times (digits into 2-digit numbers, into 4, into 8).
std::uint64_t value_of(std::uint64_t w, unsigned n) {
    w = w << (4 * (8 - n)) << (4 * (8 - n));  // in two steps: a shift by 64, for n = 0, is undefined
    w = (w * 10 + (w >> 8U)) & 0x00FF00FF00FF00FFU;
    w = (w * 100 + (w >> 16U)) & 0x0000FFFF0000FFFFU;
    return (w * 10000 + (w >> 32U)) & 0xFFFFFFFFU;
}

// Puts the integer of this magnitude and sign in out, if it fits in 32 bits.
// In arithmetic rather than on conditions: a branch on the sign of random
// numbers is mispredicted half the time (BM_StreamParse, three runs each: 14
// to 18 ns a pair, against 19 to 23 ns with the branches).
bool fits(std::uint64_t magnitude, bool negative, std::int32_t& out) {
    const std::uint64_t minus = negative ? 1 : 0;
    out = static_cast<std::int32_t>((magnitude ^ (0 - minus)) + minus);  // -magnitude when negative
    return magnitude <= kLeastMagnitude - 1 + minus;
}

// Counts the line ends in [p, p + n), a block at a time in bytes, so that
// compilers vectorise it (std::count, widening each byte to 64 bits, took five
// times the instructions, measured with callgrind).
std::uint64_t count_lines_plain(const char* p, std::size_t n) {
    std::uint64_t lines = 0;
    while (n > 0) {
        const std::size_t block = n < 255 ? n : 255;
        std::uint8_t in_block = 0;
        for (std::size_t i = 0; i < block; ++i) {
            in_block = static_cast<std::uint8_t>(in_block + (p[i] == '\n' ? 1 : 0));
        }
        lines += in_block;
        p += block;
        n -= block;
    }
    return lines;
}

#ifdef RANGESTATS_SSE2
// The same, 16 bytes at a time: each byte of a vector counts the line ends
// in its lane, up to 255 of them, then the lanes are summed. The plain
// loop's blocks of 255 leave 15 bytes each to a scalar loop: for --all this
// takes 16 instructions a pair against 20 (callgrind, bench/throughput.sh data).
std::uint64_t count_lines(const char* p, std::size_t n) {
    std::uint64_t lines = 0;
    const __m128i newline = _mm_set1_epi8('\n');
    while (n >= 16) {
        const std::size_t vectors = n / 16 < 255 ? n / 16 : 255;
        __m128i counts = _mm_setzero_si128();
        for (std::size_t i = 0; i < vectors; ++i, p += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, newline));  // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());  // two 64-bit sums
        lines += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
        n -= vectors * 16;
    }
    return lines + count_lines_plain(p, n);
}
#else
std::uint64_t count_lines(const char* p, std::size_t n) { return count_lines_plain(p, n); }
#endif

// Serves a string.
struct StringSource {
    std::string_view rest;

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap) {
        auto& self = *static_cast<StringSource*>(ctx);
        const std::size_t n = cap < self.rest.size() ? cap : self.rest.size();
        for (std::size_t i = 0; i < n; ++i) {  // not string_view::copy, which calls memcpy (see text.hpp)
            buf[i] = self.rest[i];
        }
        self.rest.remove_prefix(n);
        return static_cast<std::ptrdiff_t>(n);
    }
};

#ifdef RANGESTATS_SSE2
// Which of 64 bytes are decimal digits, white space, signs or line ends:
// bit i of each mask stands for byte i.
struct ByteClasses {
    std::uint64_t digits;
    std::uint64_t spaces;
    std::uint64_t signs;
    std::uint64_t line_ends;
};

// The magnitudes of the two integers of a pair.
struct Magnitudes {
    std::uint64_t a;
    std::uint64_t b;
};

// Sixteen bytes at once, their masks shifted to bit `at`. Adding a constant
// (with wrap-around) moves the bytes of a class to the least signed values,
// so one signed comparison finds them: '0'-'9' become -128 to -119, \t-\r
// -128 to -124.
[[gnu::always_inline]] inline void classify16(const char* p, unsigned at, ByteClasses& c) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i digits = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                          _mm_set1_epi8(-118));
    const __m128i controls = _mm_cmplt_epi8(
        _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - '\t'))), _mm_set1_epi8(-123));
    const __m128i spaces = _mm_or_si128(controls, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')));
    const __m128i signs =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    c.digits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(digits))} << at;
    c.spaces |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(spaces))} << at;
    c.signs |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(signs))} << at;
    const __m128i line_ends = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'));
    c.line_ends |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(line_ends))} << at;
}

[[gnu::always_inline]] inline ByteClasses classify(const char* p) {
    ByteClasses c{0, 0, 0, 0};
    for (unsigned at = 0; at < 64; at += 16) {
        classify16(p, at, c);
    }
    return c;
}

// Sixteen zero bytes, then sixteen 0xff: the 16 bytes at kKeepLast + n keep
// the last n bytes of a vector.
constexpr std::array<unsigned char, 32> kKeepLast = [] {
    std::array<unsigned char, 32> keep{};
    for (std::size_t i = 16; i < keep.size(); ++i) {
        keep[i] = 0xff;
    }
    return keep;
}();

// The values of the n digits that end at `end` (n <= 16), one a byte, in the
// 16 bytes that end there; the bytes before them zero.
[[gnu::always_inline]] inline __m128i digits_ending_at(const char* end, unsigned n) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeepLast.data() + n));
    return _mm_and_si128(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), keep);
}

// Both integers' magnitudes at once, by the steps of value_of: digits joined
// into 2-digit numbers, into 4, into 8 (a and b together), into 16.
[[gnu::always_inline]] inline Magnitudes magnitudes(const char* a_end, unsigned a_digits, const char* b_end,
                                                    unsigned b_digits) {
    const __m128i a = digits_ending_at(a_end, a_digits);
    const __m128i b = digits_ending_at(b_end, b_digits);
    // 16-bit lanes, the earlier digit in the low byte.
    const __m128i ten = _mm_set1_epi16(10);
    const __m128i low_byte = _mm_set1_epi16(0xff);
    const __m128i a2 = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(a, low_byte), ten), _mm_srli_epi16(a, 8));
    const __m128i b2 = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(b, low_byte), ten), _mm_srli_epi16(b, 8));
    const __m128i hundred = _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100);
    const __m128i ab4 = _mm_packs_epi32(_mm_madd_epi16(a2, hundred), _mm_madd_epi16(b2, hundred));
    const __m128i ab8 = _mm_madd_epi16(ab4, _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
    // Lanes 0 and 2 hold the first eight digits of a and b, lanes 1 and 3 the last eight.
    const __m128i ab = _mm_add_epi64(_mm_mul_epu32(ab8, _mm_set1_epi32(100000000)), _mm_srli_epi64(ab8, 32));
    return {static_cast<std::uint64_t>(_mm_cvtsi128_si64(ab)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(ab, ab)))};
}

// Whole pairs in a window of 64 bytes read: the window is classified at
// once, and its pairs taken from the masks, the two integers of each
// converted together, with no loop over the bytes and no branch on them but
// the check that they make such a pair. A pair is taken when it ends, with
// white space after it, inside the window, and each integer has at most ten
// digits and is in range; anything else (integers that touch, as in "1-5",
// more digits, the end of the buffer, errors) is left to read_pair, at the
// same place. A window of 32 bytes for each pair classified most bytes
// twice: with the gathering into the pairs buffer, now done here, it took
// 213 instructions a pair against 205 (callgrind, bench/throughput.sh data).
// By line, a pair is taken only when no line end stands between its
// integers and one follows it, inside the window, before the next word: so
// every pair taken stands alone on its line, the next starts a line of its
// own, and the read position is left where only blanks and a line end come
// before the next word.
template <Pairs kPairs>
std::size_t read_pairs_in_window(Scanner& s, char* out, std::size_t max) {
    // Each integer is loaded in the 16 bytes that end with it, which may
    // start up to 15 bytes before the window.
    if (s.pos < 16 || s.len - s.pos < 64) {
        return 0;
    }
    const char* const p = s.buf.data() + s.pos;
    const ByteClasses c = classify(p);
    // The words (runs of bytes other than white space): where each starts,
    // and the white space that ends each; the first byte a pair may not reach.
    const std::uint64_t word_bytes = ~c.spaces;
    std::uint64_t starts = word_bytes & ~(word_bytes << 1U);
    std::uint64_t ends = c.spaces & (word_bytes << 1U);
    const std::uint64_t stray = ~(c.digits | c.spaces | c.signs) | (c.signs & ~starts);
    const auto first_stray = static_cast<unsigned>(std::countr_zero(stray));  // 64 if none
    // The words that start a line: adding the line ends to the white space
    // carries through each run of white space that holds one, into the word
    // after it, or out of the window.
    std::uint64_t line_starts = 0;
    bool last_gap_ends_line = false;
    if constexpr (kPairs == Pairs::by_line) {
        last_gap_ends_line = __builtin_add_overflow(c.spaces, c.line_ends, &line_starts);
        line_starts &= ~c.spaces;
    }
    std::size_t n = 0;
    unsigned used = 0;
    unsigned last_word = 0;
    while (n < max) {
        const auto a_at = static_cast<unsigned>(std::countr_zero(starts));
        starts &= starts - 1;
        const auto b_at = static_cast<unsigned>(std::countr_zero(starts));
        starts &= starts - 1;
        const auto a_end = static_cast<unsigned>(std::countr_zero(ends));
        ends &= ends - 1;
        const auto b_end = static_cast<unsigned>(std::countr_zero(ends));  // 64 if none
        ends &= ends - 1;
        if (b_end >= 64 || b_end > first_stray) {
            break;
        }
        if constexpr (kPairs == Pairs::by_line) {
            // b on the line of a, and after b a line end before the next word.
            const auto next = static_cast<unsigned>(std::countr_zero(starts));
            const bool ends_line = next < 64 ? ((line_starts >> next) & 1U) != 0 : last_gap_ends_line;
            if (((line_starts >> b_at) & 1U) != 0 || !ends_line) {
                break;
            }
        }
        const unsigned a_digits = a_end - a_at - static_cast<unsigned>((c.signs >> a_at) & 1U);
        const unsigned b_digits = b_end - b_at - static_cast<unsigned>((c.signs >> b_at) & 1U);
        if (a_digits - 1 >= 10 || b_digits - 1 >= 10) {
            break;
        }
        const Magnitudes m = magnitudes(p + a_end, a_digits, p + b_end, b_digits);
        std::int32_t ab[2] = {};
        const bool a_fits = fits(m.a, p[a_at] == '-', ab[0]);
        const bool b_fits = fits(m.b, p[b_at] == '-', ab[1]);
        if (!a_fits || !b_fits) {
            break;
        }
        std::memcpy(out + n * kPairBytes, ab, kPairBytes);
        ++n;
        used = b_end;
        last_word = b_at;
    }
    if (n != 0) {
        s.word = s.pos + last_word;
        s.pos += used;
    }
    return n;
}

#endif

}  // namespace

void Shown::byte(unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    if (bytes >= kBytes) {
        if (bytes++ == kBytes) {
            more();
        }
        return;
    }
    ++bytes;
    if (c >= ' ' && c < 0x7f) {
        buf[len++] = static_cast<char>(c);
        return;
    }
    buf[len++] = '\\';
    buf[len++] = 'x';
    buf[len++] = hex[c >> 4U];
    buf[len++] = hex[c & 0xfU];
}

void Shown::more() {
    buf[len++] = '.';
    buf[len++] = '.';
    buf[len++] = '.';
}

Shown show_all(std::string_view bytes) {
    Shown s;
    for (const char c : bytes) {
        s.byte(static_cast<unsigned char>(c));
    }
    return s;
}

Scanner::Scanner(ByteSource source, std::span<char> buffer) : src(source), buf(buffer) {
    assert(buf.size() >= 2);  // a byte of input and the sentinel
    buf[0] = '\0';
}

// The next byte, or -1 at end of input or on an error.
int Scanner::peek() {
    if (pos == len && !refill()) {
        return -1;
    }
    return static_cast<unsigned char>(buf[pos]);
}

bool Scanner::refill() {
    if (ended || error != 0) {
        return false;
    }
    // The last byte of the buffer is kept for a sentinel that ends every run
    // of digits, so the digit loop needs no bounds check.
    // The line ends of the bytes held, before the read replaces them (none
    // before the first read: a single answer's run is spared the call).
    const std::uint64_t lines_held = len == 0 ? 0 : count_lines(buf.data(), len);
    if (first_end != kNowhere) {
        first_line = lines + count_lines(buf.data(), first_end) + 1;
        first_end = kNowhere;
    }
    const std::ptrdiff_t n = src.read(src.ctx, buf.data(), buf.size() - 1);
    if (n <= 0) {
        ended = n == 0;
        error = n == 0 ? 0 : (errno != 0 ? errno : EIO);
        return false;
    }
    lines += lines_held;
    bytes_before += len;
    word = kNowhere;
    pos = 0;
    len = static_cast<std::size_t>(n);
    buf[len] = '\0';
    return true;
}

std::uint64_t Scanner::failure_line(ScanStatus status) const {
    // Where the input ended inside a pair, where its first integer ended (no
    // line end stands within an integer); elsewhere the byte the scan stopped
    // at, which stands in the offending word or just after it.
    if (status == ScanStatus::incomplete) {
        return first_end == kNowhere ? first_line : lines + count_lines(buf.data(), first_end) + 1;
    }
    return lines + count_lines(buf.data(), pos) + 1;
}

bool Scanner::failed_at_first_word() const {
    if (bytes_before != 0 || word == kNowhere) {
        return false;
    }
    for (std::size_t i = 0; i < word; ++i) {
        if (!is_space(static_cast<unsigned char>(buf[i]))) {
            return false;
        }
    }
    return true;
}

// Shows the bytes from `from` up to the next white space among those already
// read. Reads nothing more, so a failing scan never waits.
void Scanner::show_word(std::size_t from) {
    for (std::size_t i = from;
         i < len && !is_space(static_cast<unsigned char>(buf[i])) && shown.bytes <= Shown::kBytes; ++i) {
        shown.byte(static_cast<unsigned char>(buf[i]));
    }
}

// Shows the digits from `from` up to the read position.
void Scanner::show_digits(std::size_t from) {
    for (std::size_t i = from; i < pos && shown.bytes <= Shown::kBytes; ++i) {
        shown.byte(static_cast<unsigned char>(buf[i]));
    }
}

// Inlined into its callers (the pair reader's integer-at-a-time path and
// read_int), with the general path kept out of line: 7% fewer instructions
// for --all when it was the only path (callgrind, on bench/throughput.sh data).
[[gnu::always_inline]] inline ScanStatus Scanner::read_int_inline(std::int32_t& out, bool first_of_pair) {
    // The common case first: an integer of up to ten digits, in range, ends
    // before the buffer does, with 16 bytes of buffer from its first digit.
    // Its digits are found and converted eight at a time, in 64-bit words,
    // with no branch on their number; the sentinel ends the white space. The
    // rest (the end of the buffer, errors, more digits) takes the general
    // path from the same place. It takes 11% less time than a loop over the
    // digits on random pairs (bench/throughput.sh), with the same number of
    // instructions: the gain is the loop's mispredicted exits.
    if (pos == len && !refill()) {
        return read_int_in_general(out, first_of_pair, first_of_pair);  // which tells the end or the error
    }
    const char* const begin = buf.data() + pos;
    const char* p = begin;
    while (is_space(static_cast<unsigned char>(*p))) {
        ++p;
    }
    const char* const number = p;
    const bool negative = *p == '-';
    p += (*p == '-' || *p == '+') ? 1 : 0;
    if (buf.data() + buf.size() - p >= 16) {
        const std::uint64_t first = word_digits(p);
        const std::uint64_t second = word_digits(p + 8);
        const unsigned n1 = leading_digits(first);
        const unsigned n2 = n1 == 8 ? leading_digits(second) : 0;
        const std::uint64_t magnitude =
            n2 == 0 ? value_of(first, n1) : value_of(first, 8) * kPowersOf10[n2] + value_of(second, n2);
        p += n1 + n2;
        if (p < buf.data() + len && n1 != 0 && n1 + n2 <= 10 && fits(magnitude, negative, out)) {
            if (first_of_pair || number != begin) {
                word = static_cast<std::size_t>(number - buf.data());
            }
            pos = static_cast<std::size_t>(p - buf.data());
            return ScanStatus::ok;
        }
    }
    pos = static_cast<std::size_t>(number - buf.data());  // the white space is behind, whatever follows
    return read_int_in_general(out, first_of_pair, first_of_pair || number != begin);
}

[[gnu::noinline]] ScanStatus Scanner::read_int_in_general(std::int32_t& out, bool first_of_pair,
                                                          bool new_word) {
    shown.clear();
    int c = peek();
    bool skipped = false;
    while (is_space(c)) {
        ++pos;
        skipped = true;
        c = peek();
    }
    if (new_word || skipped) {
        word = pos;
    }
    if (c < 0) {
        if (error != 0) {
            return ScanStatus::read_error;
        }
        return first_of_pair ? ScanStatus::end_of_input : ScanStatus::incomplete;
    }
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        shown.byte(static_cast<unsigned char>(c));
        ++pos;
        c = peek();
    }
    if (!is_digit(c)) {
        return error != 0 ? ScanStatus::read_error : not_integer_here();
    }
    return read_digits(negative, out);
}

// Quotes the word that holds the read position: from its first byte when
// that is still at hand, or else from what is.
ScanStatus Scanner::not_integer_here() {
    if (word != kNowhere) {
        shown.clear();
        show_word(word);
    } else {
        show_word(pos);
    }
    return ScanStatus::not_integer;
}

// Reads the digits at the read position, however many, as the magnitude of
// an integer. Leading zeros are skipped; beyond ten significant digits the
// number is out of range, and the magnitude, unsigned, may wrap harmlessly.
// The digits are copied for the message only before the buffer is refilled
// and when the number is out of range, so the loop over them stays short.
ScanStatus Scanner::read_digits(bool negative, std::int32_t& out) {
    std::uint64_t magnitude = 0;
    std::size_t significant = 0;
    std::size_t start = pos;
    for (;;) {
        const char* p = buf.data() + pos;
        if (significant == 0) {
            while (*p == '0') {
                ++p;
            }
        }
        const char* q = p;
        for (unsigned digit; (digit = static_cast<unsigned char>(*q) - unsigned{'0'}) <= 9; ++q) {
            magnitude = magnitude * 10 + digit;
        }
        significant += static_cast<std::size_t>(q - p);
        pos = static_cast<std::size_t>(q - buf.data());
        if (pos < len) {
            break;  // a byte other than a digit follows
        }
        show_digits(start);
        if (!refill()) {
            start = pos;
            break;
        }
        start = 0;
    }
    if (error != 0) {
        return ScanStatus::read_error;
    }
    if (significant > 10 || !fits(magnitude, negative, out)) {
        show_digits(start);
        return ScanStatus::out_of_range;
    }
    return ScanStatus::ok;
}

ScanStatus Scanner::read_int(std::int32_t& out, bool first_of_pair) {
    return read_int_inline(out, first_of_pair);
}

std::size_t Scanner::read_common_pairs(Pairs pairs, char* out, std::size_t max) {
    std::size_t n = 0;
#ifdef RANGESTATS_SSE2
    const auto window = pairs == Pairs::by_line ? read_pairs_in_window<Pairs::by_line>
                                                : read_pairs_in_window<Pairs::free_form>;
    for (std::size_t got = 0; n < max && (got = window(*this, out + n * kPairBytes, max - n)) != 0;) {
        n += got;
    }
#else
    (void)pairs;
    (void)out;
    (void)max;
#endif
    return n;
}

// Skips blanks; returns the byte after them, as peek().
int Scanner::skip_blanks() {
    int c = peek();
    while (is_blank(c)) {
        ++pos;
        c = peek();
    }
    return c;
}

ScanStatus Scanner::read_line_pair(std::int32_t& a, std::int32_t& b) {
    ScanStatus status = read_int_inline(a, true);
    if (status != ScanStatus::ok) {
        return status;
    }
    first_end = pos;
    const std::size_t before_blanks = pos;
    int c = skip_blanks();
    if (c == '\n') {
        first_end = kNowhere;
        return ScanStatus::one_integer;
    }
    if (pos != before_blanks || word == kNowhere) {
        word = pos;  // b starts a word of its own
    }
    status = read_int_inline(b, false);
    if (status != ScanStatus::incomplete) {
        first_end = kNowhere;
    }
    if (status != ScanStatus::ok) {
        return status;
    }
    c = skip_blanks();
    if (c == '\n') {
        ++pos;
        return ScanStatus::ok;
    }
    if (c < 0) {
        return error != 0 ? ScanStatus::read_error : ScanStatus::ok;
    }
    shown.clear();
    show_word(pos);
    return ScanStatus::after_pair;
}

ScanStatus Scanner::read_pair(std::int32_t& a, std::int32_t& b) {
    ScanStatus status = read_int_inline(a, true);
    if (status == ScanStatus::ok) {
        first_end = pos;
        status = read_int_inline(b, false);
        if (status != ScanStatus::incomplete) {
            first_end = kNowhere;  // spares the next refill a count
        }
    }
    return status;
}

ScanResult scan_pair(ByteSource src, std::span<char> buffer) {
    Scanner s(src, buffer);
    ScanResult r;
    r.status = s.read_pair(r.a, r.b);
    r.error = r.status == ScanStatus::read_error ? s.error : 0;
    r.unread = s.unread();
    if (r.status != ScanStatus::ok) {
        r.shown = s.shown;
    }
    return r;
}

ScanStatus parse_int(std::string_view text, std::int32_t& out) {
    if (text.empty() || is_space(static_cast<unsigned char>(text.front()))) {
        return ScanStatus::not_integer;  // a scan would skip the white space; an operand may not have it
    }
    StringSource source{text};
    char buffer[64] = {};
    Scanner s({StringSource::read, &source}, buffer);
    const ScanStatus status = s.read_int(out, true);
    if (s.unread() != 0 || !source.rest.empty()) {
        return ScanStatus::not_integer;  // more than one integer's text
    }
    return status == ScanStatus::ok || status == ScanStatus::out_of_range ? status : ScanStatus::not_integer;
}

}  // namespace rangestats
