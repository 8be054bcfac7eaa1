#pragma once

#include <memory>
#include <utility>

// Leaves new elements of trivial types uninitialised on resize. A file read straight into the
// storage then writes each byte once instead of twice (67 MB for the height map).
template <typename T> class DefaultInitAllocator : public std::allocator<T> {
public:
    // The standard library's names for an allocator's rebinding.
    // NOLINTNEXTLINE(readability-identifier-naming)
    template <typename U> struct rebind {
        using other = DefaultInitAllocator<U>; // NOLINT(readability-identifier-naming)
    };

    using std::allocator<T>::allocator;

    template <typename U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
