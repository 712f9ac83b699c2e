#pragma once

// Memory resources for tests: one that counts what passes through it, one that fails on request,
// with std::bad_alloc or with an exception of another type.

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>

namespace orv::test {

// Forwards to new/delete and keeps counts: allocations, deallocations, bytes outstanding.
class CountingResource : public std::pmr::memory_resource {
public:
    std::size_t allocations = 0;
    std::size_t deallocations = 0;
    std::size_t bytes_outstanding = 0;
    std::size_t last_bytes = 0;

protected:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        void* p = std::pmr::new_delete_resource()->allocate(bytes, align);
        ++allocations;
        bytes_outstanding += bytes;
        last_bytes = bytes;
        return p;
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        ++deallocations;
        bytes_outstanding -= bytes;
        std::pmr::new_delete_resource()->deallocate(p, bytes, align);
    }
    bool do_is_equal(const memory_resource& o) const noexcept override { return this == &o; }
};

// What a FailingResource throws when it fails: std::bad_alloc, as the standard resources do, or
// ForeignFailure, which a resource may throw as well ("an appropriate exception").
enum class Failure { bad_alloc, foreign };

// Derives from nothing, so only a catch-all stops it.
struct ForeignFailure {};

// Both kinds, for sweeps that fail every allocation point with each.
inline constexpr Failure FAILURES[] = {Failure::bad_alloc, Failure::foreign};

// Like CountingResource, but fails once `failAfter(n)` successful allocations have been made
// (failAfter(0): the next allocation fails), throwing what `failWith` chose (std::bad_alloc
// unless told otherwise). SIZE_MAX: never fails.
class FailingResource : public CountingResource {
public:
    void failAfter(std::size_t n) { budget_ = n; }
    void neverFail() { budget_ = SIZE_MAX; }
    void failWith(Failure kind) { kind_ = kind; }
    std::size_t failures = 0;

private:
    void* do_allocate(std::size_t bytes, std::size_t align) override {
        if (budget_ == 0) {
            ++failures;
            if (kind_ == Failure::foreign) throw ForeignFailure{};
            throw std::bad_alloc();
        }
        if (budget_ != SIZE_MAX) --budget_;
        return CountingResource::do_allocate(bytes, align);
    }
    void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
        CountingResource::do_deallocate(p, bytes, align);
    }
    std::size_t budget_ = SIZE_MAX;
    Failure kind_ = Failure::bad_alloc;
};

}  // namespace orv::test
