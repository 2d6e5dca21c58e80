#include "stream.hpp"

#include <cstring>

#include "report_avx512.hpp"

namespace rangestats {

std::ptrdiff_t FlushingSource::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<FlushingSource*>(ctx);
    if (!self.out->flush()) {
        return -1;
    }
    return self.inner.read(self.inner.ctx, buf, cap);
}

ScanStatus gather_pairs(Scanner& in, Pairs form, Output& pairs) {
    for (;;) {
        std::size_t n = in.read_common_pairs(form, pairs.end(), pairs.room() / kPairBytes);
        if (n == 0) {
            std::int32_t ab[2] = {};
            const ScanStatus status = in.read_pair(form, ab[0], ab[1]);
            if (status != ScanStatus::ok) {
                return status;
            }
            std::memcpy(pairs.end(), ab, kPairBytes);
            n = 1;
        }
        pairs.used += n * kPairBytes;
        if (pairs.room() < kPairBytes && !pairs.flush()) {
            return ScanStatus::ok;
        }
    }
}

bool answer_each(Output& out, std::span<const char> pairs, Layout layout) {
    for (std::size_t i = 0; i + kPairBytes <= pairs.size(); i += kPairBytes) {
        std::int32_t ab[2];
        std::memcpy(ab, pairs.data() + i, kPairBytes);
        if (!answer(out, ab[0], ab[1], layout)) {
            return false;
        }
    }
    return out.flush();
}

int answer_pairs(void* ctx, std::span<const char> pairs) {
    const auto& answerer = *static_cast<const Answerer*>(ctx);
    Output& out = *answerer.out;
    const bool answered = answerer.avx512 ? answer_pairs_avx512(out, pairs, answerer.layout)
                                          : answer_each(out, pairs, answerer.layout);
    return answered ? 0 : out.error;
}

namespace {

// Takes the size of what an Output gathered into the std::size_t at ctx.
int take_size(void* ctx, std::span<const char> data) {
    *static_cast<std::size_t*>(ctx) = data.size();
    return 0;
}

}  // namespace

std::size_t answer_batch(void* ctx, std::span<const char> pairs, std::span<char> out) {
    const auto& answerer = *static_cast<const Answerer*>(ctx);
    // With answers_room(), the one flush is the last: no answer is flushed away.
    std::size_t size = 0;
    Output answers{{take_size, &size}, out};
    (void)(answerer.avx512 ? answer_pairs_avx512(answers, pairs, answerer.layout)
                           : answer_each(answers, pairs, answerer.layout));
    return size;
}

}  // namespace rangestats
