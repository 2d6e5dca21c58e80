// Feeds arbitrary bytes to the scanner, the stream loop (one pair a line and
// free-form) and the counting function and checks them against C's sscanf
// and an independent count; and to the reader of CSV, whose answers must not
// depend on how the bytes are read.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if RANGESTATS_FUZZ_GZIP
#include <zlib.h>
#endif

#include "cpu.hpp"
#include "delimited_model.hpp"
#include "format.hpp"
#include "format_avx512.hpp"
#include "range_stats.hpp"
#include "scan.hpp"
#include "scan_avx512.hpp"
#include "stream.hpp"
#include "support.hpp"

namespace {

using rangestats::range_stats;
using rangestats::ScanStatus;
using rangestats::Stats;
using rangestats::testing::ChunkedSource;
using rangestats::testing::scan_pair;

void check(bool ok, const char* what) {
    if (!ok) {
        (void)std::fprintf(stderr, "property failed: %s\n", what);
        std::abort();
    }
}

// The multiples of m in [a, b], found from the first one at or above a.
__int128 multiples(__int128 a, __int128 b, __int128 m) {
    __int128 r = a % m;
    if (r < 0) {
        r += m;
    }
    const __int128 first = r == 0 ? a : a + (m - r);
    return first > b ? 0 : (b - first) / m + 1;
}

Stats expected_stats(std::int32_t a, std::int32_t b) {
    if (b < a || static_cast<std::int64_t>(b) - a < 4096) {
        return rangestats::testing::walk(a, b);
    }
    Stats s;
    s.even = static_cast<std::int64_t>(multiples(a, b, 2));
    s.odd =
        static_cast<std::int64_t>(multiples(static_cast<__int128>(a) - 1, static_cast<__int128>(b) - 1, 2));
    s.div3_not7 = static_cast<std::int64_t>(multiples(a, b, 3) - multiples(a, b, 21));
    s.largest = s.even > s.odd ? s.even : s.odd;
    s.largest = s.largest > s.div3_not7 ? s.largest : s.div3_not7;
    return s;
}

// The writer of each set of kernels that the processor has writes what the
// general one writes, in every layout.
void check_writers(std::int32_t a, std::int32_t b) {
    static const auto kernels = rangestats::testing::usable_kernels();
    const rangestats::Pair pair[1] = {{a, b}};
    for (const rangestats::Kernels& k : kernels) {
        for (const auto layout :
             {rangestats::Layout::report, rangestats::Layout::table, rangestats::Layout::csv}) {
            char general[rangestats::answers_room(1)];
            char fast[rangestats::answers_room(1)];
            const char* general_end = rangestats::write_answers(general, pair, layout);
            const char* fast_end = k.answers(fast, pair, layout);
            check(std::string_view(general, static_cast<std::size_t>(general_end - general)) ==
                      std::string_view(fast, static_cast<std::size_t>(fast_end - fast)),
                  "each kernel's answers match the general ones");
        }
    }
}

// The kernels of a run, chosen by `pick` among those the processor has.
const rangestats::Kernels& kernels_picked(std::size_t pick) {
    static const auto kernels = rangestats::testing::usable_kernels();
    return kernels[pick % kernels.size()];
}

void check_counts(std::int32_t a, std::int32_t b) {
    const Stats got = range_stats(a, b);
    check(got == expected_stats(a, b), "counts match an independent count");
    if (a <= b) {
        check(got.even + got.odd == static_cast<std::int64_t>(b) - a + 1, "even + odd = b - a + 1");
    }
    check(got.div3_not7 <= got.even + got.odd, "M <= even + odd");
    check_writers(a, b);
}

// What the stream loop must produce: the answers, and how and where it stopped.
struct StreamModel {
    std::string out;
    ScanStatus status = ScanStatus::end_of_input;
    std::uint64_t line = 0;
};

// The stream rules, by a loop of sscanf over a NUL-terminated copy: " %n"
// skips white space, "%lld%n" reads an integer (its sign, digits and, being
// wider than 32 bits, the range check). A NUL byte ends sscanf's string but
// not the input: it stands where an integer belongs.
StreamModel stream_model(const std::string& text) {
    StreamModel m;
    const auto line_of = [&](std::size_t at) {
        return static_cast<std::uint64_t>(
                   std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
               1;
    };
    std::size_t pos = 0;
    for (;;) {
        long long v[2] = {0, 0};
        std::size_t first_at = 0;
        for (int i = 0; i < 2; ++i) {
            int n = 0;
            (void)std::sscanf(text.c_str() + pos, " %n", &n);  // NOLINT(cert-err34-c)
            pos += static_cast<std::size_t>(n);
            if (pos == text.size()) {
                m.status = i == 0 ? ScanStatus::end_of_input : ScanStatus::incomplete;
                m.line = i == 0 ? 0 : line_of(first_at);
                return m;
            }
            first_at = i == 0 ? pos : first_at;
            n = 0;
            if (std::sscanf(text.c_str() + pos, "%lld%n", &v[i], &n) != 1) {  // NOLINT(cert-err34-c)
                m.status = ScanStatus::not_integer;
                m.line = line_of(pos);
                return m;
            }
            if (v[i] < INT32_MIN || v[i] > INT32_MAX) {
                m.status = ScanStatus::out_of_range;
                m.line = line_of(pos);
                return m;
            }
            pos += static_cast<std::size_t>(n);
        }
        m.out += rangestats::testing::report_of(
            range_stats(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1])));
    }
}

