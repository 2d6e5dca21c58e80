#include "messages.hpp"

#include <unistd.h>

#include <charconv>
#include <cstring>

#include "fdio.hpp"
#include "text.hpp"

namespace rangestats {
namespace {

// Writes "rangestats: ", the parts and `end` to stderr, in one write unless
// they are longer than a line can reasonably be.
void say(std::initializer_list<std::string_view> parts, std::string_view end) {
    char line[1024];
    std::size_t n = 0;
    const auto put = [&](std::string_view part) {
        for (const char c : part) {
            if (n == sizeof line) {
                (void)write_all(STDERR_FILENO, line, n);
                n = 0;
            }
            line[n++] = c;
        }
    };
    put("rangestats: ");
    for (const std::string_view part : parts) {
        put(part);
    }
    put(end);
    (void)write_all(STDERR_FILENO, line, n);
}

// What the text of a word that is not an integer suggests went wrong, as
// " (...)" to follow the message; empty when nothing in particular. (The
// shown text has bytes that do not print as \xNN.)
std::string_view hint_for(std::string_view shown) {
    if (find(shown, ",") < shown.size() || find(shown, ";") < shown.size()) {
        return " (numbers are separated by white space)";
    }
    if (starts_with(shown, "\\xef\\xbb\\xbf")) {
        return " (it starts with a UTF-8 byte-order mark)";
    }
    if (find(shown, "\\xe2\\x88\\x92") < shown.size()) {
        return " (U+2212, the typographic minus, is not '-')";
    }
    return {};
}

}  // namespace

int fail(std::initializer_list<std::string_view> parts) {
    say(parts, "\n");
    return 1;
}

int usage_error(std::initializer_list<std::string_view> parts) {
    say(parts, "\nTry 'rangestats --help' for more information.\n");
    return 2;
}

std::string_view reason(int error) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
    // The C library's text for each errno without strerror, whose locale
    // machinery (never set up here) costs the static build's every run 67
    // instructions at start-up (bench/process.sh).
    if (const char* text = strerrordesc_np(error)) {
        return text;
    }
    static char unknown[32] = "Unknown error ";
    const std::to_chars_result end = std::to_chars(unknown + 14, unknown + sizeof unknown, error);
    return {unknown, static_cast<std::size_t>(end.ptr - unknown)};
#else
    return std::strerror(error);
#endif
}

int fail_write(int error) { return fail({"write error: ", reason(error)}); }

int fail_scan(ScanStatus status, const Shown& shown, int error, std::string_view file,
              std::string_view line) {
    switch (status) {
        case ScanStatus::end_of_input:
        case ScanStatus::incomplete:
            return fail({file, line, "expected two integers, found end of input"});
        case ScanStatus::not_integer:
            return fail({file, line, "not an integer: '", shown.text(), "'", hint_for(shown.text())});
        case ScanStatus::out_of_range:
            return fail(
                {file, line, "out of range: '", shown.text(), "' (must be from -2147483648 to 2147483647)"});
        default:
            return fail({file, line, "read error: ", reason(error)});
    }
}

}  // namespace rangestats
