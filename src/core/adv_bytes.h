// Bounded little-endian writer and reader over a byte buffer. Every file and snapshot record is
// written and read field by field through these; a record's memory is never copied as a whole.
//
// Both remember the first failure: once a write would pass the end, or a read would pass the
// data, nothing more is written or read, and ok() stays false. Reads past the end yield zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ByteWriter {
public:
    // Writes into buffer[position .. limit). The position after the last write is position().
    ByteWriter(uint8_t* buffer, size_t limit, size_t position = 0)
        : buffer_(buffer), limit_(limit), position_(position) {}
    // Appends to a growing vector (no limit).
    explicit ByteWriter(std::vector<uint8_t>* out) : out_(out) {}

    void U8(uint8_t v) { Bytes(&v, 1); }
    void U16(uint16_t v) {
        uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Bytes(b, 4);
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void Bytes(const void* data, size_t size) {
        if (!ok_) return;
        if (out_) {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            out_->insert(out_->end(), p, p + size);
            return;
        }
        if (size > limit_ - position_) {
            ok_ = false;
            return;
        }
        if (size) std::memcpy(buffer_ + position_, data, size);
        position_ += size;
    }
    void Zeros(size_t size) {
        static const uint8_t zero[64] = {};
        while (size && ok_) {
            size_t n = size < sizeof zero ? size : sizeof zero;
            Bytes(zero, n);
            size -= n;
        }
    }
    template <typename T, size_t N>
    void U32Array(const T (&a)[N]) {
        for (size_t i = 0; i < N; ++i) U32(uint32_t(a[i]));
    }

    bool ok() const { return ok_; }
    size_t position() const { return out_ ? out_->size() : position_; }

private:
    uint8_t* buffer_ = nullptr;
    size_t limit_ = 0;
    size_t position_ = 0;
    std::vector<uint8_t>* out_ = nullptr;
    bool ok_ = true;
};

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size, size_t position = 0)
        : data_(data), size_(size), position_(position <= size ? position : size),
          ok_(position <= size) {}
    explicit ByteReader(const std::vector<uint8_t>& data) : ByteReader(data.data(), data.size()) {}

    uint8_t U8() {
        uint8_t b = 0;
        Bytes(&b, 1);
        return b;
    }
    uint16_t U16() {
        uint8_t b[2] = {};
        Bytes(b, 2);
        return uint16_t(b[0] | b[1] << 8);
    }
    uint32_t U32() {
        uint8_t b[4] = {};
        Bytes(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32() {
        uint32_t u = U32();
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    // Copies `size` bytes; on a short read the destination is zero-filled and ok() turns false.
    void Bytes(void* out, size_t size) {
        if (!ok_ || size > size_ - position_) {
            ok_ = false;
            if (size) std::memset(out, 0, size);
            return;
        }
        if (size) std::memcpy(out, data_ + position_, size);
        position_ += size;
    }
    void Skip(size_t size) {
        if (!ok_ || size > size_ - position_) {
            ok_ = false;
            return;
        }
        position_ += size;
    }
    template <typename T, size_t N>
    void U32Array(T (&a)[N]) {
        for (size_t i = 0; i < N; ++i) a[i] = T(U32());
    }

    bool ok() const { return ok_; }
    size_t position() const { return position_; }
    size_t remaining() const { return size_ - position_; }
    bool AtEnd() const { return ok_ && position_ == size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_;
    bool ok_;
};
