// Intervals of a solid along a ray, and the small-buffer list that holds them during a shot.
#pragma once

#include "vec3.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace OSTREL::detail {

// One stretch [tIn, tOut] of a solid along the line origin + t * direction, with the surfaces
// where it starts and ends. Normals point out of the solid; they need not be of unit length.
// `leafIn`/`leafOut` name the leaf instance whose surface it is, `owner` the leaf instance whose
// volume the interval is (set by the CSG step; a mesh or primitive sets all three to its leaf).
struct Interval {
    double tIn = 0.0;
    double tOut = 0.0;
    Vec3 nIn;
    Vec3 nOut;
    std::uint32_t leafIn = 0;
    std::uint32_t leafOut = 0;
    std::uint32_t owner = 0;
};

// A vector of trivially copyable values that keeps its first N elements on the stack and moves
// to the heap only when it grows beyond them, so a shot allocates nothing in the common case.
template <typename T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds plain values only");

public:
    SmallVector() = default;
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;
    ~SmallVector() {
        if (data_ != inline_)
            std::free(data_);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void clear() { size_ = 0; }
    void resize(std::size_t n) {
        reserve(n);
        for (std::size_t i = size_; i < n; ++i)
            new (data_ + i) T();
        size_ = n;
    }
    void pop_back() { --size_; }
    void push_back(const T& value) {
        if (size_ == capacity_)
            reserve(capacity_ * 2);
        new (data_ + size_) T(value);
        ++size_;
    }
    // Grows at least twofold, so that a list reserved a little at a time (as a fold of many
    // members reserves room for each result) is copied a logarithmic number of times, not once
    // per step. Throws std::bad_alloc when the heap cannot grow.
    void reserve(std::size_t n) {
        if (n <= capacity_)
            return;
        if (n < 2 * capacity_)
            n = 2 * capacity_;
        T* grown = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (grown == nullptr)
            throw std::bad_alloc();
        std::memcpy(static_cast<void*>(grown), data_, size_ * sizeof(T));
        if (data_ != inline_)
            std::free(data_);
        data_ = grown;
        capacity_ = n;
    }
    void swap(SmallVector& other) = delete;

private:
    // Raw storage: the inline elements are not constructed, so making a list costs nothing.
    alignas(T) unsigned char storage_[N * sizeof(T)];
    T* inline_ = reinterpret_cast<T*>(storage_);
    T* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = N;
};

using IntervalList = SmallVector<Interval, 16>;

} // namespace OSTREL::detail
