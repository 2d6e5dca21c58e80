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

int write_to_fd(void* ctx, std::span<const char> data) {
    return write_all(*static_cast<const int*>(ctx), data.data(), data.size()) ? 0 : errno;
}

bool Output::flush() {
    if (error == 0 && used > 0) {
        wrote = true;
        if (background != nullptr) {
            error = background->hand_over(buf, used);
        } else {
            error = sink.take(sink.ctx, buf.first(used));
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

Background::Background(Sink sink, std::span<char> spare, FailureHandler on_failure)
    : sink_(sink), spare_(spare), on_failure_(on_failure) {
    started_ = pthread_create(&thread_, nullptr, run, this) == 0;
}

Background::~Background() {
    if (started_) {
        pthread_mutex_lock(&mutex_);
        stopping_ = true;
        pthread_cond_broadcast(&changed_);
        pthread_mutex_unlock(&mutex_);
        pthread_join(thread_, nullptr);
    }
}

int Background::hand_over(std::span<char>& buf, std::size_t used) {
    if (!started_) {
        return sink_.take(sink_.ctx, buf.first(used));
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

int Background::finish() {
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

void* Background::run(void* self) {
    auto& w = *static_cast<Background*>(self);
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
        const int failure = w.sink_.take(w.sink_.ctx, data);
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
