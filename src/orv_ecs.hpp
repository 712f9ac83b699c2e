#pragma once

// orv entities: ids, entities, components, world, event buses, archetypes. (Being written.)

#include "orv_kernel.hpp"

#include <cstdint>

namespace orv {

// An entity's identity: 0 is the invalid id, every other value is valid. Equal when `id` is.
struct EntityId {
    std::uint64_t id;

    [[nodiscard]] static constexpr EntityId init(std::uint64_t value) noexcept { return {value}; }
    [[nodiscard]] static constexpr EntityId invalid() noexcept { return {0}; }
    [[nodiscard]] constexpr bool isValid() const noexcept { return id != 0; }
};

}  // namespace orv
