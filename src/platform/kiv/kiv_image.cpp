// Picture codecs: stb_image decodes PNG, JPEG, BMP and TGA (with alpha), stb_image_write
// encodes PNG and JPEG. Both are header-only; their implementations are compiled here and
// nowhere else.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kiv/compositor.h"
#include "platform/kiv/kiv_internal.h"

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// A picture may not exceed this many pixels (a 16384 x 4096 sheet, 256 MiB of pixels).
constexpr int64_t kMaxPixels = int64_t(16384) * 4096;

bool SizeAccepted(const uint8_t* data, size_t size, int* w, int* h, std::string* error) {
    if (size == 0 || size > 0x7FFFFFFF) {
        *error = size ? "file too large" : "empty file";
        return false;
    }
    int comp = 0;
    if (!stbi_info_from_memory(data, int(size), w, h, &comp)) {
        const char* reason = stbi_failure_reason();
        *error = reason ? reason : "unknown picture format";
        return false;
    }
    if (*w <= 0 || *h <= 0 || int64_t(*w) * *h > kMaxPixels) {
        *error = "picture too large";
        return false;
    }
    return true;
}

void AppendToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    out->insert(out->end(), p, p + size);
}

}  // namespace

bool KivImageReadSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height,
                      std::string* error) {
    int w = 0, h = 0;
    if (!SizeAccepted(data, size, &w, &h, error)) return false;
    *width = w;
    *height = h;
    return true;
}

bool KivImageDecode(const uint8_t* data, size_t size, KivImage* image, std::string* error) {
    int w = 0, h = 0, comp = 0;
    if (!SizeAccepted(data, size, &w, &h, error)) return false;
    stbi_uc* rgba = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!rgba) {
        const char* reason = stbi_failure_reason();
        *error = reason ? reason : "decode error";
        return false;
    }
    size_t count = size_t(w) * size_t(h);
    image->nWidth = w;
    image->nHeight = h;
    image->pixels.resize(count);
    const stbi_uc* p = rgba;
    for (size_t i = 0; i < count; ++i, p += 4)
        image->pixels[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    stbi_image_free(rgba);
    return true;
}

bool KivImageEncodePng(const uint32_t* pixels, int32_t width, int32_t height,
                       std::vector<uint8_t>* png) {
    png->clear();
    if (width <= 0 || height <= 0) return false;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
        uint32_t c = pixels[i];
        rgba[i * 4 + 0] = uint8_t(c >> 16);
        rgba[i * 4 + 1] = uint8_t(c >> 8);
        rgba[i * 4 + 2] = uint8_t(c);
        rgba[i * 4 + 3] = uint8_t(c >> 24);
    }
    return stbi_write_png_to_func(AppendToVector, png, width, height, 4, rgba.data(), width * 4) !=
           0;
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
        *error = std::string("cannot write ") + posixPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool KivImageWriteJpeg(const std::string& posixPath, const uint32_t* pixels, int32_t width,
                       int32_t height, std::string* error) {
    std::vector<uint8_t> jpeg;
    bool encoded = false;
    if (width > 0 && height > 0) {
        std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
        for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {
            rgb[i * 3 + 0] = uint8_t(pixels[i] >> 16);
            rgb[i * 3 + 1] = uint8_t(pixels[i] >> 8);
            rgb[i * 3 + 2] = uint8_t(pixels[i]);
        }
        encoded =
            stbi_write_jpg_to_func(AppendToVector, &jpeg, width, height, 3, rgb.data(), 90) != 0;
    }
    if (!encoded) {
        *error = "JPEG encoding failed";
        return false;
    }
    if (!HostFileWriteAllPosix(posixPath, jpeg.data(), jpeg.size())) {
        *error = std::string("cannot write ") + posixPath + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
