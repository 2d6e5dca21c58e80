// Compressed input of --all: gzip and zstd, told by their first bytes
// whatever the file's name, decompressed as they are read, so that every
// rule of the text applies to what they hold. Memory stays flat: one buffer
// of compressed bytes, whatever the ratio.
#pragma once

#include <cstddef>
#include <string_view>

#include "fdio.hpp"
#include "text.hpp"
#include "zstd_units.hpp"

namespace rangestats {

// The errno of a read that failed inside a compressed stream, beyond the
// system's own values; stream_error_text() says each.
enum StreamError : int {
    kGzipDamaged = 1 << 20,  // not as the format says
    kGzipCut,                // it ends inside a member
    kGzipTrailing,           // bytes after its last member that start no other
    kZstdDamaged,            // not as the format says, or bytes after its last frame
    kZstdCut,                // it ends inside a frame
    kGzipNotBuilt,           // this build has no library for the format, or it is not installed
    kZstdNotBuilt,
};

// What the error means ("the gzip stream is damaged"), or empty for an errno
// of the system's.
std::string_view stream_error_text(int error);

// What decompresses gzip and zstd in this build, for --debug.
Text<96> decompressors();

// The bytes of `raw`, decompressed where they start with gzip's or zstd's
// magic, else handed on as they are. Several gzip members (pigz, bgzip,
// cat a.gz b.gz) and several zstd frames, skippable ones too, are read
// through one after another. Not `decompressing`: every input handed on.
class Decompressor {
public:
    explicit Decompressor(ByteSource raw, bool decompressing = true)
        : raw_(raw), kind_(decompressing ? Kind::unknown : Kind::text) {}
    ~Decompressor();
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    Decompressor(Decompressor&&) = delete;
    Decompressor& operator=(Decompressor&&) = delete;

    [[nodiscard]] ByteSource source() { return {read, this}; }
    // Whether the input was compressed (known from its first read on).
    [[nodiscard]] bool compressed() const { return kind_ != Kind::unknown && kind_ != Kind::text; }
    // Whether it is gzip (known from its first read on).
    [[nodiscard]] bool gzip() const { return kind_ == Kind::gzip || kind_ == Kind::gzip_isal; }

private:
    enum class Kind { unknown, text, gzip, gzip_isal, zstd };  // gzip_isal: with ISA-L

    static std::ptrdiff_t read(void* ctx, char* buf, std::size_t cap);
    std::ptrdiff_t first_read(char* buf, std::size_t cap);
    std::ptrdiff_t hand_on(char* buf, std::size_t cap);
    std::ptrdiff_t inflate_gzip(char* buf, std::size_t cap);
    std::ptrdiff_t inflate_isal(char* buf, std::size_t cap);
    std::ptrdiff_t inflate_zstd(char* buf, std::size_t cap);
    // Reads up to `most` more bytes after those not yet taken; false at the
    // end of the input, or on an error (errno set, error_ true).
    bool fill(std::size_t most = sizeof in_);
    int next_member();
    bool frame_size_agrees();

    ByteSource raw_;
    Kind kind_;
    void* stream_ = nullptr;  // the library's state: zstd's, or zlib's in state_
    alignas(std::max_align_t) unsigned char state_[128];
    bool in_frame_ = false;        // a member or frame begun and not ended
    std::uint64_t frame_out_ = 0;  // the bytes the zstd frame begun has given
    ZstdUnits units_;              // where the zstd unit under way ends, and the frame's size
    bool flushing_ = false;        // libzstd holds text of the unit taken that did not fit
    bool ended_ = false;           // the raw input is at its end
    bool error_ = false;
    std::size_t in_at_ = 0;  // the compressed bytes of in_ not yet taken
    std::size_t in_end_ = 0;
    char in_[1 << 17];
};

}  // namespace rangestats
