// Picture codecs. Game pictures are outside data, so each format goes to a decoder made for
// untrusted input: PNG to libspng (which also writes screenshots and thumbnails), JPEG to
// libjpeg-turbo through TurboJPEG, BMP and TGA to our own (kiv_bitmap.cpp). Each checks the size
// before it allocates the pixels.
#include <spng.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv_internal.h"

namespace {

enum class Format { kPng, kJpeg, kBitmap, kUnknown };

Format FormatOf(const uint8_t* data, size_t size) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return Format::kPng;
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return Format::kJpeg;
    if (kiv::IsBmp(data, size) || kiv::IsTga(data, size)) return Format::kBitmap;
    return Format::kUnknown;
}

bool SizeOk(int64_t width, int64_t height, std::string* error) {
    const char* problem = width <= 0 || height <= 0                   ? "empty picture"
                          : width * height > kiv::kMaxImagePixels ? "picture too large"
                                                                      : nullptr;
    if (problem && error) *error = problem;
    return !problem;
}

struct SpngDeleter {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

struct TjDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// A PNG decoder over the bytes, with the limits set; null with `error` on failure.
SpngContext OpenPng(const uint8_t* data, size_t size, spng_ihdr* ihdr, std::string* error) {
    SpngContext ctx(spng_ctx_new(0));
    if (!ctx) {
        *error = "out of memory";
        return nullptr;
    }
    // Text and other ancillary chunks are bounded too, so that no chunk can ask for much memory.
    spng_set_chunk_limits(ctx.get(), 1 << 20, 1 << 24);
    spng_set_image_limits(ctx.get(), 16384, 16384);
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    int r = spng_set_png_buffer(ctx.get(), data, size);
    if (r == 0) r = spng_get_ihdr(ctx.get(), ihdr);
    if (r != 0) {
        *error = std::string("PNG: ") + spng_strerror(r);
        return nullptr;
    }
    if (!SizeOk(ihdr->width, ihdr->height, error)) return nullptr;
    // Deflate packs at most 1032 bytes into one: a file too small for its picture is refused
    // before its pixels are allocated.
    if (uint64_t(ihdr->width) * ihdr->height > uint64_t(size) * 1032) {
        *error = "PNG: data too short for the picture";
        return nullptr;
    }
    return ctx;
}

bool DecodePng(const uint8_t* data, size_t size, KivImage* image, std::string* error) {
    spng_ihdr ihdr;
    SpngContext ctx = OpenPng(data, size, &ihdr, error);
    if (!ctx) return false;
    size_t bytes = 0;
    int r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &bytes);
    if (r == 0 && bytes != size_t(ihdr.width) * ihdr.height * 4) r = SPNG_EOVERFLOW;
    if (r == 0) {
        image->pixels.resize(size_t(ihdr.width) * ihdr.height);
        r = spng_decode_image(ctx.get(), image->pixels.data(), bytes, SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS);
    }
    if (r != 0) {
        *error = std::string("PNG: ") + spng_strerror(r);
        return false;
    }
    // Red, green, blue, alpha bytes to BGRA words: red and blue change places.
    for (uint32_t& p : image->pixels) {
        uint32_t rgba = p;  // memory R G B A = word A B G R
        p = (rgba & 0xFF00FF00u) | (rgba & 0xFFu) << 16 | (rgba >> 16 & 0xFFu);
    }
    image->nWidth = int32_t(ihdr.width);
    image->nHeight = int32_t(ihdr.height);
    return true;
}

// TurboJPEG's flags: a progressive file with an absurd number of scans is refused.
constexpr int kJpegFlags = TJFLAG_LIMITSCANS;

bool JpegHeader(tjhandle handle, const uint8_t* data, size_t size, int* width, int* height,
                std::string* error) {
    int subsampling = 0, colourspace = 0;
    if (size > 0xFFFFFFFFu) {
        *error = "file too large";
        return false;
    }
    if (tjDecompressHeader3(handle, data, static_cast<unsigned long>(size), width, height,
                            &subsampling, &colourspace) != 0) {
        *error = std::string("JPEG: ") + tjGetErrorStr2(handle);
        return false;
    }
    if (!SizeOk(*width, *height, error)) return false;
    // Every block of 8 x 8 pixels takes some bits: a file far too small for its picture is
    // refused before its pixels are allocated.
    if (uint64_t(*width) * uint64_t(*height) > uint64_t(size) * 1024) {
        *error = "JPEG: data too short for the picture";
        return false;
    }
    return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, KivImage* image, std::string* error) {
    TjHandle handle(tjInitDecompress());
    if (!handle) {
        *error = "out of memory";
        return false;
    }
    int w = 0, h = 0;
    if (!JpegHeader(handle.get(), data, size, &w, &h, error)) return false;
    image->pixels.resize(size_t(w) * size_t(h));
    // BGRA bytes are the words we keep; the decoder sets the alpha byte to 0xFF.
    if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size),
                      reinterpret_cast<unsigned char*>(image->pixels.data()), w, w * 4, h,
                      TJPF_BGRA, kJpegFlags) != 0 &&
        tjGetErrorCode(handle.get()) == TJERR_FATAL) {
        *error = std::string("JPEG: ") + tjGetErrorStr2(handle.get());
        return false;
    }
    image->nWidth = w;
    image->nHeight = h;
    return true;
}

}  // namespace

