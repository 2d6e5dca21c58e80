#include "read_ahead.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "stop_thread.hpp"

namespace rangestats {

ReadAhead::~ReadAhead() {
    if (started_) {
        stop_and_join(thread_, mutex_, changed_, stopping_);
    }
}

// The thread: fills each slot in turn as the reader empties it, up to the
// end of the input or its first error, then waits to be stopped, as the
// slots' bytes stand on its stack.
void* ReadAhead::run(void* self) {
    auto& ahead = *static_cast<ReadAhead*>(self);
    char room[kSlots][kSlotSize];
    for (std::size_t i = 0; i < kSlots; ++i) {
        ahead.slots_[i].room = room[i];
    }
    ahead.fill();
    pthread_mutex_lock(&ahead.mutex_);
    while (!ahead.stopping_) {
        pthread_cond_wait(&ahead.changed_, &ahead.mutex_);
    }
    pthread_mutex_unlock(&ahead.mutex_);
    return nullptr;
}

void ReadAhead::fill() {
    for (std::size_t i = 0;; i = (i + 1) % kSlots) {
        Slot& slot = slots_[i];
        pthread_mutex_lock(&mutex_);
        while (slot.full && !stopping_) {
            pthread_cond_wait(&changed_, &mutex_);
        }
        const bool stopping = stopping_;
        pthread_mutex_unlock(&mutex_);
        if (stopping) {
            return;
        }
        // The slot is the thread's alone until it is marked full.
        const std::ptrdiff_t n = inner_.read(inner_.ctx, slot.room.data(), slot.room.size());
        pthread_mutex_lock(&mutex_);
        slot.size = n > 0 ? static_cast<std::size_t>(n) : 0;
        slot.error = n < 0 ? errno : 0;
        slot.full = true;
        pthread_cond_broadcast(&changed_);
        pthread_mutex_unlock(&mutex_);
        if (n <= 0) {
            return;
        }
    }
}

std::ptrdiff_t ReadAhead::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<ReadAhead*>(ctx);
    if (self.started_) {
        return self.take(buf, cap);
    }
    const std::ptrdiff_t n = self.inner_.read(self.inner_.ctx, buf, cap);
    if (self.first_ && n > 0 && self.when_.now(self.when_.ctx)) {
        // Where no thread starts, the reads stay the reader's own.
        self.started_ = pthread_create(&self.thread_, nullptr, run, &self) == 0;
    }
    self.first_ = false;
    return n;
}

// The reader's part: the bytes of the slot it takes from, once the thread
// has filled it; an empty slot is the end of the input, or its error.
std::ptrdiff_t ReadAhead::take(char* buf, std::size_t cap) {
    Slot& slot = slots_[taking_];
    pthread_mutex_lock(&mutex_);
    while (!slot.full) {
        pthread_cond_wait(&changed_, &mutex_);
    }
    pthread_mutex_unlock(&mutex_);
    if (slot.size == 0) {  // the thread has ended: the end stays the end
        if (slot.error != 0) {
            errno = slot.error;
            return -1;
        }
        return 0;
    }
    const std::size_t n = std::min(cap, slot.size - taken_);
    std::memcpy(buf, slot.room.data() + taken_, n);
    taken_ += n;
    if (taken_ == slot.size) {
        taken_ = 0;
        taking_ = (taking_ + 1) % kSlots;
        pthread_mutex_lock(&mutex_);
        slot.full = false;
        pthread_cond_broadcast(&changed_);
        pthread_mutex_unlock(&mutex_);
    }
    return static_cast<std::ptrdiff_t>(n);
}

}  // namespace rangestats
