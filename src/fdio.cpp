#include "fdio.hpp"

#include <unistd.h>

#include <cerrno>

namespace rangestats {

std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap) {
    const int fd = *static_cast<const int*>(ctx);
    for (;;) {
        const ssize_t n = ::read(fd, buf, cap);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

int write_to_fd(void* ctx, std::span<const char> data) {
    return write_all(*static_cast<const int*>(ctx), data.data(), data.size()) ? 0 : errno;
}

bool Output::flush() {
    if (error == 0 && used > 0) {
        wrote = true;
        error = sink.take(sink.ctx, buf.first(used));
    }
    used = 0;
    errno = error;
    return error == 0;
}

}  // namespace rangestats
