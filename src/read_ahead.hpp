// A stage of --all of its own: a byte source read on a thread of its own, a
// buffer ahead of the thread that takes its bytes, so that decompressing a
// file and reading its pairs run side by side (docs/performance.md).
#pragma once

#include <pthread.h>

#include <cstddef>
#include <span>

#include "fdio.hpp"

namespace rangestats {

class ReadAhead {
public:
    // Whether to go on ahead, asked once after the first read, which is
    // the reader's own. Only a source whose every read ends by itself (a
    // file, not a pipe) may go ahead: the reader that stops early waits for
    // the read under way.
    struct When {
        bool (*now)(const void* ctx);
        const void* ctx;
    };

    ReadAhead(ByteSource inner, When when) : inner_(inner), when_(when) {}
    // Stops the thread, if any, once its read under way ends.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ReadAhead(ReadAhead&&) = delete;
    ReadAhead& operator=(ReadAhead&&) = delete;

    // The bytes of `inner`, as it gives them: its end and its errors too,
    // in turn.
    [[nodiscard]] ByteSource source() { return {read, this}; }

private:
    static constexpr std::size_t kSlots = 2;
    static constexpr std::size_t kSlotSize = 1 << 18;

    // A buffer that the thread fills and the reader empties, on the
    // thread's own stack: no memory is taken where none starts (a run
    // under a small limit of memory reads on alone).
    struct Slot {
        std::span<char> room;
        std::size_t size = 0;
        int error = 0;  // the errno of a read that failed: size 0
        bool full = false;
    };

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap);
    static void* run(void* self);
    void fill();
    std::ptrdiff_t take(char* buf, std::size_t cap);

    ByteSource inner_;
    When when_;
    bool first_ = true;
    bool started_ = false;
    bool stopping_ = false;
    std::size_t taking_ = 0;  // the slot the reader takes from
    std::size_t taken_ = 0;   // and its bytes already taken
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
    pthread_t thread_{};
    Slot slots_[kSlots];
};

}  // namespace rangestats
