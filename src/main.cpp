// rangestats: reads two integers a and b from standard input and prints how
// many numbers in [a, b] are even, odd, and divisible by 3 but not by 7, then
// the largest of the three.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "fdio.hpp"
#include "range_stats.hpp"
#include "report.hpp"
#include "scan.hpp"

namespace {

using namespace rangestats;

// Writes "rangestats: <what>[<detail>][<tail>]\n" to stderr and returns exit status 1.
int fail(std::string_view what, std::string_view detail = {}, std::string_view tail = {}) {
    char line[256];
    std::size_t n = 0;
    for (const std::string_view part :
         {std::string_view{"rangestats: "}, what, detail, tail, std::string_view{"\n"}}) {
        n += part.copy(line + n, sizeof line - n);
    }
    (void)write_all(STDERR_FILENO, line, n);
    return 1;
}

int fail_scan(const ScanResult& r) {
    if (r.status == ScanStatus::not_integer && r.text().empty()) {
        return fail("expected two integers, found end of input");
    }
    if (r.status == ScanStatus::not_integer) {
        return fail("not an integer: '", r.text(), "'");
    }
    if (r.status == ScanStatus::out_of_range) {
        return fail("out of range: '", r.text(), "' (must be from -2147483648 to 2147483647)");
    }
    return fail("read error: ", std::strerror(r.error));
}

}  // namespace

int main() {
    static char buffer[1 << 16];
    int in_fd = STDIN_FILENO;
    const ScanResult r = scan_pair({read_fd, &in_fd}, buffer);
    // Hand back what was read past the pair, as stdio does, so that the next
    // reader of a regular file starts right after it. Fails harmlessly on pipes.
    if (r.unread > 0) {
        (void)lseek(STDIN_FILENO, -static_cast<off_t>(r.unread), SEEK_CUR);
    }
    if (r.status != ScanStatus::ok) {
        return fail_scan(r);
    }
    const Report report = format_report(range_stats(r.a, r.b));
    if (!write_all(STDOUT_FILENO, report.text().data(), report.text().size()) || close(STDOUT_FILENO) != 0) {
        return fail("write error: ", std::strerror(errno));
    }
    return 0;
}
