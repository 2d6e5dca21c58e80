#include "fdio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "text.hpp"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#endif

namespace rangestats {

#ifdef _WIN32
namespace {

// The C runtime's calls take a count of type unsigned.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30U;
// The longest path, in UTF-16 units, and its terminating zero.
constexpr int kLongestPath = 32768;

std::ptrdiff_t raw_read(int fd, char* buf, std::size_t cap) {
    return _read(fd, buf, static_cast<unsigned>(std::min(cap, kMostAtOnce)));
}

std::ptrdiff_t raw_write(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min(size, kMostAtOnce)));
}

}  // namespace

void ready_standard_streams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        (void)_setmode(fd, _O_BINARY);
    }
}

namespace {

// The console that fd writes to, or none (a file or a pipe).
HANDLE console_of(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// Writes UTF-8 text to a console in UTF-16, with the console's own call:
// its bytes, written as they are, would be shown in the console's code
// page (a name's "é" as "Ã©"). A piece at a time, each ending with a
// whole character.
bool write_console(HANDLE console, const char* data, std::size_t size) {
    wchar_t wide[4096];  // a byte of UTF-8 gives at most one unit of UTF-16
    while (size > 0) {
        std::size_t piece = std::min(size, std::size(wide));
        piece = piece < size && whole_utf8({data, piece}) > 0 ? whole_utf8({data, piece}) : piece;
        const int units = MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(piece), wide,
                                              static_cast<int>(std::size(wide)));
        for (DWORD at = 0, written = 0; at < static_cast<DWORD>(units); at += written) {
            if (WriteConsoleW(console, wide + at, static_cast<DWORD>(units) - at, &written, nullptr) == 0) {
                errno = EIO;
                return false;
            }
        }
        data += piece;
        size -= piece;
    }
    return true;
}

}  // namespace

bool write_all(int fd, const char* data, std::size_t size) {
    // Copied with a CR before each LF, a buffer at a time; to a console, in
    // UTF-16, each buffer ending with a whole character.
    const HANDLE console = console_of(fd);
    const auto put = [&](const char* text, std::size_t n) {
        return console != nullptr ? write_console(console, text, n) : write_bytes(fd, text, n);
    };
    char text[1 << 16];
    std::size_t n = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (n + kLineEnd.size() > sizeof text) {
            const std::size_t whole = console != nullptr ? whole_utf8({text, n}) : n;
            if (!put(text, whole)) {
                return false;
            }
            n = copy_to(text, {text + whole, n - whole});
        }
        if (data[i] == '\n') {
            n += copy_to(text + n, kLineEnd);
        } else {
            text[n++] = data[i];
        }
    }
    return put(text, n);
}

int open_input(const char* name, bool /*nonblocking*/) {
    wchar_t wide[kLongestPath];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, kLongestPath) == 0) {
        errno = ENOENT;
        return -1;
    }
    const int fd = _wopen(wide, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd >= 0 || (errno != EACCES && errno != ENOENT && errno != EINVAL)) {
        return fd;
    }
    // A folder, named with a trailing backslash or not: _wstat64 takes it without.
    const int error = errno;
    std::size_t n = 0;
    while (wide[n] != L'\0') {
        ++n;
    }
    while (n > 1 && (wide[n - 1] == L'\\' || wide[n - 1] == L'/')) {
        wide[--n] = L'\0';
    }
    struct _stat64 st {};
    errno = _wstat64(wide, &st) == 0 && (st.st_mode & _S_IFDIR) != 0 ? EISDIR : error;
    return fd;
}

int close_fd(int fd) { return _close(fd); }

char** utf8_arguments(int argc, wchar_t** wargv) {
    // A command line holds at most 32767 UTF-16 units, each at most 3 bytes
    // of UTF-8, or 4 for a pair of surrogates.
    static char text[3 * kLongestPath];
    static char* argv[kLongestPath / 2 + 1];
    std::size_t used = 0;
    for (int i = 0; i < argc && i < kLongestPath / 2; ++i) {
        const int room = static_cast<int>(sizeof text - used);
        const int n = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, text + used, room, nullptr, nullptr);
        argv[i] = text + used;
        used += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return argv;
}

std::int64_t seek_back(int fd, std::size_t count) {
    return _lseeki64(fd, -static_cast<long long>(count), SEEK_CUR);
}
#else
namespace {

std::ptrdiff_t raw_read(int fd, char* buf, std::size_t cap) { return ::read(fd, buf, cap); }

std::ptrdiff_t raw_write(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

}  // namespace

int open_input(const char* name, bool nonblocking) {
    return ::open(name, O_RDONLY | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0));
}

int close_fd(int fd) { return ::close(fd); }

std::int64_t seek_back(int fd, std::size_t count) { return lseek(fd, -static_cast<off_t>(count), SEEK_CUR); }
#endif

std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap) {
    const int fd = *static_cast<const int*>(ctx);
    for (;;) {
        const std::ptrdiff_t n = raw_read(fd, buf, cap);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool write_bytes(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const std::ptrdiff_t n = raw_write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
#ifdef _WIN32
            // A pipe whose reader went away: ERROR_NO_DATA on Windows,
            // ERROR_PIPE_NOT_CONNECTED under Wine, which the C runtime
            // calls EINVAL; under load Wine gave EINVAL with another code
            // too, and EINVAL has no other cause for a write to a pipe. It
            // also gave ERROR_INVALID_HANDLE (EBADF; 14 runs of 40 at a
            // load of 14): the handle is a pipe's still, as GetFileType
            // tells, so it is the pipe that is gone.
            const bool pipe = GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(fd))) == FILE_TYPE_PIPE;
            if (errno == EPIPE || _doserrno == ERROR_NO_DATA || _doserrno == ERROR_PIPE_NOT_CONNECTED ||
                _doserrno == ERROR_BROKEN_PIPE || (pipe && (errno == EINVAL || errno == EBADF))) {
                _exit(1);
            }
#endif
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

int write_bytes_to_fd(void* ctx, std::span<const char> data) {
    return write_bytes(*static_cast<const int*>(ctx), data.data(), data.size()) ? 0 : errno;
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
