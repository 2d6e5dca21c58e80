// Reading and writing file descriptors, retrying interrupted calls.
#pragma once

#include <cstddef>
#include <span>

namespace rangestats {

// A byte source over the file descriptor *static_cast<int*>(ctx).
std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap);

// Writes all of data to fd, resuming after short or interrupted writes.
// Returns false with errno set if a write fails.
bool write_all(int fd, const char* data, std::size_t size);

// Bytes gathered in buf for fewer, larger writes to fd.
struct Output {
    int fd;
    std::span<char> buf;
    std::size_t used = 0;
    int error = 0;  // errno of the first write that failed

    [[nodiscard]] char* end() const { return buf.data() + used; }
    [[nodiscard]] std::size_t room() const { return buf.size() - used; }
    // Writes what is gathered; false, with error and errno set, if a write
    // fails now or failed before.
    bool flush();
};

}  // namespace rangestats
