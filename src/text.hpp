// Comparisons, searches and copies of text, as plain loops. std::string_view's
// own call memcmp and memchr, and each function taken from the C library
// costs the dynamic loader when a hardened (immediately bound) binary starts
// (docs/performance.md).
#pragma once

#include <cstddef>
#include <string_view>

namespace rangestats {

constexpr bool starts_with(std::string_view s, std::string_view prefix) {
    if (prefix.size() > s.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (s[i] != prefix[i]) {
            return false;
        }
    }
    return true;
}

constexpr bool same(std::string_view a, std::string_view b) {
    return a.size() == b.size() && starts_with(a, b);
}

// Where `part` first stands in s, or s.size() if nowhere.
constexpr std::size_t find(std::string_view s, std::string_view part) {
    for (std::size_t i = 0; i + part.size() <= s.size(); ++i) {
        if (starts_with({s.data() + i, s.size() - i}, part)) {
            return i;
        }
    }
    return s.size();
}

// Copies s to out and returns how many bytes it copied (string_view::copy
// can throw, which would bring the C++ runtime into the binary).
constexpr std::size_t copy_to(char* out, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        out[i] = s[i];
    }
    return s.size();
}

// Text made in room of its own, N bytes: returned by value, so that its
// caller owns it. What does not fit is cut off.
template <std::size_t N>
class Text {
public:
    constexpr Text() = default;
    // NOLINTBEGIN(google-explicit-constructor): a text given as it stands
    constexpr Text(std::string_view s) { add(s); }
    template <std::size_t M>
    constexpr Text(const char (&s)[M]) {  // NOLINT(*-avoid-c-arrays): a string literal
        add({s, M - 1});
    }
    // NOLINTEND(google-explicit-constructor)

    constexpr Text& add(std::string_view s) {
        size_ += copy_to(bytes_ + size_, s.substr(0, N - size_));
        return *this;
    }
    constexpr Text& add(char c) { return add({&c, 1}); }
    [[nodiscard]] constexpr std::string_view view() const { return {bytes_, size_}; }
    [[nodiscard]] constexpr bool empty() const { return size_ == 0; }
    // The bytes that still fit.
    [[nodiscard]] constexpr std::size_t room() const { return N - size_; }

private:
    char bytes_[N] = {};
    std::size_t size_ = 0;
};

// The length of the longest start of s that does not end within a UTF-8
// sequence: s's own, but for the bytes of a last sequence that is cut
// short. A byte that starts no sequence counts as one of its own.
constexpr std::size_t whole_utf8(std::string_view s) {
    for (std::size_t back = 1; back <= 4 && back <= s.size(); ++back) {
        const auto c = static_cast<unsigned char>(s[s.size() - back]);
        if ((c & 0xC0U) != 0x80U) {  // the last sequence starts here
            const std::size_t length = c >= 0xF0U ? 4 : c >= 0xE0U ? 3 : c >= 0xC0U ? 2 : 1;
            return length > back ? s.size() - back : s.size();
        }
    }
    return s.size();
}

static_assert(whole_utf8("a\xc3\xa9") == 3 && whole_utf8("a\xc3") == 1 && whole_utf8("\xf0\x9f\x98") == 0 &&
              whole_utf8("\xf0\x9f\x98\x80") == 4 && whole_utf8("\x80\x80") == 2 && whole_utf8("") == 0);

static_assert(starts_with("--all", "--a") && !starts_with("--a", "--all") && same("-", "-") &&
              !same("-", "--"));
static_assert(same(Text<4>("ab").add("cde").view(), "abcd") && Text<4>().empty());
static_assert(find("1,2", ",") == 1 && find("12", ",") == 2 && find("a\\x92", "\\x92") == 1);

}  // namespace rangestats
