// Reading and writing file descriptors, retrying interrupted calls, and an
// output buffer that gathers bytes for fewer, larger writes; with the files
// opened, the standard streams readied and the hand-back of unread input,
// the calls that differ between POSIX and Windows.
#pragma once

#include <cstddef>
#include <span>

namespace rangestats {

// Readies the standard streams before anything is read: on Windows,
// standard input is read as bytes (a 0x1A byte is data, and CR LF is handed
// back whole), while output keeps the text mode that ends lines in CR LF.
#ifdef _WIN32
void ready_standard_streams();
#else
inline void ready_standard_streams() {}
#endif

// Opens the file `name` (UTF-8) for reading as bytes, not inherited by
// children, and without blocking on a FIFO if `nonblocking`: a descriptor,
// or -1 with errno set (EISDIR for a directory, on every platform where
// opening one fails).
int open_input(const char* name, bool nonblocking = false);
int close_fd(int fd);

#ifdef _WIN32
// The arguments Windows gives as UTF-16, in UTF-8 (in memory that lasts).
char** utf8_arguments(int argc, wchar_t** wargv);
#endif

// Moves the offset of fd back by `count` bytes, so that the next reader of
// a regular file starts there; fails harmlessly on pipes.
void seek_back(int fd, std::size_t count);

// A byte source over the file descriptor *static_cast<int*>(ctx).
std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap);

// Writes all of data to fd, resuming after short or interrupted writes.
// Returns false with errno set if a write fails. On Windows a reader that
// went away ends the process quietly with status 1, as SIGPIPE does on POSIX.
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
