// Where the units of a zstd stream end (a frame's header, each block, the
// checksum, a skippable frame), from its bytes as they are taken. libzstd
// gives nothing of a call that fails: fed no further than the end of the
// unit under way, it hands on each block's text before it reads the next
// unit, so that a damaged stream gives the same text and the same failure
// whether its bytes come in one read or in many. A frame's header says
// how many bytes of text the frame holds, where it says it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rangestats {

class ZstdUnits {
public:
    static constexpr std::uint64_t kSizeNotSaid = UINT64_MAX;

    // The bytes to the end of the unit under way, at least one.
    [[nodiscard]] constexpr std::size_t left() const { return left_; }

    // The bytes of text that the frame's header says the frame holds, once
    // the header is taken, until the next frame's magic.
    [[nodiscard]] constexpr std::uint64_t content_size() const { return content_size_; }

    // Takes the n bytes at p, the next of the stream.
    constexpr void take(const unsigned char* p, std::size_t n) {
        while (n > 0) {
            if (!kept(at_)) {
                const std::size_t k = n < left_ ? n : left_;
                p += k;
                n -= k;
                left_ -= k;
            } else {
                bytes_[have_++] = *p++;
                --n;
                --left_;
            }
            if (left_ == 0) {
                next();
            }
        }
    }

private:
    enum class At {
        magic,
        descriptor,
        frame_header,
        block_header,
        block,
        checksum,
        skip_size,
        skipped,
        unknown
    };

    // Whether a unit's bytes are read here: those that say what comes next
    // or how big the frame is, of 13 bytes at most.
    static constexpr bool kept(At at) {
        return at == At::magic || at == At::descriptor || at == At::frame_header || at == At::block_header ||
               at == At::skip_size;
    }

    static constexpr std::uint32_t kFrame = 0xFD2FB528U;
    static constexpr std::uint32_t kSkippable = 0x184D2A50U;  // the low four bits are any
    static constexpr std::size_t kAny = SIZE_MAX;             // not the format: libzstd says so

    [[nodiscard]] constexpr std::uint64_t little_endian(std::size_t n, std::size_t from = 0) const {
        std::uint64_t v = 0;
        for (std::size_t i = n; i > 0; --i) {
            v = v << 8U | bytes_[from + i - 1];
        }
        return v;
    }

    constexpr void go(At at, std::size_t left) {
        at_ = at;
        left_ = left;
        have_ = 0;
        if (left == 0) {
            next();
        }
    }

    // The unit under way has ended: which comes next, from its bytes.
    constexpr void next() {
        switch (at_) {
            case At::magic: {
                const auto magic = static_cast<std::uint32_t>(little_endian(4));
                content_size_ = kSizeNotSaid;  // a skippable frame says none
                return magic == kFrame                       ? go(At::descriptor, 1)
                       : (magic & 0xFFFFFFF0U) == kSkippable ? go(At::skip_size, 4)
                                                             : go(At::unknown, kAny);
            }
            case At::descriptor: {
                const unsigned d = bytes_[0];
                const bool single = (d & 0x20U) != 0;
                constexpr std::size_t kDictionary[] = {0, 1, 2, 4};
                constexpr std::size_t kContentSize[] = {0, 2, 4, 8};
                checksum_ = (d & 0x04U) != 0;
                size_from_ = (single ? 0 : 1) + kDictionary[d & 3U];
                size_bytes_ = (d >> 6U) == 0 && single ? 1 : kContentSize[d >> 6U];
                return go(At::frame_header, size_from_ + size_bytes_);
            }
            case At::frame_header:
                // Two bytes say the size less 256; none, that it is not said.
                content_size_ = size_bytes_ == 0
                                    ? kSizeNotSaid
                                    : little_endian(size_bytes_, size_from_) + (size_bytes_ == 2 ? 256 : 0);
                return go(At::block_header, 3);
            case At::block_header: {
                const auto header = static_cast<std::uint32_t>(little_endian(3));
                last_ = (header & 1U) != 0;
                const unsigned type = (header >> 1U) & 3U;  // raw, RLE, compressed, reserved
                if (type == 3) {
                    return go(At::unknown, kAny);
                }
                return go(At::block, type == 1 ? 1 : header >> 3U);
            }
            case At::block:
                return last_ ? go(At::checksum, checksum_ ? 4 : 0) : go(At::block_header, 3);
            case At::checksum:
            case At::skipped:
                return go(At::magic, 4);
            case At::skip_size:
                return go(At::skipped, static_cast<std::size_t>(little_endian(4)));
            case At::unknown:
                break;
        }
    }

    At at_ = At::magic;
    std::size_t left_ = 4;
    unsigned char bytes_[13] = {};  // of the unit under way, if kept
    std::size_t have_ = 0;
    bool checksum_ = false;
    bool last_ = false;
    std::size_t size_from_ = 0;  // where the frame's header says its size, and in how many bytes
    std::size_t size_bytes_ = 0;
    std::uint64_t content_size_ = kSizeNotSaid;
};

// A frame of one raw block of two bytes, with a checksum, then a skippable
// frame of one byte: each unit ends where the format says.
static_assert([] {
    const unsigned char stream[] = {0x28, 0xB5, 0x2F, 0xFD, 0x24, 0x02, 0x11, 0x00, 0x00, 'a', 'b', 1,   2,
                                    3,    4,    0x50, 0x2A, 0x4D, 0x18, 1,    0,    0,    0,   'x', 0x28};
    constexpr std::size_t kEnds[] = {4, 5, 6, 9, 11, 15, 19, 23, 24, 25};
    ZstdUnits units;
    std::size_t at = 0;
    for (const std::size_t end : kEnds) {
        if ((at + units.left() != end && end != 25) || (at == 6 && units.content_size() != 2)) {
            return false;
        }
        const std::size_t n = end - at;
        units.take(stream + at, n);
        at = end;
    }
    return units.left() == 3;  // of the next frame's magic
}());

// The longest frame header (a window, a dictionary of four bytes, a size of
// eight), then a block; and a size in two bytes.
static_assert([] {
    const unsigned char stream[] = {0x28, 0xB5, 0x2F, 0xFD, 0xC3, 0,  1,  2,    3, 4, 5,
                                    6,    7,    8,    9,    10,   11, 12, 0x09, 0, 0, 'z'};
    ZstdUnits units;
    units.take(stream, 18);
    const bool at_block = units.left() == 3 && units.content_size() == 0x0C0B0A0908070605U;
    units.take(stream + 18, 3);
    const unsigned char two[] = {0x28, 0xB5, 0x2F, 0xFD, 0x60, 0x01, 0x02};
    ZstdUnits sized;
    sized.take(two, sizeof two);
    return at_block && units.left() == 1 && sized.content_size() == 0x0201U + 256;
}());

}  // namespace rangestats
