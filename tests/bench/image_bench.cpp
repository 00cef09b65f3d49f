// Picture decoding through KIV against the plain library call on the same file, measured in
// the same run: a 2560 x 1440 PNG (libspng) and JPEG (TurboJPEG). The counter "ratio" is KIV's
// time over the library's; the engine's path should stay within 1.2.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <time.h>

#include <cstdlib>
#include <vector>

#include "platform/kiv/compositor.h"

namespace {

constexpr int kWidth = 2560;
constexpr int kHeight = 1440;

// A picture with smooth areas and detail, as game pictures have.
std::vector<uint32_t> Picture() {
    std::vector<uint32_t> px(size_t(kWidth) * kHeight);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint32_t r = uint32_t(x * 255 / kWidth), g = uint32_t(y * 255 / kHeight);
            uint32_t b = ((x / 64 + y / 64) & 1) ? 200 : (noise >> 24);
            px[size_t(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return px;
}

const std::vector<uint8_t>& Png() {
    static const std::vector<uint8_t> png = [] {
        std::vector<uint8_t> out;
        KivImageEncodePng(Picture().data(), kWidth, kHeight, &out);
        return out;
    }();
    return png;
}

const std::vector<uint8_t>& Jpeg() {
    static const std::vector<uint8_t> jpeg = [] {
        std::vector<uint32_t> px = Picture();
        tjhandle handle = tjInitCompress();
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, reinterpret_cast<const unsigned char*>(px.data()), kWidth, kWidth * 4,
                    kHeight, TJPF_BGRA, &buffer, &size, TJSAMP_420, 90, 0);
        std::vector<uint8_t> out(buffer, buffer + size);
        tjFree(buffer);
        tjDestroy(handle);
        return out;
    }();
    return jpeg;
}

bool LibraryPng(const std::vector<uint8_t>& png) {
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    void* out = std::malloc(size);
    bool ok = spng_decode_image(ctx, out, size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    benchmark::DoNotOptimize(out);
    std::free(out);
    spng_ctx_free(ctx);
    return ok;
}

bool LibraryJpeg(const std::vector<uint8_t>& jpeg) {
    tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &w, &h, &sub, &space);
    void* out = std::malloc(size_t(w) * h * 4);
    bool ok = tjDecompress2(handle, jpeg.data(), jpeg.size(), static_cast<unsigned char*>(out), w,
                            w * 4, h, TJPF_BGRA, 0) == 0;
    benchmark::DoNotOptimize(out);
    std::free(out);
    tjDestroy(handle);
    return ok;
}

// Each iteration decodes the file both ways; the reported time is KIV's.
template <bool (*Library)(const std::vector<uint8_t>&)>
void Compare(benchmark::State& state, const std::vector<uint8_t>& file) {
    // <chrono> does not build with the Shift-JIS execution character set; the POSIX clock does.
    auto now = [] {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double engine = 0, library = 0;
    for (auto _ : state) {
        double t0 = now();
        if (!Library(file)) state.SkipWithError("library decode failed");
        double t1 = now();
        KivImage image;
        std::string error;
        if (!KivImageDecode(file.data(), file.size(), &image, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
        double t2 = now();
        library += t1 - t0;
        engine += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    state.counters["library_ms"] = library * 1000 / double(state.iterations());
    state.counters["ratio"] = library > 0 ? engine / library : 0;
}

void BM_DecodePng2560x1440(benchmark::State& state) { Compare<LibraryPng>(state, Png()); }
BENCHMARK(BM_DecodePng2560x1440)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg2560x1440(benchmark::State& state) { Compare<LibraryJpeg>(state, Jpeg()); }
BENCHMARK(BM_DecodeJpeg2560x1440)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
