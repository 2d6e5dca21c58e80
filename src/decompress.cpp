#include "decompress.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "text.hpp"

#if RANGESTATS_GZIP
#include <zlib.h>
#endif
#if RANGESTATS_ZSTD
#include <zstd.h>
#endif
#if RANGESTATS_ISAL
#include <isa-l/igzip_lib.h>
#endif
#if RANGESTATS_LOAD_DECOMPRESSORS
#include <dlfcn.h>
#endif

namespace rangestats {
namespace {

#if RANGESTATS_GZIP
struct Zlib {
    decltype(&inflateInit2_) init;
    decltype(&inflate) step;
    decltype(&inflateReset) reset;
    decltype(&inflateEnd) end;
    decltype(&zlibVersion) version;
};
#endif
#if RANGESTATS_ZSTD
struct Zstd {
    decltype(&ZSTD_createDStream) create;
    decltype(&ZSTD_decompressStream) decompress;
    decltype(&ZSTD_freeDStream) release;
    decltype(&ZSTD_isError) is_error;
    decltype(&ZSTD_versionString) version;
};
#endif

#if RANGESTATS_LOAD_DECOMPRESSORS
// A dynamic build loads the libraries when the first compressed input
// comes: linked, they would cost the start of every run, compressed or not,
// twice the instructions of a single answer's process (docs/performance.md).

// A library's functions, looked up once: loaded 1, not installed -1. (Made
// in code, not a guarded static, which would bring the C++ runtime library in.)
template <class Functions>
struct Loaded {
    Functions functions;
    int state = 0;
};

// Loads `file` the first time, and each of `names` into the member of the
// same place; none if the library or one of its functions is missing.
template <class Functions, class... F>
const Functions* load(Loaded<Functions>& loaded, const char* file, const char* const (&names)[sizeof...(F)],
                      F Functions::*... members) {
    if (loaded.state == 0) {
        void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
        const char* const* name = names;
        const auto take = [&](auto& f) {
            // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(library, *name++));
            return f != nullptr;
        };
        loaded.state = library != nullptr && (take(loaded.functions.*members) && ...) ? 1 : -1;
    }
    return loaded.state == 1 ? &loaded.functions : nullptr;
}

#if RANGESTATS_GZIP
Loaded<Zlib> zlib_loaded;
const Zlib* zlib() {
    return load(zlib_loaded, "libz.so.1",
                {"inflateInit2_", "inflate", "inflateReset", "inflateEnd", "zlibVersion"}, &Zlib::init,
                &Zlib::step, &Zlib::reset, &Zlib::end, &Zlib::version);
}
#endif
#if RANGESTATS_ZSTD
Loaded<Zstd> zstd_loaded;
const Zstd* zstd() {
    return load(zstd_loaded, "libzstd.so.1",
                {"ZSTD_createDStream", "ZSTD_decompressStream", "ZSTD_freeDStream", "ZSTD_isError",
                 "ZSTD_versionString"},
                &Zstd::create, &Zstd::decompress, &Zstd::release, &Zstd::is_error, &Zstd::version);
}
#endif
#if RANGESTATS_ISAL
// ISA-L's inflate, where it is installed, for gzip: three times zlib's
// speed on the same file (bench/compressed.sh).
struct Isal {
    decltype(&isal_inflate_init) init;
    decltype(&isal_inflate_reset) reset;
    decltype(&isal_inflate) step;
};
Loaded<Isal> isal_loaded;
const Isal* isal() {
    return load(isal_loaded, "libisal.so.2", {"isal_inflate_init", "isal_inflate_reset", "isal_inflate"},
                &Isal::init, &Isal::reset, &Isal::step);
}
// Its state (87 KB): one for every input, as they are read one after another.
inflate_state isal_state;
#endif
#else
#if RANGESTATS_GZIP
const Zlib* zlib() {
    static constexpr Zlib kLinked{inflateInit2_, inflate, inflateReset, inflateEnd, zlibVersion};
    return &kLinked;
}
#endif
#if RANGESTATS_ZSTD
const Zstd* zstd() {
    static constexpr Zstd kLinked{ZSTD_createDStream, ZSTD_decompressStream, ZSTD_freeDStream, ZSTD_isError,
                                  ZSTD_versionString};
    return &kLinked;
}
#endif
#endif

constexpr std::string_view kGzipMagic = "\x1f\x8b";

// A read that failed with `error`.
std::ptrdiff_t fail(int error) {
    errno = error;
    return -1;
}
constexpr std::string_view kZstdMagic = "\x28\xb5\x2f\xfd";

}  // namespace

std::string_view stream_error_text(int error) {
    switch (error) {
        case kGzipDamaged:
            return "the gzip stream is damaged";
        case kGzipCut:
            return "the gzip stream is cut short";
        case kGzipTrailing:
            return "bytes after the end of the gzip stream";
        case kZstdDamaged:
            return "the zstd stream is damaged, or bytes follow its end";
        case kZstdCut:
            return "the zstd stream is cut short";
        case kGzipNotBuilt:
            return "gzip input is not read by this build (decompress it first)";
        case kZstdNotBuilt:
            return "zstd input is not read by this build (decompress it first)";
        default:
            return {};
    }
}

Text<96> decompressors() {
    Text<96> text;
#if RANGESTATS_GZIP
    const Zlib* z = zlib();
#if RANGESTATS_ISAL
    if (isal() != nullptr) {
        text.add("gzip: ISA-L");
        z = nullptr;
    } else
#endif
    {
        text.add(z != nullptr ? "gzip: zlib " : "gzip: zlib not installed");
    }
    text.add(z != nullptr ? std::string_view(z->version()).substr(0, 16) : "");
#else
    text.add("gzip: not in this build");
#endif
#if RANGESTATS_ZSTD
    const Zstd* s = zstd();
    text.add(s != nullptr ? ", zstd: libzstd " : ", zstd: libzstd not installed");
    text.add(s != nullptr ? std::string_view(s->version()).substr(0, 16) : "");
#else
    text.add(", zstd: not in this build");
#endif
    return text;
}

Decompressor::~Decompressor() {
#if RANGESTATS_GZIP
    if (kind_ == Kind::gzip && stream_ != nullptr) {
        (void)zlib()->end(static_cast<z_stream*>(stream_));
    }
#endif
#if RANGESTATS_ZSTD
    if (kind_ == Kind::zstd && stream_ != nullptr) {
        (void)zstd()->release(static_cast<ZSTD_DStream*>(stream_));
    }
#endif
}

std::ptrdiff_t Decompressor::read(void* ctx, char* buf, std::size_t cap) {
    auto& self = *static_cast<Decompressor*>(ctx);
    switch (self.kind_) {
        case Kind::text:
            return self.hand_on(buf, cap);
        case Kind::gzip:
            return self.inflate_gzip(buf, cap);
        case Kind::gzip_isal:
#if RANGESTATS_ISAL
            return self.inflate_isal(buf, cap);
#else
            break;
#endif
        case Kind::zstd:
            return self.inflate_zstd(buf, cap);
        case Kind::unknown:
            break;
    }
    return self.first_read(buf, cap);
}

bool Decompressor::fill(std::size_t most) {
    if (ended_ || error_) {
        return false;
    }
    if (in_at_ == in_end_) {
        in_at_ = in_end_ = 0;
    }
    const std::size_t room = sizeof in_ - in_end_;
    const std::ptrdiff_t n = raw_.read(raw_.ctx, in_ + in_end_, most < room ? most : room);
    if (n < 0) {
        error_ = true;
        return false;
    }
    ended_ = n == 0;
    in_end_ += static_cast<std::size_t>(n);
    return n > 0;
}

// The first bytes tell the format: read ahead until there are enough to
// tell, then handed on (text) or decompressed from there.
std::ptrdiff_t Decompressor::first_read(char* buf, std::size_t cap) {
    for (;;) {
        const std::string_view head{in_, in_end_ < 4 ? in_end_ : 4};
        const bool may_be_magic = starts_with(kGzipMagic, head.substr(0, 2)) || starts_with(kZstdMagic, head);
        // No more than the reader asked for (4 bytes at least): the rest is
        // read when it asks again, as without this look ahead.
        if (in_end_ >= 4 || !may_be_magic || !fill(cap > in_end_ + 4 ? cap - in_end_ : 4)) {
            break;
        }
    }
    if (error_) {
        return -1;
    }
    const std::string_view head{in_, in_end_};
    kind_ = starts_with(head, kGzipMagic)   ? Kind::gzip
            : starts_with(head, kZstdMagic) ? Kind::zstd
                                            : Kind::text;
#if RANGESTATS_ISAL
    kind_ = kind_ == Kind::gzip && isal() != nullptr ? Kind::gzip_isal : kind_;
#endif
    return read(this, buf, cap);
}

// Text: the bytes read ahead, then the rest as it comes.
std::ptrdiff_t Decompressor::hand_on(char* buf, std::size_t cap) {
    if (in_at_ == in_end_) {
        return raw_.read(raw_.ctx, buf, cap);
    }
    const std::size_t n = in_end_ - in_at_ < cap ? in_end_ - in_at_ : cap;
    in_at_ += copy_to(buf, {in_ + in_at_, n});
    return static_cast<std::ptrdiff_t>(n);
}

#if RANGESTATS_GZIP
// After a gzip member, with the bytes at hand: 1 when another begins (then
// begun, once the caller has reset its stream), 0 at the end of the input, -1 (errno set) on other bytes or a
// failure to read.
int Decompressor::next_member() {
    while (in_end_ - in_at_ < 2 && !ended_) {
        if (!fill() && error_) {
            return -1;
        }
    }
    if (in_at_ == in_end_) {
        return 0;
    }
    if (!starts_with({in_ + in_at_, in_end_ - in_at_}, kGzipMagic)) {
        errno = kGzipTrailing;
        return -1;
    }
    in_frame_ = true;
    return 1;
}
#endif

#if RANGESTATS_ISAL
namespace {

// Whether the bytes at hand could start a gzip member, by its method
// (deflate) and its flags' reserved bits, which zlib checks and ISA-L does
// not: without them, a damaged header would read as one cut short.
bool member_start_sound(std::string_view head) {
    return head.size() < 4 || (head[2] == '\x08' && (static_cast<unsigned char>(head[3]) & 0xe0U) == 0);
}

}  // namespace

std::ptrdiff_t Decompressor::inflate_isal(char* buf, std::size_t cap) {
    const Isal* s = isal();
    inflate_state& state = isal_state;
    if (stream_ == nullptr) {
        s->init(&state);
        state.crc_flag = ISAL_GZIP;
        stream_ = &state;
        in_frame_ = true;
        if (!member_start_sound({in_ + in_at_, in_end_ - in_at_})) {
            return fail(kGzipDamaged);
        }
    }
    state.next_out =
        reinterpret_cast<std::uint8_t*>(buf);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    state.avail_out = static_cast<std::uint32_t>(cap < (1U << 30) ? cap : 1U << 30);
    const std::uint32_t room = state.avail_out;
    while (state.avail_out == room) {
        if (!in_frame_) {
            if (const int next = next_member(); next <= 0) {
                return next;
            }
            s->reset(&state);
            state.crc_flag = ISAL_GZIP;
            if (!member_start_sound({in_ + in_at_, in_end_ - in_at_})) {
                return fail(kGzipDamaged);
            }
        }
        if (in_at_ == in_end_ && !fill()) {
            return error_ ? -1 : fail(kGzipCut);
        }
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
        state.next_in = reinterpret_cast<std::uint8_t*>(in_ + in_at_);
        state.avail_in = static_cast<std::uint32_t>(in_end_ - in_at_);
        const std::size_t before = in_at_;
        const int status = s->step(&state);
        in_at_ = in_end_ - state.avail_in;
        in_frame_ = state.block_state != ISAL_BLOCK_FINISH;
        if (status < 0 || status == ISAL_NEED_DICT ||
            (in_at_ == before && state.avail_out == room && in_frame_)) {
            return fail(kGzipDamaged);  // or no progress on the bytes at hand
        }
    }
    return static_cast<std::ptrdiff_t>(room - state.avail_out);
}
#endif

std::ptrdiff_t Decompressor::inflate_gzip(char* buf, std::size_t cap) {
#if RANGESTATS_GZIP
    const Zlib* z = zlib();
    if (z == nullptr) {
        return fail(kGzipNotBuilt);
    }
    static_assert(sizeof(z_stream) <= sizeof state_ && alignof(z_stream) <= alignof(std::max_align_t));
    if (stream_ == nullptr) {
        auto* fresh = new (state_) z_stream{};
        if (z->init(fresh, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
            return fail(ENOMEM);
        }
        stream_ = fresh;
        in_frame_ = true;
    }
    auto* zs = static_cast<z_stream*>(stream_);
    zs->next_out = reinterpret_cast<Bytef*>(buf);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    zs->avail_out = static_cast<uInt>(cap < (1U << 30) ? cap : 1U << 30);
    const uInt room = zs->avail_out;
    while (zs->avail_out == room) {
        if (!in_frame_) {
            if (const int next = next_member(); next <= 0) {
                return next;
            }
            (void)z->reset(zs);
        }
        if (in_at_ == in_end_ && !fill()) {
            return error_ ? -1 : fail(kGzipCut);
        }
        zs->next_in =
            reinterpret_cast<Bytef*>(in_ + in_at_);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        zs->avail_in = static_cast<uInt>(in_end_ - in_at_);
        const std::size_t before = in_at_;
        const int status = z->step(zs, Z_NO_FLUSH);
        in_at_ = in_end_ - zs->avail_in;
        in_frame_ = status != Z_STREAM_END;
        if ((status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) ||
            (in_at_ == before && zs->avail_out == room && in_frame_)) {
            return fail(kGzipDamaged);  // or no progress on the bytes at hand
        }
    }
    return static_cast<std::ptrdiff_t>(room - zs->avail_out);
#else
    (void)buf;
    (void)cap;
    return fail(kGzipNotBuilt);
#endif
}

#if RANGESTATS_ZSTD
// At the end of a frame: whether it gave as many bytes as its header says,
// where it says. libzstd checks that when the whole frame comes in one
// read, but not always when it comes in pieces: checked here, how the bytes
// arrive changes nothing. The next frame starts afresh.
bool Decompressor::frame_size_agrees() {
    const std::uint64_t said = units_.content_size();
    const bool agrees = said == ZstdUnits::kSizeNotSaid || said == frame_out_;
    frame_out_ = 0;
    return agrees;
}
#endif

// NOLINTNEXTLINE(readability-non-const-parameter): written through out below
std::ptrdiff_t Decompressor::inflate_zstd(char* buf, std::size_t cap) {
#if RANGESTATS_ZSTD
    const Zstd* z = zstd();
    if (z == nullptr) {
        return fail(kZstdNotBuilt);
    }
    if (stream_ == nullptr) {
        stream_ = z->create();
        if (stream_ == nullptr) {
            return fail(ENOMEM);
        }
    }
    auto* ds = static_cast<ZSTD_DStream*>(stream_);
    ZSTD_outBuffer out{buf, cap, 0};
    while (out.pos == 0) {
        if (!flushing_ && in_at_ == in_end_ && !fill()) {
            return error_ ? -1 : in_frame_ ? fail(kZstdCut) : 0;
        }
        // Up to the end of the unit under way, and no more bytes until the
        // text of the last one is all out (zstd_units.hpp).
        const std::size_t unit = std::min(in_end_ - in_at_, units_.left());
        ZSTD_inBuffer in{in_, flushing_ ? in_at_ : in_at_ + unit, in_at_};
        const std::size_t left = z->decompress(ds, &out, &in);
        flushing_ = out.pos == out.size;
        const std::size_t taken = in.pos - in_at_;
        units_.take(reinterpret_cast<const unsigned char*>(in_ + in_at_), taken);
        in_at_ = in.pos;
        frame_out_ += out.pos;
        in_frame_ = left != 0;  // 0: a frame has ended
        if (z->is_error(left) != 0U || (!in_frame_ && !frame_size_agrees())) {
            return fail(kZstdDamaged);
        }
    }
    return static_cast<std::ptrdiff_t>(out.pos);
#else
    (void)buf;
    (void)cap;
    return fail(kZstdNotBuilt);
#endif
}

}  // namespace rangestats
