// Allocator for vectors whose elements are read a whole cache line's worth at
// a time: a 32-byte load from a 16-byte aligned block straddles two lines
// every other time, and then costs two loads.
#pragma once

#include <cstddef>
#include <new>

namespace dk {

template <class T, std::size_t Align = 64>
struct Aligned {
    using value_type = T;
    Aligned() = default;
    template <class U>
    Aligned(const Aligned<U, Align>&) {}
    template <class U>
    struct rebind {
        using other = Aligned<U, Align>;
    };
    T* allocate(std::size_t n) { return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{Align})); }
    void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{Align}); }
    bool operator==(const Aligned&) const { return true; }
};

}  // namespace dk
