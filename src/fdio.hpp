// Reading and writing file descriptors, retrying interrupted calls, and an
// output buffer that gathers bytes for fewer, larger writes.
#pragma once

#include <cstddef>
#include <span>

namespace rangestats {

// A byte source over the file descriptor *static_cast<int*>(ctx).
std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap);

// Writes all of data to fd, resuming after short or interrupted writes.
// Returns false with errno set if a write fails.
bool write_all(int fd, const char* data, std::size_t size);

// What is done with bytes that are ready: `take` returns 0, or the errno of
// a failure.
struct Sink {
    int (*take)(void* ctx, std::span<const char> data);
    void* ctx;
};

// A sink that writes to the file descriptor *static_cast<int*>(ctx).
int write_to_fd(void* ctx, std::span<const char> data);

// Bytes gathered in buf for fewer, larger calls of the sink.
struct Output {
    Sink sink;
    std::span<char> buf;
    std::size_t used = 0;
    int error = 0;       // errno of the first failure of the sink
    bool wrote = false;  // whether any bytes were given to the sink

    [[nodiscard]] char* end() const { return buf.data() + used; }
    [[nodiscard]] std::size_t room() const { return buf.size() - used; }
    // Gives what is gathered to the sink; false, with error and errno set,
    // if the sink fails now or failed before.
    bool flush();
};

}  // namespace rangestats
