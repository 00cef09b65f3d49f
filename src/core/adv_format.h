// Formatting into a fixed field: the text is cut to the field on a Shift-JIS character boundary
// and always terminated, like every other copy into a fixed field.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

size_t AdvFormat(char* dst, size_t dstSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
std::string AdvFormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string AdvFormatStringV(const char* format, va_list args);
