#include "stream.hpp"

namespace rangestats {

std::ptrdiff_t FlushingSource::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<FlushingSource*>(ctx);
    if (!self.out->flush()) {
        return -1;
    }
    return self.inner.read(self.inner.ctx, buf, cap);
}

ScanStatus answer_stream(Scanner& in, Output& out, Layout layout) {
    std::int32_t a = 0;
    std::int32_t b = 0;
    ScanStatus status{};
    while ((status = in.read_pair(a, b)) == ScanStatus::ok && answer(out, a, b, layout)) {
    }
    return status;
}

}  // namespace rangestats
