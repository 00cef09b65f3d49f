// Picture codecs. Game pictures are outside data, so each format goes to a decoder made for
// untrusted input: PNG to libspng, JPEG to libjpeg-turbo through TurboJPEG, BMP and TGA to our
// own (kiv_bitmap.cpp). Each checks the size before it allocates the pixels. Screenshots and
// thumbnails are written as PNG by our own banded encoder over zlib, below.
#include <spng.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/kiv/compositor.h"
#include "platform/kiv/compositor_pool.h"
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

namespace {

// PNG encoding. A screenshot is written while the game runs, so one frame must take
// milliseconds: every row gets the "sub" filter (the fastest of those that compress well) and
// zlib's fastest level, and the frame is deflated in bands of rows on the compositor's workers.
// Each band is its own raw deflate stream, flushed to a byte boundary (the last one finished), so
// the bands laid end to end are one valid zlib stream; their Adler-32 and CRC-32 sums are combined.

void PutBigEndian(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 24), out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8), out[3] = uint8_t(value);
}

// Rows [first, end) of BGRA words as PNG's filtered rows: the filter byte, then each RGBA byte
// less the same byte of the pixel to its left.
void FilterRows(const uint32_t* pixels, size_t width, size_t first, size_t end, uint8_t* out) {
    for (size_t y = first; y < end; ++y) {
        const uint32_t* row = pixels + y * width;
        *out++ = 1;  // sub
        uint32_t left = 0;
        for (size_t x = 0; x < width; ++x) {
            const uint32_t c = row[x];
            const uint8_t r = uint8_t(c >> 16), g = uint8_t(c >> 8), b = uint8_t(c),
                          a = uint8_t(c >> 24);
            out[0] = uint8_t(r - uint8_t(left >> 16));
            out[1] = uint8_t(g - uint8_t(left >> 8));
            out[2] = uint8_t(b - uint8_t(left));
            out[3] = uint8_t(a - uint8_t(left >> 24));
            out += 4;
            left = c;
        }
    }
}

struct PngBand {
    size_t first = 0, end = 0;  // rows
    bool last = false;
    std::vector<uint8_t> deflated;
    uLong adler = 1, crc = 0;  // of the filtered rows, of the deflated bytes
    bool ok = false;
};

// Filters and deflates one band a few rows at a time, so the filtered rows stay in the cache.
void DeflateBand(const uint32_t* pixels, size_t width, PngBand* band) {
    const size_t rowBytes = 1 + width * 4;
    const size_t step = std::max<size_t>(1, (size_t(64) << 10) / rowBytes);
    z_stream z = {};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return;
    const uLong input = uLong((band->end - band->first) * rowBytes);
    band->deflated.resize(deflateBound(&z, input) + 64);
    std::vector<uint8_t> filtered(std::min(band->end - band->first, step) * rowBytes);
    z.next_out = band->deflated.data();
    z.avail_out = uInt(band->deflated.size());
    bool ok = true;
    for (size_t y = band->first; ok && y < band->end; y += step) {
        const size_t rows = std::min(step, band->end - y);
        FilterRows(pixels, width, y, y + rows, filtered.data());
        band->adler = adler32(band->adler, filtered.data(), uInt(rows * rowBytes));
        z.next_in = filtered.data();
        z.avail_in = uInt(rows * rowBytes);
        const bool end = y + rows == band->end;
        const int flush = !end ? Z_NO_FLUSH : band->last ? Z_FINISH : Z_SYNC_FLUSH;
        int r = Z_OK;
        do {
            if (z.avail_out == 0) {  // the bound is an upper bound: this is a safety net
                band->deflated.resize(band->deflated.size() * 2);
                z.next_out = band->deflated.data() + z.total_out;
                z.avail_out = uInt(band->deflated.size() - z.total_out);
            }
            r = deflate(&z, flush);
            ok = r == Z_OK || r == Z_BUF_ERROR || r == Z_STREAM_END;
        } while (ok &&
                 (flush == Z_FINISH ? r != Z_STREAM_END : z.avail_in > 0 || z.avail_out == 0));
    }
    band->deflated.resize(z.total_out);
    deflateEnd(&z);
    band->crc = crc32(0, band->deflated.data(), uInt(band->deflated.size()));
    band->ok = ok;
}

