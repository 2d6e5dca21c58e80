#include "fdio.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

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

bool Output::flush() {
    wrote = wrote || used > 0;
    if (error == 0) {
        if (background != nullptr) {
            error = background->hand_over(buf, used);
        } else if (!write_all(fd, buf.data(), used)) {
            error = errno;
        }
    }
    used = 0;
    errno = error;
    return error == 0;
}

bool Output::finish() {
    if (flush() && background != nullptr) {
        error = background->finish();
    }
    errno = error;
    return error == 0;
}

BackgroundWriter::BackgroundWriter(int fd, std::span<char> spare, FailureHandler on_failure)
    : fd_(fd), spare_(spare), on_failure_(on_failure) {
    started_ = pthread_create(&thread_, nullptr, run, this) == 0;
}

BackgroundWriter::~BackgroundWriter() {
    if (started_) {
        pthread_mutex_lock(&mutex_);
        stopping_ = true;
        pthread_cond_broadcast(&changed_);
        pthread_mutex_unlock(&mutex_);
        pthread_join(thread_, nullptr);
    }
}

int BackgroundWriter::hand_over(std::span<char>& buf, std::size_t used) {
    if (!started_) {
        return write_all(fd_, buf.data(), used) ? 0 : errno;
    }
    pthread_mutex_lock(&mutex_);
    while (busy_) {
        pthread_cond_wait(&changed_, &mutex_);
    }
    const int error = error_;
    if (error == 0) {
        pending_ = buf.first(used);
        busy_ = true;
        std::swap(buf, spare_);
        pthread_cond_broadcast(&changed_);
    }
    pthread_mutex_unlock(&mutex_);
    return error;
}

int BackgroundWriter::finish() {
    if (!started_) {
        return 0;
    }
    pthread_mutex_lock(&mutex_);
    while (busy_) {
        pthread_cond_wait(&changed_, &mutex_);
    }
    const int error = error_;
    pthread_mutex_unlock(&mutex_);
    return error;
}

void* BackgroundWriter::run(void* self) {
    auto& w = *static_cast<BackgroundWriter*>(self);
    pthread_mutex_lock(&w.mutex_);
    for (;;) {
        while (!w.busy_ && !w.stopping_) {
            pthread_cond_wait(&w.changed_, &w.mutex_);
        }
        if (!w.busy_) {
            break;
        }
        const std::span<char> data = w.pending_;
        pthread_mutex_unlock(&w.mutex_);
        const int failure = write_all(w.fd_, data.data(), data.size()) ? 0 : errno;
        if (failure != 0 && w.on_failure_ != nullptr) {
            w.on_failure_(failure);
        }
        pthread_mutex_lock(&w.mutex_);
        w.error_ = failure;  // the first failure: no more is handed over after it
        w.busy_ = false;
        pthread_cond_broadcast(&w.changed_);
    }
    pthread_mutex_unlock(&w.mutex_);
    return nullptr;
}

}  // namespace rangestats
