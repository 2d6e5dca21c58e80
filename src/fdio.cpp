#include "fdio.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "text.hpp"

#ifndef _WIN32
#include <sys/ioctl.h>
#include <time.h>
#if RANGESTATS_LOOK_UP_AT_USE
#include <dlfcn.h>
#endif
#endif
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>
#include <vector>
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

namespace {

// The found `name` in UTF-8 after the first `folder` bytes of `pattern`
// (its folder), in memory that lasts; none if memory runs out.
char* lasting_name(std::string_view pattern, std::size_t folder, const wchar_t* name) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    auto* text = static_cast<char*>(std::malloc(folder + static_cast<std::size_t>(n > 0 ? n : 1)));
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t at = copy_to(text, pattern.substr(0, folder));
    text[at] = '\0';
    (void)WideCharToMultiByte(CP_UTF8, 0, name, -1, text + at, n, nullptr, nullptr);
    return text;
}

// Appends the files that `pattern` matches to `names`, in name order
// (without regard to case, as the file system keeps them); false if none does.
bool add_matches(const char* pattern, std::vector<char*>& names) {
    wchar_t wide[kLongestPath];
    if (MultiByteToWideChar(CP_UTF8, 0, pattern, -1, wide, kLongestPath) == 0) {
        return false;
    }
    const std::string_view text = pattern;
    std::size_t folder = text.size();
    while (folder > 0 && text[folder - 1] != '\\' && text[folder - 1] != '/' && text[folder - 1] != ':') {
        --folder;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(wide, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    const std::size_t first = names.size();
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            if (char* name = lasting_name(text, folder, found.cFileName); name != nullptr) {
                names.push_back(name);
            }
        }
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    std::sort(names.begin() + static_cast<std::ptrdiff_t>(first), names.end(),
              [](const char* a, const char* b) { return _stricmp(a, b) < 0; });
    return names.size() > first;
}

}  // namespace

std::span<char*> expand_wildcards(std::span<char*> names, const char*& unmatched) {
    static std::vector<char*> expanded;
    for (char* name : names) {
        const std::string_view text = name;
        if (text.find_first_of("*?") == std::string_view::npos) {
            expanded.push_back(name);
        } else if (!add_matches(name, expanded)) {
            unmatched = name;
            return {};
        }
    }
    return expanded;
}

std::int64_t bytes_left(int fd) {
    struct _stati64 info {};
    if (_fstati64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        return -1;
    }
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
    return at < 0 || at > info.st_size ? -1 : info.st_size - at;
}

// _isatty is true of the NUL device too; a console has a console mode.
bool is_terminal(int fd) {
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

std::size_t terminal_columns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &info) == 0) {
        return 0;
    }
    return static_cast<std::size_t>(std::max(0, info.srWindow.Right - info.srWindow.Left + 1));
}

std::uint64_t clock_milliseconds() { return GetTickCount64(); }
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

// With lseek alone, which the program imports already (see below).
std::int64_t bytes_left(int fd) {
    const off_t at = lseek(fd, 0, SEEK_CUR);
    const off_t end = at < 0 ? -1 : lseek(fd, 0, SEEK_END);
    if (end < 0 || lseek(fd, at, SEEK_SET) != at) {
        return -1;
    }
    return end - at;
}

#if RANGESTATS_LOOK_UP_AT_USE
namespace {
// A dynamic build looks these up when a run first asks: each function that
// the binary imports costs the start of every run a thousand instructions
// as the loader binds it, an eighth of a single answer's own
// (bench/process.sh).
template <class F>
F looked_up(F& f, const char* name) {
    if (f == nullptr) {
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }
    return f;
}
decltype(&isatty) isatty_function = nullptr;
decltype(&clock_gettime) clock_function = nullptr;
decltype(&ioctl) ioctl_function = nullptr;
}  // namespace

std::size_t terminal_columns(int fd) {
    winsize size{};
    const auto f = looked_up(ioctl_function, "ioctl");
    return f != nullptr && f(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool is_terminal(int fd) {
    const auto f = looked_up(isatty_function, "isatty");
    return f != nullptr && f(fd) == 1;
}

std::uint64_t clock_milliseconds() {
    timespec now{};
    const auto f = looked_up(clock_function, "clock_gettime");
    if (f == nullptr || f(CLOCK_MONOTONIC, &now) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
#else
bool is_terminal(int fd) { return isatty(fd) == 1; }

std::size_t terminal_columns(int fd) {
    winsize size{};
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::uint64_t clock_milliseconds() {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}
#endif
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
