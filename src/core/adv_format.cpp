/*
 * Expands printf-style text into a std::string through one va_list routine; the variadic forms
 * wrap it, and AdvFormat passes the result to AdvStrCopy for a fixed field.
 */
#include "core/adv_format.h"

#include <cstdio>

#include "core/adv_string.h"

std::string AdvFormatStringV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // A text of 511 bytes still fits beside its terminator; from 512 it is formatted again from
    // args, which the first pass spared by using copy.
    if (size_t(n) < sizeof small) return std::string(small, size_t(n));
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(n));
    return text;
}

std::string AdvFormatString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = AdvFormatStringV(format, args);
    va_end(args);
    return text;
}

size_t AdvFormat(char* dst, size_t dstSize, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = AdvFormatStringV(format, args);
    va_end(args);
    return AdvStrCopy(dst, dstSize, text.c_str());
}