void AppendChunk(std::vector<uint8_t>* png, const char* type, const uint8_t* data, size_t size) {
    uint8_t head[8];
    PutBigEndian(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    png->insert(png->end(), head, head + 8);
    png->insert(png->end(), data, data + size);
    uint8_t crc[4];
    PutBigEndian(crc, uint32_t(crc32(crc32(0, head + 4, 4), data, uInt(size))));
    png->insert(png->end(), crc, crc + 4);
}

}  // namespace

bool KivImageEncodePng(const uint32_t* pixels, int32_t width, int32_t height,
                       std::vector<uint8_t>* png) {
    png->clear();
    if (!pixels || width <= 0 || height <= 0 || !SizeOk(width, height, nullptr)) return false;
    const size_t w = size_t(width), h = size_t(height), rowBytes = 1 + w * 4;
    // A band is worth a worker from about 256 KB of filtered rows; the compositor's workers
    // take the bands, a few more bands than workers evening out their speeds.
    constexpr size_t kBandBytes = size_t(256) << 10;
    const size_t most = std::min<size_t>(size_t(kiv::BandWorkers()) * 2, h);
    const size_t count = std::clamp<size_t>(h * rowBytes / kBandBytes, 1, most);
    std::vector<PngBand> bands(count);
    for (size_t b = 0; b < count; ++b) {
        bands[b].first = h * b / count;
        bands[b].end = h * (b + 1) / count;
        bands[b].last = b + 1 == count;
    }
    struct Job {
        const uint32_t* pixels;
        size_t width;
        PngBand* bands;
    } job{pixels, w, bands.data()};
    kiv::BandsRun(
        uint32_t(count),
        [](void* context, uint32_t index) {
            const Job* j = static_cast<const Job*>(context);
            DeflateBand(j->pixels, j->width, &j->bands[index]);
        },
        &job);
    for (const PngBand& band : bands)
        if (!band.ok) return false;

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    PutBigEndian(ihdr, uint32_t(width));
    PutBigEndian(ihdr + 4, uint32_t(height));
    ihdr[8] = 8, ihdr[9] = 6, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;  // RGBA, 8 bits a sample
    // The zlib header of the fastest level (window 32 KB), the bands, the Adler-32 of all rows.
    const uint8_t zlibHeader[2] = {0x78, 0x01};
    uLong adler = bands[0].adler;
    uLong crc = crc32(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4), zlibHeader, 2);
    size_t idat = 2 + 4;
    for (size_t b = 0; b < count; ++b) {
        idat += bands[b].deflated.size();
        crc = crc32_combine(crc, bands[b].crc, z_off_t(bands[b].deflated.size()));
        if (b > 0)
            adler = adler32_combine(adler, bands[b].adler,
                                    z_off_t((bands[b].end - bands[b].first) * rowBytes));
    }
    if (idat > 0x7FFFFFFFu) return false;  // a chunk's length limit; no picture we allow reaches it
    uint8_t adlerBytes[4];
    PutBigEndian(adlerBytes, uint32_t(adler));
    crc = crc32(crc, adlerBytes, 4);

    png->reserve(8 + 25 + 12 + idat + 12);
    png->insert(png->end(), kSignature, kSignature + 8);
    AppendChunk(png, "IHDR", ihdr, sizeof ihdr);
    uint8_t head[8];
    PutBigEndian(head, uint32_t(idat));
    std::memcpy(head + 4, "IDAT", 4);
    png->insert(png->end(), head, head + 8);
    png->insert(png->end(), zlibHeader, zlibHeader + 2);
    for (const PngBand& band : bands)
        png->insert(png->end(), band.deflated.begin(), band.deflated.end());
    png->insert(png->end(), adlerBytes, adlerBytes + 4);
    uint8_t crcBytes[4];
    PutBigEndian(crcBytes, uint32_t(crc));
    png->insert(png->end(), crcBytes, crcBytes + 4);
    AppendChunk(png, "IEND", nullptr, 0);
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
