#include "pipeline.hpp"

#include <algorithm>

#include "stop_thread.hpp"

namespace rangestats {

Pipeline::Pipeline(Work work, Sink sink, std::span<Pair> batches, std::span<char> answers,
                   FailureHandler on_failure, Threads threads)
    : work_(work), sink_(sink), on_failure_(on_failure) {
    const std::size_t batch = batches.size() / kSlots;
    const std::size_t room = answers.size() / kSlots;
    for (std::size_t i = 0; i < kSlots; ++i) {
        slots_[i].in = batches.subspan(i * batch, batch);
        slots_[i].out = answers.subspan(i * room, room);
    }
    slots_[0].state = State::filling;
    started_ = threads == Threads::two && pthread_create(&thread_, nullptr, run, this) == 0;
}

Pipeline::~Pipeline() {
    if (started_) {
        stop_and_join(thread_, mutex_, changed_, stopping_);
    }
}

// With the mutex held: works on the oldest batch that waits for it, if
// any, with the mutex released meanwhile. After a failure the work is
// skipped, as nothing more is written.
bool Pipeline::work_on_oldest() {
    for (std::size_t i = 0; i < kSlots; ++i) {
        Slot& slot = slots_[(next_out_ + i) % kSlots];
        if (slot.state == State::waiting) {
            slot.state = State::working;
            const bool failed = error_ != 0;
            pthread_mutex_unlock(&mutex_);
            slot.out_used = failed ? 0 : work_.run(work_.ctx, slot.in.first(slot.in_used), slot.out);
            pthread_mutex_lock(&mutex_);
            slot.state = State::done;
            pthread_cond_broadcast(&changed_);
            return true;
        }
    }
    return false;
}

// With the mutex held: whether a batch handed over is not yet through.
bool Pipeline::pending() const {
    return std::ranges::any_of(slots_, [](const Slot& slot) {
        return slot.state == State::waiting || slot.state == State::working || slot.state == State::done;
    });
}

int Pipeline::hand_over(std::span<Pair>& batch, std::size_t used) {
    Slot& handed = slots_[filling_];
    if (!started_) {
        const std::size_t size = work_.run(work_.ctx, handed.in.first(used), handed.out);
        return sink_.take(sink_.ctx, handed.out.first(size));
    }
    pthread_mutex_lock(&mutex_);
    int error = error_;
    if (error == 0) {
        handed.in_used = used;
        handed.state = State::waiting;
        pthread_cond_broadcast(&changed_);
        const std::size_t next = (filling_ + 1) % kSlots;
        // Rather than wait for the next batch to be free, work on one.
        while (slots_[next].state != State::free && error_ == 0) {
            if (!work_on_oldest()) {
                pthread_cond_wait(&changed_, &mutex_);
            }
        }
        error = error_;
        if (error == 0) {
            filling_ = next;
            slots_[next].state = State::filling;
            batch = slots_[next].in;
        }
    }
    pthread_mutex_unlock(&mutex_);
    return error;
}

int Pipeline::finish() {
    if (!started_) {
        return 0;
    }
    pthread_mutex_lock(&mutex_);
    while (error_ == 0 && pending()) {
        if (!work_on_oldest()) {
            pthread_cond_wait(&changed_, &mutex_);
        }
    }
    const int error = error_;
    pthread_mutex_unlock(&mutex_);
    return error;
}

// The pipeline's thread: gives the bytes of each batch to the sink in
// turn, and works on batches while the next to go is not ready.
void* Pipeline::run(void* self) {
    auto& p = *static_cast<Pipeline*>(self);
    pthread_mutex_lock(&p.mutex_);
    for (;;) {
        Slot& next = p.slots_[p.next_out_];
        if (next.state == State::done) {
            const bool failed = p.error_ != 0;
            pthread_mutex_unlock(&p.mutex_);
            const int failure = failed ? 0 : p.sink_.take(p.sink_.ctx, next.out.first(next.out_used));
            if (failure != 0 && p.on_failure_ != nullptr) {
                p.on_failure_(failure);
            }
            pthread_mutex_lock(&p.mutex_);
            if (!failed) {
                p.error_ = failure;  // the first failure: nothing is taken after it
            }
            next.state = State::free;
            p.next_out_ = (p.next_out_ + 1) % kSlots;
            pthread_cond_broadcast(&p.changed_);
        } else if (!p.work_on_oldest()) {
            if (p.stopping_ && !p.pending()) {
                break;
            }
            pthread_cond_wait(&p.changed_, &p.mutex_);
        }
    }
    pthread_mutex_unlock(&p.mutex_);
    return nullptr;
}

}  // namespace rangestats
