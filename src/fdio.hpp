// Reading and writing file descriptors, retrying interrupted calls, and an
// output buffer that gathers bytes for fewer, larger writes; with the files
// opened, the standard streams readied and the hand-back of unread input,
// the calls that differ between POSIX and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rangestats {

// Where the bytes come from. read fills buf with up to cap bytes and returns
// how many it wrote, 0 at end of input, or -1 with errno set on an error.
struct ByteSource {
    std::ptrdiff_t (*read)(void* ctx, char* buf, std::size_t cap);
    void* ctx;
};

// The end of every line the program writes of its own: CR LF on Windows,
// as its console programs end them, LF elsewhere; the one place that says
// so. write_all writes each LF of its text as kLineEnd; write_bytes writes
// bytes as they are, for output that holds a user's own bytes (the records
// that --csv writes back as they stood), whose writer puts kLineEnd itself.
#ifdef _WIN32
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// Readies the standard streams before anything is read: on Windows, all
// three are binary, so that no byte is changed on its way (a 0x1A byte is
// data, CR LF is handed back whole, and a record's bytes are written as they
// stood); the program's own lines get kLineEnd from write_all.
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

// The files that the operands `names` stand for. On Windows, where the
// shells leave wildcards to the program, a name with * or ? stands for
// each file it matches in its folder, in name order, as cmd.exe's own
// commands take it, and another for itself (in memory that lasts); none,
// with `unmatched` the pattern, where a pattern matches nothing. Elsewhere
// the shell has expanded them: the names as they are.
#ifdef _WIN32
std::span<char*> expand_wildcards(std::span<char*> names, const char*& unmatched);
#else
inline std::span<char*> expand_wildcards(std::span<char*> names, const char*& /*unmatched*/) { return names; }
#endif

// Moves the offset of fd back by `count` bytes, so that the next reader of
// a regular file starts there; fails harmlessly on pipes. Returns the new
// offset, 64 bits wide, or -1.
std::int64_t seek_back(int fd, std::size_t count);

// The bytes from fd's offset to the end of its file; -1 where fd is no
// file that can seek (a pipe, a terminal).
std::int64_t bytes_left(int fd);

// Whether fd is a terminal, or on Windows a console.
bool is_terminal(int fd);

// The columns of the terminal or console that fd writes to; 0 where fd is
// none, or its width is not known.
std::size_t terminal_columns(int fd);

// Milliseconds on a clock that only goes forward.
std::uint64_t clock_milliseconds();

// A byte source over the file descriptor *static_cast<int*>(ctx).
std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap);

// Writes all of data to fd as bytes, resuming after short or interrupted
// writes. Returns false with errno set if a write fails. On Windows a reader
// that went away ends the process quietly with status 1, as SIGPIPE does on
// POSIX.
bool write_bytes(int fd, const char* data, std::size_t size);

// Writes the text `data` to fd as write_bytes does, each LF as kLineEnd.
#ifdef _WIN32
bool write_all(int fd, const char* data, std::size_t size);
#else
inline bool write_all(int fd, const char* data, std::size_t size) { return write_bytes(fd, data, size); }
#endif

// What is done with bytes that are ready: `take` returns 0, or the errno of
// a failure.
struct Sink {
    int (*take)(void* ctx, std::span<const char> data);
    void* ctx;
};

// A sink that writes text to the file descriptor *static_cast<int*>(ctx),
// with write_all.
int write_to_fd(void* ctx, std::span<const char> data);
// The same, for bytes, with write_bytes.
int write_bytes_to_fd(void* ctx, std::span<const char> data);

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