bool KivImageReadSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                      std::string* error) {
    if (!data || size == 0) {
        *error = "empty file";
        return false;
    }
    switch (FormatOf(data, size)) {
        case Format::kPng: {
            spng_ihdr ihdr;
            if (!OpenPng(data, size, &ihdr, error)) return false;
            *width = int32_t(ihdr.width);
            *height = int32_t(ihdr.height);
            return true;
        }
        case Format::kJpeg: {
            TjHandle handle(tjInitDecompress());
            int w = 0, h = 0;
            if (!handle || !JpegHeader(handle.get(), data, size, &w, &h, error)) {
                if (!handle) *error = "out of memory";
                return false;
            }
            *width = w;
            *height = h;
            return true;
        }
        case Format::kBitmap:
            return kiv::BitmapSize(data, size, width, height, error);
        case Format::kUnknown:
            break;
    }
    *error = "unknown picture format";
    return false;
}

bool KivImageDecode(const uint8_t* data, size_t size, KivImage* image, std::string* error) {
    *image = KivImage{};
    if (!data || size == 0) {
        *error = "empty file";
        return false;
    }
    bool ok = false;
    switch (FormatOf(data, size)) {
        case Format::kPng: ok = DecodePng(data, size, image, error); break;
        case Format::kJpeg: ok = DecodeJpeg(data, size, image, error); break;
        case Format::kBitmap: ok = kiv::BitmapDecode(data, size, image, error); break;
        case Format::kUnknown: *error = "unknown picture format"; break;
    }
    if (!ok) *image = KivImage{};
    return ok;
}

bool KivImageEncodePng(const uint32_t* pixels, int32_t width, int32_t height,
                       std::vector<uint8_t>* png) {
    png->clear();
    if (!pixels || width <= 0 || height <= 0 || !SizeOk(width, height, nullptr)) return false;
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint32_t> rgba(count);  // memory R G B A
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = pixels[i];
        rgba[i] = (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
    }
    SpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) return false;
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    // A screenshot is written while the game runs: zlib's fastest level and one filter for
    // every row (the "sub" filter: the fastest of those that compress well) keep one frame in
    // milliseconds, at some size; the pixels are the same.
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB);
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int r = spng_set_ihdr(ctx.get(), &ihdr);
    if (r == 0)
        r = spng_encode_image(ctx.get(), rgba.data(), count * 4, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (r != 0) return false;
    size_t length = 0;
    int error = 0;
    void* buffer = spng_get_png_buffer(ctx.get(), &length, &error);
    if (!buffer) return false;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    png->assign(p, p + length);
    std::free(buffer);
    return true;
}

bool KivImageWritePng(const std::string& posixPath, const uint32_t* pixels, int32_t width,
                      int32_t height, std::string* error) {
    std::vector<uint8_t> png;
    if (!KivImageEncodePng(pixels, width, height, &png)) {
        *error = "PNG encoding failed";
        return false;
    }
    // Through a temporary file, so that a failed write leaves what was there.
    if (!HostFileWriteAllPosix(posixPath, png.data(), png.size())) {
        *error = std::string("cannot write ") + posixPath + ": " + HostLastWriteError();
        return false;
    }
    return true;
}

bool KivImageWriteJpeg(const std::string& posixPath, const uint32_t* pixels, int32_t width,
                       int32_t height, std::string* error) {
    // BGRA words are the bytes B, G, R, A: TurboJPEG takes them as they are, quality 90.
    TjHandle handle(tjInitCompress());
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const bool encoded =
        handle && pixels && width > 0 && height > 0 &&
        tjCompress2(handle.get(), reinterpret_cast<const unsigned char*>(pixels), width,
                    width * 4, height, TJPF_BGRA, &jpeg, &size, TJSAMP_420, 90, 0) == 0;
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(jpeg,
                                                                   [](unsigned char* p) { tjFree(p); });
    if (!encoded) {
        *error = "JPEG encoding failed";
        return false;
    }
    if (!HostFileWriteAllPosix(posixPath, jpeg, size)) {
        *error = std::string("cannot write ") + posixPath + ": " + HostLastWriteError();
        return false;
    }
    return true;
}
