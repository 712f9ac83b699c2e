#pragma once

// The containers' growable lists are std::pmr::vectors on the resource given to init. These are
// the operations on such a list that the containers share: binding to a resource, taking over
// another list whole, and giving the storage back. Private to the library.

#include <memory>
#include <memory_resource>
#include <utility>
#include <vector>

namespace orv::detail {

// The resource a container is bound to: the caller's, or for none the resource that supplies
// nothing, so that every insertion then reports out of memory.
[[nodiscard]] inline std::pmr::memory_resource*
orNullResource(std::pmr::memory_resource* resource) noexcept {
    return resource != nullptr ? resource : std::pmr::null_memory_resource();
}

// Makes `dst` take over `src`'s storage and resource; `src` is left empty. std::pmr::vector's
// own move assignment would copy element by element, and could allocate, when the two
// resources differ. Whatever `dst` held goes back to its own resource.
template <class T> void takeList(std::pmr::vector<T>& dst, std::pmr::vector<T>&& src) noexcept {
    std::destroy_at(&dst);
    std::construct_at(&dst, std::move(src));
}

// Gives back a list's storage; the list stays usable, empty, on the same resource. Swapping
// with an empty list on the same resource is a plain exchange of pointers.
template <class T> void releaseList(std::pmr::vector<T>& list) noexcept {
    std::pmr::vector<T>(list.get_allocator()).swap(list);
}

}  // namespace orv::detail
