#include "records.hpp"

#include <cerrno>

#include "text.hpp"

namespace rangestats {
namespace {

// s without its first `from` bytes and its last `cut` (from + cut <= size);
// unlike substr, it cannot throw.
constexpr std::string_view middle(std::string_view s, std::size_t from, std::size_t cut) {
    return {s.data() + from, s.size() - from - cut};
}

// The integer that the whole of `text` is, by the rules of parse_int: an
// optional sign and decimal digits, leading zeros allowed, in 32 bits. A
// loop of its own: parse_int's scanner costs more than the rest of a record
// (bench/throughput.sh).
ScanStatus integer_of(std::string_view text, std::int32_t& out) {
    std::size_t i = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const bool negative = i == 1 && text[0] == '-';
    if (i == text.size()) {
        return ScanStatus::not_integer;
    }
    while (i + 1 < text.size() && text[i] == '0') {
        ++i;
    }
    std::uint64_t magnitude = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        if (!is_digit(text[i])) {
            return ScanStatus::not_integer;
        }
        magnitude = digits < 11 ? magnitude * 10 + static_cast<unsigned>(text[i] - '0') : magnitude;
    }
    return digits <= 10 && fits(magnitude, negative, out) ? ScanStatus::ok : ScanStatus::out_of_range;
}

}  // namespace

RecordReader::RecordReader(ByteSource source, std::span<char> buffer, char delimiter, bool quoting)
    : src_(source), buf_(buffer), delimiter_(delimiter), quoting_(quoting) {}

// Keeps the bytes from pos_ on, moved to the front, and reads more after
// them; false at the end of input, on an error, or when the buffer is full.
bool RecordReader::refill() {
    if (ended_ || error_ != 0) {
        return false;
    }
    for (std::size_t i = pos_; i < len_; ++i) {  // not memmove (see text.hpp)
        buf_[i - pos_] = buf_[i];
    }
    len_ -= pos_;
    pos_ = 0;
    if (len_ == buf_.size()) {
        return false;
    }
    const std::ptrdiff_t n = src_.read(src_.ctx, buf_.data() + len_, buf_.size() - len_);
    if (n <= 0) {
        ended_ = n == 0;
        error_ = n == 0 ? 0 : (errno != 0 ? errno : EIO);
        return false;
    }
    len_ += static_cast<std::size_t>(n);
    return true;
}

RecordReader::Step RecordReader::step(char c, State& state) const {
    const char delimiter = delimiter_;
    if (state == State::quoted) {
        state = c == '"' ? State::quoted_quote : State::quoted;
        return Step::goes_on;
    }
    if (c == '"' && quoting_ && (state == State::quoted_quote || state == State::field_start)) {
        state = State::quoted;  // "" within quotes, or the opening quote
        return Step::goes_on;
    }
    if (c == '\n' || c == '\r') {
        return Step::record_end;  // the LF of a CR LF is skipped after the CR
    }
    state = c == delimiter ? State::field_start : State::unquoted;
    return c == delimiter ? Step::field_end : Step::goes_on;
}

// At the end of the bytes held, `at` bytes into a record: more bytes, or
// how the record ends (ok: at the end of input, without a line end).
bool RecordReader::more(std::size_t at, State state, RecordStatus& status) {
    const bool full = pos_ == 0 && len_ == buf_.size();
    if (refill()) {
        return true;
    }
    status = error_ != 0              ? RecordStatus::read_error
             : full                   ? RecordStatus::too_long
             : state == State::quoted ? RecordStatus::unclosed_quote
             : at == 0                ? RecordStatus::end_of_input
                                      : RecordStatus::ok;
    return false;
}

// After a record that ended at a CR, an LF next is the rest of its line end.
void RecordReader::skip_lf_after_cr() {
    if (!after_cr_) {
        return;
    }
    while (pos_ == len_ && refill()) {
    }
    pos_ += pos_ < len_ && buf_[pos_] == '\n' ? 1U : 0U;
    after_cr_ = false;
}

RecordStatus RecordReader::next(Record& record) {
    skip_lf_after_cr();
    line_ = next_line_;
    std::size_t at = 0;  // the byte looked at, from the record's start
    std::size_t field_start = 0;
    std::size_t count = 0;
    std::uint64_t line_ends = 0;  // within quotes
    State state = State::field_start;
    for (;; ++at) {
        if (RecordStatus status = RecordStatus::ok; pos_ + at == len_ && !more(at, state, status)) {
            if (status != RecordStatus::ok) {
                return status;
            }
            break;  // the last record, without a line end
        }
        const char c = buf_[pos_ + at];
        // A line end within quotes: LF, CR LF (counted at its CR) or CR.
        line_ends +=
            state == State::quoted && (c == '\r' || (c == '\n' && buf_[pos_ + at - 1] != '\r')) ? 1U : 0U;
        const Step next = step(c, state);
        if (next == Step::record_end) {
            break;
        }
        if (next == Step::field_end) {
            fields_[count < kMaxFields ? count : kMaxFields - 1] = {field_start, at};
            ++count;
            field_start = at + 1;
        }
    }
    // The record ends at `at`: a line end, or the end of input.
    const bool line_end = pos_ + at < len_;
    after_cr_ = line_end && buf_[pos_ + at] == '\r';
    fields_[count < kMaxFields ? count : kMaxFields - 1] = {field_start, at};
    ++count;
    record.text = {buf_.data() + pos_, at};
    record.fields = {fields_, count < kMaxFields ? count : kMaxFields};
    record.count = count;
    record.line = line_;
    pos_ += at + (line_end ? 1 : 0);
    next_line_ = line_ + line_ends + 1;
    return RecordStatus::ok;
}

std::string_view field_text(std::string_view raw, char* scratch, bool quoting) {
    if (!quoting || raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
        return raw;
    }
    std::size_t n = 0;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        scratch[n++] = raw[i];
        i += raw[i] == '"' ? 1U : 0U;  // "" is one quote
    }
    return {scratch, n};
}

ScanStatus field_integer(std::string_view raw, std::int32_t& out, Shown& shown, bool quoting) {
    std::string_view text = raw;
    if (quoting && text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = middle(text, 1, 1);
    }
    std::size_t from = 0;
    while (from < text.size() && is_field_blank(text[from])) {
        ++from;
    }
    std::size_t cut = 0;
    while (cut < text.size() - from && is_field_blank(text[text.size() - 1 - cut])) {
        ++cut;
    }
    const ScanStatus status = integer_of(middle(text, from, cut), out);
    if (status != ScanStatus::ok) {
        shown = show_all(middle(text, from, cut));
    }
    return status;
}

}  // namespace rangestats
