// What a file that is not text is, from its first bytes as a message shows
// them (quote.hpp: bytes that do not print as \xNN): the formats that users
// hand to a reader of text by mistake, each named by its magic.
#pragma once

#include <string_view>

namespace rangestats {

enum class FileFormat { text, gzip, zstd, xz, bzip2, zip, json };

namespace format_detail {

constexpr bool starts(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// A JSON value's opening: '{', or '[' before a value, the end or a blank.
constexpr bool json_opening(std::string_view s) {
    if (starts(s, "{")) {
        return true;
    }
    if (!starts(s, "[")) {
        return false;
    }
    s.remove_prefix(1);
    while (starts(s, " ")) {
        s.remove_prefix(1);
    }
    return s.empty() || s[0] == '{' || s[0] == '[' || s[0] == '"' || s[0] == '-' ||
           (s[0] >= '0' && s[0] <= '9') || starts(s, "\\x09") || starts(s, "\\x0d") || starts(s, "\\x0a");
}

}  // namespace format_detail

// The format whose magic starts `shown`, the first bytes of an input as
// shown; text if none. A zip archive is what .xlsx and .ods files are.
constexpr FileFormat format_of(std::string_view shown) {
    using format_detail::starts;
    if (starts(shown, "\\x1f\\x8b")) {
        return FileFormat::gzip;
    }
    if (starts(shown, "(\\xb5/\\xfd")) {
        return FileFormat::zstd;
    }
    if (starts(shown, "\\xfd7zXZ\\x00")) {
        return FileFormat::xz;
    }
    if (starts(shown, "BZh") && shown.size() > 3 && shown[3] >= '1' && shown[3] <= '9' &&
        (starts(shown.substr(4), "1AY&SY") || starts(shown.substr(4), "\\x17rE8P"))) {
        return FileFormat::bzip2;
    }
    if (starts(shown, "PK\\x03\\x04") || starts(shown, "PK\\x05\\x06")) {
        return FileFormat::zip;
    }
    return format_detail::json_opening(shown) ? FileFormat::json : FileFormat::text;
}

static_assert(format_of("\\x1f\\x8b\\x08") == FileFormat::gzip &&
              format_of("(\\xb5/\\xfd\\x04") == FileFormat::zstd &&
              format_of("\\xfd7zXZ\\x00\\x00") == FileFormat::xz &&
              format_of("BZh91AY&SY") == FileFormat::bzip2 &&
              format_of("PK\\x03\\x04\\x14") == FileFormat::zip &&
              format_of("{\"a\":1,") == FileFormat::json && format_of("[{\"a\"") == FileFormat::json &&
              format_of("[") == FileFormat::json);
static_assert(format_of("1 10") == FileFormat::text && format_of("BZh") == FileFormat::text &&
              format_of("[a],[b]") == FileFormat::text && format_of("PK,x") == FileFormat::text);

}  // namespace rangestats