// The line rule, by the same sscanf conversions: on each line that is not
// blank, white space, an integer, blanks (white space but the line end), an
// integer, blanks, and the line end or the end of the input. A sign right
// after the first integer makes it not an integer.
bool is_model_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n'); }

void skip_model_blanks(const std::string& text, std::size_t& pos) {
    while (pos < text.size() && is_model_blank(text[pos])) {
        ++pos;
    }
}

// The integer at pos, by "%lld%n": ok, not_integer or out_of_range.
ScanStatus model_integer(const std::string& text, std::size_t& pos, long long& v) {
    int n = 0;
    if (std::sscanf(text.c_str() + pos, "%lld%n", &v, &n) != 1) {  // NOLINT(cert-err34-c)
        return ScanStatus::not_integer;
    }
    if (v < INT32_MIN || v > INT32_MAX) {
        return ScanStatus::out_of_range;
    }
    pos += static_cast<std::size_t>(n);
    return ScanStatus::ok;
}

// The pair of the line at pos (its white space before skipped), or how the
// line fails; the line end is left.
ScanStatus model_line(const std::string& text, std::size_t& pos, long long (&v)[2]) {
    if (pos == text.size()) {
        return ScanStatus::end_of_input;
    }
    if (const ScanStatus first = model_integer(text, pos, v[0]); first != ScanStatus::ok) {
        return first;
    }
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        return ScanStatus::not_integer;
    }
    skip_model_blanks(text, pos);
    if (pos == text.size() || text[pos] == '\n') {
        return ScanStatus::one_integer;
    }
    if (const ScanStatus second = model_integer(text, pos, v[1]); second != ScanStatus::ok) {
        return second;
    }
    skip_model_blanks(text, pos);
    return pos < text.size() && text[pos] != '\n' ? ScanStatus::after_pair : ScanStatus::ok;
}

StreamModel line_model(const std::string& text) {
    StreamModel m;
    std::uint64_t line = 1;
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && (is_model_blank(text[pos]) || text[pos] == '\n')) {
            line += text[pos++] == '\n' ? 1 : 0;
        }
        long long v[2] = {0, 0};
        const ScanStatus status = model_line(text, pos, v);
        if (status != ScanStatus::ok) {
            m.status = status;
            m.line = status == ScanStatus::end_of_input ? 0 : line;
            return m;
        }
        m.out += rangestats::testing::report_of(
            range_stats(static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1])));
    }
}

#if RANGESTATS_FUZZ_GZIP
// `text` as two gzip members, the first of its bytes up to `cut`.
std::string gzip_members(const std::string& text, std::size_t cut) {
    std::string out;
    for (const std::string_view part :
         {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
        z_stream zs{};
        check(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK,
              "deflate starts");
        std::string member(deflateBound(&zs, part.size()) + 32, '\0');
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));  // NOLINT
        zs.avail_in = static_cast<uInt>(part.size());
        zs.next_out = reinterpret_cast<Bytef*>(member.data());  // NOLINT
        zs.avail_out = static_cast<uInt>(member.size());
        check(deflate(&zs, Z_FINISH) == Z_STREAM_END, "deflate ends");
        out.append(member.data(), member.size() - zs.avail_out);
        deflateEnd(&zs);
    }
    return out;
}
#endif

// Two threads for the first run of one input in four, one for the other
// runs: a thread started and ended under the address sanitizer costs more
// than a run (its stack mapped and unmapped, each a flush of every
// processor's TLB), and the threads' hand-over has tests of its own (under
// the thread sanitizer too).
rangestats::Pipeline::Threads threads_for(std::size_t size, bool first_run = true) {
    return size % 4 == 0 && first_run ? rangestats::Pipeline::Threads::two
                                      : rangestats::Pipeline::Threads::one;
}

