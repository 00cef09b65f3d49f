// Picture decoding through KIV against the plain library call on the same file, measured in
// the same run: a 2560 x 1440 PNG (libspng) and JPEG (TurboJPEG). The counter "ratio" is KIV's
// time over the library's; the engine's path should stay within 1.2. The screenshot case
// encodes one 1280 x 720 frame as `--screenshot` writes it, against libspng's encode of the same
// pixels with its own settings.
#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <vector>

#include "bench/bench_clock.h"
#include "platform/kiv/compositor.h"

namespace {

// Builds its test files in memory and times two routes over the same input, back to back in each
// pass, so both meet the same machine conditions. Picture makes the pixels, and Png and Jpeg
// encode them once and keep the bytes. Compare runs a library decoder and then KIV's on those
// bytes, and the screenshot case follows the same pattern for encoding. Both take three clock
// readings per pass and sum the two spans apart.
constexpr int kWidth = 2560;
constexpr int kHeight = 1440;

// A picture with smooth areas and detail, as game pictures have.
std::vector<uint32_t> Picture(int width = kWidth, int height = kHeight) {
    // Pixels are 0xAARRGGBB words; the fixed seed gives the same picture on every run.
    std::vector<uint32_t> px(size_t(width) * height);
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            uint32_t r = uint32_t(x * 255 / width), g = uint32_t(y * 255 / height);
            // Blue alternates in 64-pixel tiles: a flat 200 where the tile indices add up to an
            // odd number, as at (64, 0), and the top byte of the noise elsewhere, as at (0, 0).
            uint32_t b = ((x / 64 + y / 64) & 1) ? 200 : (noise >> 24);
            px[size_t(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return px;
}

const std::vector<uint8_t>& Png() {
    // Built on the first call, which happens while Compare's argument is evaluated, so encoding
    // stays outside the timed loop.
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
        // A null buffer with flags 0 lets TurboJPEG allocate the output itself, so it has to be
        // copied out before tjFree releases it.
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
    // Context setup, the output allocation and their release all count towards the library's time,
    // since the caller's clock surrounds the whole call.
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
    // The header has to be read first, because its width and height size the output block and set
    // the row pitch.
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
    double engine = 0, library = 0;
    for (auto _ : state) {
        // The middle reading t1 both ends the library's span and starts KIV's.
        double t0 = BenchNow();
        if (!Library(file)) state.SkipWithError("library decode failed");
        double t1 = BenchNow();
        KivImage image;
        std::string error;
        if (!KivImageDecode(file.data(), file.size(), &image, &error))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(image.pixels.data());
        double t2 = BenchNow();
        library += t1 - t0;
        engine += t2 - t1;
        // Only KIV's span is handed over; with UseManualTime the library's share stays out of the
        // reported time.
        state.SetIterationTime(t2 - t1);
    }
    state.counters["library_ms"] = library * 1000 / double(state.iterations());
    // A ratio of totals, not a mean of ratios: 0.6 s against 0.5 s gives 1.2.
    state.counters["ratio"] = library > 0 ? engine / library : 0;
}

void BM_DecodePng2560x1440(benchmark::State& state) { Compare<LibraryPng>(state, Png()); }
BENCHMARK(BM_DecodePng2560x1440)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg2560x1440(benchmark::State& state) { Compare<LibraryJpeg>(state, Jpeg()); }
BENCHMARK(BM_DecodeJpeg2560x1440)->UseManualTime()->Unit(benchmark::kMillisecond);

// libspng's encode with its defaults, of pixels already in its byte order.
bool LibraryEncodePng(const std::vector<uint32_t>& rgba, int width, int height) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    // Makes libspng write to a buffer of its own, which spng_get_png_buffer later hands to the
    // caller, who must free it.
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {};
    ihdr.width = uint32_t(width);
    ihdr.height = uint32_t(height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(ctx, &ihdr);
    // SPNG_FMT_PNG takes the pixels in the layout the header declares, here R, G, B, A bytes.
    bool ok = spng_encode_image(ctx, rgba.data(), rgba.size() * 4, SPNG_FMT_PNG,
                                SPNG_ENCODE_FINALIZE) == 0;
    size_t length = 0;
    int error = 0;
    void* out = spng_get_png_buffer(ctx, &length, &error);
    benchmark::DoNotOptimize(out);
    std::free(out);
    spng_ctx_free(ctx);
    return ok && out;
}

void BM_ScreenshotPng1280x720(benchmark::State& state) {
    constexpr int w = 1280, h = 720;
    const std::vector<uint32_t> frame = Picture(w, h);
    std::vector<uint32_t> rgba(frame.size());
    for (size_t i = 0; i < frame.size(); ++i) {
        uint32_t c = frame[i];
        // Swaps red and blue, leaving alpha and green: 0xFF102030 becomes 0xFF302010, stored on a
        // little-endian machine as 10 20 30 FF. This happens before timing starts.
        rgba[i] = (c & 0xFF00FF00u) | (c & 0xFFu) << 16 | (c >> 16 & 0xFFu);
    }
    double engine = 0, library = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        double t0 = BenchNow();
        if (!LibraryEncodePng(rgba, w, h)) state.SkipWithError("library encode failed");
        double t1 = BenchNow();
        std::vector<uint8_t> png;
        if (!KivImageEncodePng(frame.data(), w, h, &png)) state.SkipWithError("encode failed");
        double t2 = BenchNow();
        // Kept outside the loop because png ends with each pass.
        bytes = png.size();
        library += t1 - t0;
        engine += t2 - t1;
        state.SetIterationTime(t2 - t1);
    }
    state.counters["library_ms"] = library * 1000 / double(state.iterations());
    state.counters["ratio"] = library > 0 ? engine / library : 0;
    state.counters["png_bytes"] = double(bytes);
}
BENCHMARK(BM_ScreenshotPng1280x720)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
