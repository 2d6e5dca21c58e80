// Reading and writing file descriptors, retrying interrupted calls.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <span>

namespace rangestats {

// A byte source over the file descriptor *static_cast<int*>(ctx).
std::ptrdiff_t read_fd(void* ctx, char* buf, std::size_t cap);

// Writes all of data to fd, resuming after short or interrupted writes.
// Returns false with errno set if a write fails.
bool write_all(int fd, const char* data, std::size_t size);

// Writes buffers to fd from a thread of its own, one at a time, so that the
// copying into the kernel overlaps the work that fills the next buffer: 18%
// less time for --all on 10^7 pairs, side by side (bench/throughput.sh). (With
// POSIX threads rather than std::thread, which can throw: that would bring
// the exception runtime, and its start-up cost, into every run.)
class BackgroundWriter {
public:
    // What to do when a write fails, on the writer's thread, at once: the
    // thread that hands buffers over may be blocked reading input that is
    // slow to come. Called with the write's errno; it may end the process.
    using FailureHandler = void (*)(int error);

    // spare: the buffer handed back for the first buffer given. When no
    // thread can be started, buffers are written as they are handed over.
    BackgroundWriter(int fd, std::span<char> spare, FailureHandler on_failure = nullptr);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Gives buf[0, used) to be written, once the last one has been, and puts
    // a free buffer in buf. Returns the errno of a write that failed, or 0.
    int hand_over(std::span<char>& buf, std::size_t used);
    // Waits until all that was given is written; returns as hand_over.
    int finish();

private:
    static void* run(void* self);

    int fd_;
    std::span<char> spare_;
    FailureHandler on_failure_;
    std::span<char> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    int error_ = 0;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
    pthread_t thread_{};
    bool started_ = false;
};

// Bytes gathered in buf for fewer, larger writes to fd, made at once or, with
// a background writer, while the next ones are gathered.
struct Output {
    int fd;
    std::span<char> buf;
    std::size_t used = 0;
    int error = 0;  // errno of the first write that failed
    BackgroundWriter* background = nullptr;
    bool wrote = false;  // whether any bytes were given to be written

    [[nodiscard]] char* end() const { return buf.data() + used; }
    [[nodiscard]] std::size_t room() const { return buf.size() - used; }
    // Writes what is gathered, or hands it to the background writer; false,
    // with error and errno set, if a write fails now or failed before.
    bool flush();
    // Flushes, and waits until everything is written.
    bool finish();
};

}  // namespace rangestats