// --all as the binary runs it (run_all, through the Pipeline) on the input,
// split into reads at fuzzer-chosen points, against the model: the same
// answers, status and line.
void check_stream(const std::uint8_t* data, std::size_t size) {
    // The first byte says how many of the next ones give the read sizes.
    const std::size_t split_count = size == 0 ? 0 : std::min<std::size_t>(data[0] % 8, size - 1);
    const std::uint8_t* splits = data + (size == 0 ? 0 : 1);
    const std::size_t skip = size == 0 ? 0 : 1 + split_count;
    const std::string text(reinterpret_cast<const char*>(data + skip), size - skip);
    std::size_t reads = 0;
    const auto next_size = [&]() -> std::size_t {
        return split_count == 0 ? std::size_t{1} << 20U : splits[reads++ % split_count] % 64 + 1;
    };
    rangestats::testing::AllOptions options;
    // One pair a line, as --all reads, or free-form; either writer and
    // either window reader; two threads or one; a buffer small, so that
    // refills and the general path come often, or large enough for the
    // windows of 64 bytes.
    options.form = size % 4 < 2 ? rangestats::Pairs::by_line : rangestats::Pairs::free_form;
    options.writer = kernels_picked(size % 2 == 1 ? 0 : size / 2).answers;
    options.windows = kernels_picked(size / 7).windows;
    options.threads = threads_for(size);
    options.in_buffer = size % 3 == 0 ? 4096 : size % 3 == 1 ? 48 : 3;
    options.batch = 3;
    const auto run = rangestats::testing::run_all_on(text, options, next_size);
    check(run.end.write_error == 0, "answers written");

    // A byte-order mark starts a UTF-16 input, whose decoder has tests of its
    // own; a UTF-8 one is passed over.
    if (text.compare(0, 2, "\xff\xfe") == 0 || text.compare(0, 2, "\xfe\xff") == 0) {
        return;
    }
    // So does a compressed stream, read as the text it holds (below).
    if (text.compare(0, 2, "\x1f\x8b") == 0 || text.compare(0, 4, "\x28\xb5\x2f\xfd") == 0) {
        return;
    }
    const std::string utf8 = text.compare(0, 3, "\xef\xbb\xbf") == 0 ? text.substr(3) : text;
    const StreamModel want =
        options.form == rangestats::Pairs::by_line ? line_model(utf8) : stream_model(utf8);
    check(run.out == want.out, "stream answers match the model");
    check(run.end.status == want.status, "the stream stops as the model does");
    if (run.end.status != ScanStatus::end_of_input) {
        check(run.end.line == want.line, "the error names the model's line");
    }
#if RANGESTATS_FUZZ_GZIP
    // The same text as gzip members, cut where the fuzzer chose: the same
    // answers, status and line as the text itself.
    if (size % 3 == 0) {
        const std::size_t cut = split_count == 0 ? text.size() : splits[0] % (text.size() + 1);
        const auto packed = gzip_members(text, cut);
        options.threads = threads_for(size, false);
        const auto unpacked = rangestats::testing::run_all_on(packed, options, next_size);
        check(unpacked.out == run.out && unpacked.end.status == run.end.status &&
                  (run.end.status == ScanStatus::end_of_input || unpacked.end.line == run.end.line),
              "gzip members answered as the text they hold");
    }
#endif
}

// CSV or TSV, as --all --from-csv reads it, whatever the reads the bytes
// come in: the same output and the same end, record by record, as when they
// come at once (the record reader keeps its state across refills), and as
// the record reader alone gives, without the window reader of plain
// records; past failing records too.
void check_delimited(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const rangestats::Delimited format{size % 3 == 0 ? '\t' : ',', size % 5 == 0 ? "2,1" : ""};
    const bool keep_going = size % 2 == 0;
    const auto run = [&](std::size_t chunk, rangestats::RowReader rows, bool first = false) {
        std::vector<rangestats::testing::Input> inputs{{"-", {text, [chunk] { return chunk; }}}};
        return rangestats::testing::run_delimited_in_memory(
            inputs, format, rangestats::Layout::csv, 256,
            {rows, rangestats::write_records, keep_going, false, threads_for(size, first)});
    };
    const auto whole = run(std::size_t{1} << 20U, rangestats::kernels_of(rangestats::Simd::sse2).rows, true);
    const auto bytes = run(1 + size % 7, rangestats::kernels_of(rangestats::Simd::sse2).rows);
    const auto alone = run(std::size_t{1} << 20U, nullptr);
    check(whole.out == bytes.out && whole.out == alone.out,
          "delimited answers whatever the reads and readers");
    for (const rangestats::Kernels& k : rangestats::testing::fast_kernels()) {
        const auto wide = run(1 + size % 7, k.rows);
        check(wide.out == alone.out && wide.failure == alone.failure && wide.line == alone.line &&
                  wide.said == alone.said && wide.skipped == alone.skipped,
              "delimited input read with each kernel as without");
    }
    check(whole.failure == bytes.failure && whole.line == bytes.line && whole.failure == alone.failure &&
              whole.line == alone.line && whole.said == alone.said && whole.skipped == alone.skipped,
          "delimited input ends alike");
}

