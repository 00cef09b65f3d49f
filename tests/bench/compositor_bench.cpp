// The compositor against the frame budget: a 1280 x 720 screen of ten full-screen layers, opaque
// and alpha-blended, must take well under one frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/kiv/compositor.h"

namespace {

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// A picture whose alpha runs 0..255 across each row, so blending takes every branch.
std::vector<uint32_t> Picture(uint32_t rgb, bool opaque) {
    std::vector<uint32_t> px(size_t(kWidth) * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            px[size_t(y) * kWidth + x] = (opaque ? 0xFFu : uint32_t(x * 255 / (kWidth - 1))) << 24 |
                                         ((rgb + uint32_t(x ^ y)) & 0xFFFFFF);
    return px;
}

KivDrawItem Item(const std::vector<uint32_t>& px) {
    KivDrawItem item = {};
    item.lpPixels = px.data();
    item.nWidth = kWidth;
    item.nHeight = kHeight;
    item.rcSource = {0, 0, kWidth, kHeight};
    item.fScale = 1.0f;
    item.dwColor = 0xFFFFFFFF;
    return item;
}

void BM_TenLayers(benchmark::State& state) {
    std::vector<std::vector<uint32_t>> pictures;
    for (int i = 0; i < 10; ++i)
        pictures.push_back(Picture(0x102030u * uint32_t(i + 1), i % 2 == 0));
    std::vector<KivDrawItem> items;
    for (int i = 0; i < 10; ++i) {
        items.push_back(Item(pictures[i]));
        if (i == 3) items.back().dwColor = 0xC0FFE0C0;  // one tinted, half-faded layer
        if (i == 7) items.back().nRenderMode = KIV_RENDER_ADD;
    }
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        std::fill(frame.begin(), frame.end(), 0xFF000000u);
        KivComposeItems(items.data(), items.size(), frame.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(items.size()) * kWidth * kHeight);
}
BENCHMARK(BM_TenLayers)->Unit(benchmark::kMillisecond);

void BM_ScaledRotatedLayer(benchmark::State& state) {
    std::vector<uint32_t> picture = Picture(0x406080, false);
    KivDrawItem item = Item(picture);
    item.fScale = 1.25f;
    item.fRotateZ = 10.0f;
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    for (auto _ : state) {
        std::fill(frame.begin(), frame.end(), 0xFF000000u);
        KivComposeItems(&item, 1, frame.data(), kWidth, kHeight);
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_ScaledRotatedLayer)->Unit(benchmark::kMillisecond);

}  // namespace
