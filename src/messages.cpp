#include "messages.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace rangestats {
namespace {

// Writes "rangestats: ", the parts and `end` to stderr, whole, in one write.
void say(std::initializer_list<std::string_view> parts, std::string_view end) {
    std::array<iovec, 10> pieces{};
    std::size_t n = 0;
    const auto add = [&](std::string_view part) {
        pieces[n++] = {const_cast<char*>(part.data()), part.size()};  // NOLINT(*-const-cast): only read
    };
    add("rangestats: ");
    for (const std::string_view part : parts) {
        if (n + 1 < pieces.size()) {  // room for `end`
            add(part);
        }
    }
    add(end);
    while (writev(STDERR_FILENO, pieces.data(), static_cast<int>(n)) < 0 && errno == EINTR) {
    }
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

int fail_write(int error) { return fail({"write error: ", std::strerror(error)}); }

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
            return fail({file, line, "read error: ", std::strerror(error)});
    }
}

// The shown text has bytes that do not print as \xNN.
std::string_view hint_for(std::string_view shown) {
    if (shown.find_first_of(",;") != std::string_view::npos) {
        return " (numbers are separated by white space)";
    }
    if (shown.starts_with("\\xef\\xbb\\xbf")) {
        return " (it starts with a UTF-8 byte-order mark)";
    }
    if (shown.find("\\xe2\\x88\\x92") != std::string_view::npos) {
        return " (U+2212, the typographic minus, is not '-')";
    }
    return {};
}

}  // namespace rangestats