// How a run of the program ended, in the model's terms.
model::End end_of(rangestats::RowFailure failure) {
    using rangestats::RowFailure;
    switch (failure) {
        case RowFailure::none:
            return model::End::none;
        case RowFailure::too_long:
            return model::End::too_long;
        case RowFailure::unclosed_quote:
            return model::End::unclosed_quote;
        case RowFailure::field_count:
        case RowFailure::empty_field:
        case RowFailure::bad_field:
            return model::End::record;
        default:
            return model::End::header;
    }
}

// CSV and TSV against the model of the rules of docs/data-files.md (delimited_model.hpp):
// the output bytes, the end and the lines gone past, with --csv and
// --table, with and without -n, with the general writer of records and,
// where the processor has it, the AVX-512 one.
void check_delimited_model(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.compare(0, 2, "\xff\xfe") == 0 || text.compare(0, 2, "\xfe\xff") == 0) {
        return;  // UTF-16: the decoder's own tests
    }
    if (text.compare(0, 2, "\x1f\x8b") == 0 || text.compare(0, 4, "\x28\xb5\x2f\xfd") == 0) {
        return;  // a compressed stream: read as the text it holds (check_stream)
    }
    model::Options o;
    o.delimiter = size % 3 == 0 ? '\t' : ',';
    o.quoting = o.delimiter == ',' || size % 4 == 0;  // TSV, as databases write it, or a spreadsheet's
    o.unnamed = size % 17 < 4;
    o.a = size % 5 == 0 ? 2 : 0;
    o.b = size % 5 == 0 ? 1 : 0;
    o.keep_going = size % 2 == 0;
    o.csv = size % 7 < 4;
    o.line_numbers = size % 11 < 5;
    const model::Result want = model::run(text, o);
    const rangestats::Delimited format{o.delimiter, o.a != 0 ? "2,1" : "", false, o.quoting, o.unnamed};
    bool first = true;
    for (const rangestats::Kernels& k : rangestats::testing::usable_kernels()) {
        const auto rows = k.rows;
        const auto writer = k.records;
        std::vector<rangestats::testing::Input> inputs{{"-", {text, [size] { return 1 + size % 13; }}}};
        const auto got = rangestats::testing::run_delimited_in_memory(
            inputs, format, o.csv ? rangestats::Layout::csv : rangestats::Layout::table, o.longest + 1,
            {rows, writer, o.keep_going, o.line_numbers, threads_for(size, first)});
        first = false;
        check(got.out == want.out, "delimited output as the model's");
        check(end_of(got.failure) == want.end && (want.end == model::End::none || got.line == want.line),
              "delimited input ends as the model says");
        check(got.skipped_lines == want.skipped, "delimited input goes past the lines the model does");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy

    char buffer[16] = {};
    const std::size_t chunk = size % 7 + 1;  // reads that cross refills
    ChunkedSource src{text, [chunk] { return chunk; }};
    const auto r = scan_pair(src.source(), {buffer, size % 15 + 2});  // 2 to 16 bytes
    check(r.unread <= src.pos, "unread bytes were read");

    int a = 0;
    int b = 0;
    int end = -1;
    // sscanf is the reference the scanner is checked against.
    const int n = std::sscanf(text.c_str(), "%d %d%n", &a, &b, &end);  // NOLINT(cert-err34-c)
    if (n == 2) {
        long long la = 0;
        long long lb = 0;
        check(std::sscanf(text.c_str(), "%lld %lld", &la, &lb) == 2,  // NOLINT(cert-err34-c)
              "%lld reads what %d reads");
        if (la >= INT32_MIN && la <= INT32_MAX && lb >= INT32_MIN && lb <= INT32_MAX) {
            check(r.status == ScanStatus::ok, "accepts what sscanf accepts");
            check(r.a == a && r.b == b, "reads the values sscanf reads");
            check(src.pos - r.unread == static_cast<std::size_t>(end), "stops where sscanf stops");
        } else {
            check(r.status == ScanStatus::out_of_range, "reports out of range");
        }
    } else {
        check(r.status != ScanStatus::ok, "rejects what sscanf rejects");
    }
    if (r.status == ScanStatus::ok) {
        check_counts(r.a, r.b);
    }
    check_stream(data, size);
    check_delimited(data, size);
    check_delimited_model(data, size);
    if (size >= 8) {  // any pair at all, wide ranges included
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::memcpy(&x, data, 4);
        std::memcpy(&y, data + 4, 4);
        check_counts(x, y);
    }
    return 0;
}
