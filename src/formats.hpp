// What a file that is not text is, from its first bytes as a message shows
// them (quote.hpp: bytes that do not print as \xNN): the formats that users
// hand to a reader of text by mistake, each named by its magic.
#pragma once

#include <string_view>

#include "text.hpp"

namespace rangestats {

enum class FileFormat { text, gzip, zstd, xz, bzip2, zip, json };

namespace format_detail {

// A JSON value's opening: '{', or '[' before a value, the end or a blank.
constexpr bool json_opening(std::string_view s) {
    if (starts_with(s, "{")) {
        return true;
    }
    if (!starts_with(s, "[")) {
        return false;
    }
    s.remove_prefix(1);
    while (starts_with(s, " ")) {
        s.remove_prefix(1);
    }
    return s.empty() || s[0] == '{' || s[0] == '[' || s[0] == '"' || s[0] == '-' ||
           (s[0] >= '0' && s[0] <= '9') || starts_with(s, "\\x09") || starts_with(s, "\\x0d") ||
           starts_with(s, "\\x0a");
}

}  // namespace format_detail

// The format whose magic starts `shown`, the first bytes of an input as
// shown; text if none. A zip archive is what .xlsx and .ods files are.
constexpr FileFormat format_of(std::string_view shown) {
    if (starts_with(shown, "\\x1f\\x8b")) {
        return FileFormat::gzip;
    }
    if (starts_with(shown, "(\\xb5/\\xfd")) {
        return FileFormat::zstd;
    }
    if (starts_with(shown, "\\xfd7zXZ\\x00")) {
        return FileFormat::xz;
    }
    if (starts_with(shown, "BZh") && shown.size() > 3 && shown[3] >= '1' && shown[3] <= '9' &&
        (starts_with({shown.data() + 4, shown.size() - 4}, "1AY&SY") ||
         starts_with({shown.data() + 4, shown.size() - 4}, "\\x17rE8P"))) {
        return FileFormat::bzip2;
    }
    if (starts_with(shown, "PK\\x03\\x04") || starts_with(shown, "PK\\x05\\x06")) {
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
