#include <orv/ecs.hpp>

// Data structures and invariants.
//
// A World holds its entities by value in one growable list, in creation order. Ids come from
// next_id, which is taken and advanced before the append, so the ids in the list are distinct,
// nonzero and ascending (a failed append only leaves a gap). Nothing is ever removed or
// reordered. An ArchetypeRegistry holds its archetypes the same way, with 32-bit ids; every
// archetype's type list lives on the registry's resource and is owned by the registry once the
// record is in its list.
//
// Since the ids ascend, a lookup by id bisects the list; with distinct ids the record it finds is
// the first, and only, one with the id. Ids are public fields: a caller who rewrites one, or
// lowers next_id, breaks the order that the lookups rely on (the headers say so); a lookup then
// still returns a record of the list or nullptr, never anything else.
//
// A container given no resource is bound to std::pmr::null_memory_resource() instead, which
// refuses every request: the container then holds nothing and its insertions report
// Error::out_of_memory, as with any resource that is out of memory.
//
// Every append reports any exception from it as Error::out_of_memory: std::bad_alloc, the
// std::length_error of a request no resource could meet, and whatever else a resource throws
// when it cannot supply the memory (the standard lets it choose "an appropriate exception").
// The records copy and move without throwing, so only the resource can throw there.
// std::vector's push_back gives the strong guarantee for trivially copyable records and for
// records with a noexcept move, which all of them are, so a failed append leaves the list
// exactly as it was. Whatever an operation built before the failing step is released before it
// returns.
//
// Counters never wrap: at their largest value an operation with an error result returns
// Error::limit_reached, and one without changes nothing.

#include <algorithm>
#include <limits>
#include <utility>

#include "pmr_list.hpp"

namespace orv {

namespace {

constexpr std::uint64_t VERSION_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t ENTITY_ID_MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint32_t COUNT_MAX = std::numeric_limits<std::uint32_t>::max();

// The norm above which a position is stored (strict): below it a vector has no direction.
constexpr double POSITION_NORM_FLOOR = 1e-15;
// The norm below which it is stored: every finite norm.
constexpr double POSITION_NORM_CEILING = std::numeric_limits<double>::infinity();

// 64-bit FNV prime; each type id is folded in whole, multiply first, then exclusive-or.
constexpr std::uint64_t FNV_PRIME_64 = 0x100000001b3ULL;

}  // namespace

// ---- Entity ---------------------------------------------------------------------------------

double Entity::distanceTo(const Entity& other) const noexcept {
    return fsDistance(position, other.position);
}

void Entity::activate() noexcept {
    if (version == VERSION_MAX) return;  // the counter cannot advance: no transition
    if (state == EntityState::init || state == EntityState::inactive) {
        state = EntityState::active;
        version = version + 1;
    }
}

void Entity::deactivate() noexcept {
    if (version == VERSION_MAX) return;
    if (state == EntityState::active) {
        state = EntityState::deactivating;
        version = version + 1;
    }
}

void Entity::setPosition(HomVec4 pos) noexcept {
    if (version == VERSION_MAX) return;
    const double n = pos.norm();  // |pos|
    // Strict: a norm of exactly the floor, or a NaN norm, is not stored; the old position stays.
    // So is an infinite norm (an infinite coordinate, or one near 1e155 whose square overflows):
    // dividing by it would store NaN or a zero vector, not a unit representative.
    if (n > POSITION_NORM_FLOOR && n < POSITION_NORM_CEILING) position = pos.normalize();
    version = version + 1;  // a change of the entity even when the position stayed
}

void Entity::setWorldTransform(const PGL4& m) noexcept {
    if (version == VERSION_MAX) return;
    world_transform = m;
    version = version + 1;
}

// ---- World ----------------------------------------------------------------------------------

World::World(std::pmr::memory_resource* resource) noexcept
    : entities(detail::orNullResource(resource)), next_id(1),
      position_bus(EventBus<PositionChangedEvent>::init()),
      transform_bus(EventBus<TransformChangedEvent>::init()) {}

World World::init(std::pmr::memory_resource* resource) noexcept {
    return World(resource);
}

World& World::operator=(World&& other) noexcept {
    if (this != &other) {
        detail::takeList(entities, std::move(other.entities));
        next_id = other.next_id;
        position_bus = other.position_bus;
        transform_bus = other.transform_bus;
    }
    return *this;
}

void World::deinit() noexcept {
    detail::releaseList(entities);
}

std::expected<EntityId, Error> World::createEntity(std::string_view name) noexcept {
    // The largest id ever handed out is 2^64 − 2: next_id could not advance past this one.
    if (next_id == ENTITY_ID_MAX) return std::unexpected(Error::limit_reached);
    const std::uint64_t id = next_id;
    next_id = id + 1;  // spent from here on, also when the append fails
    Entity entity = Entity::init(id, name);
    entity.activate();  // state active, version 1
    try {
        entities.push_back(entity);
    } catch (...) {  // any failure of the resource
        return std::unexpected(Error::out_of_memory);
    }
    return EntityId::init(id);
}

Entity* World::getEntity(EntityId entity_id) noexcept {
    // The ids ascend in list order: bisect for the first record whose id is not below the one
    // sought. Distinct ids make it the only record that can match.
    const auto found =
        std::lower_bound(entities.begin(), entities.end(), entity_id.id,
                         [](const Entity& e, std::uint64_t sought) { return e.id.id < sought; });
    return found != entities.end() && found->id.id == entity_id.id ? std::to_address(found)
                                                                   : nullptr;
}

const Entity* World::getEntity(EntityId entity_id) const noexcept {
    return const_cast<World*>(this)->getEntity(entity_id);
}

std::optional<EntityId> World::findNearest(HomVec4 position) const noexcept {
    // fsDistance(position, e.position) for every active entity, with the query's norm, which
    // is the same in every call, taken once: the kernel's own steps, so the same bits.
    const detail::FpVec4 query = detail::hidden(position);
    const detail::Fp query_norm = detail::norm(query);
    std::optional<EntityId> best_id;
    // Above every Fubini–Study distance (at most π/2), so the first active entity is taken.
    double best_dist = 3.141592653589793;
    for (const Entity& e : entities) {
        if (!e.isActive()) continue;  // deactivating entities are passed over, unmeasured
        const detail::FpVec4 p = detail::hidden(e.position);
        const double d = detail::fsDistanceFromNorms(query, query_norm, p, detail::norm(p));
        if (d < best_dist) {  // strict: a tie keeps the entity created first
            best_dist = d;
            best_id = e.id;
            if (d == 0.0) break;  // no distance is below 0, so no later entity can replace it
        }
    }
    return best_id;
}

std::uint32_t World::activeCount() const noexcept {
    std::uint32_t count = 0;
    for (const Entity& e : entities) {
        if (e.isActive() && count != COUNT_MAX) count = count + 1;  // saturates, never wraps
    }
    return count;
}

// ---- Archetype ------------------------------------------------------------------------------

Archetype::Archetype(std::pmr::memory_resource* resource, ArchetypeId archetype_id) noexcept
    : component_hash(0), component_types(detail::orNullResource(resource)), id(archetype_id),
      entity_count(0), capacity(0) {}

Archetype Archetype::init(std::pmr::memory_resource* resource, ArchetypeId archetype_id) noexcept {
    return Archetype(resource, archetype_id);
}

Archetype& Archetype::operator=(Archetype&& other) noexcept {
    if (this != &other) {
        component_hash = other.component_hash;
        detail::takeList(component_types, std::move(other.component_types));
        id = other.id;
        entity_count = other.entity_count;
        capacity = other.capacity;
    }
    return *this;
}

void Archetype::deinit() noexcept {
    detail::releaseList(component_types);
}

std::expected<void, Error> Archetype::addComponentType(ComponentTypeId type_id) noexcept {
    try {
        component_types.push_back(type_id);
    } catch (...) {
        // Any failure of the resource: the list and the hash are as they were.
        return std::unexpected(Error::out_of_memory);
    }
    // Unsigned arithmetic: the product is taken modulo 2^64.
    const std::uint64_t multiplied = component_hash * FNV_PRIME_64;
    component_hash = multiplied ^ type_id.id;
    return {};
}

bool Archetype::hasComponent(ComponentTypeId type_id) const noexcept {
    for (const ComponentTypeId& t : component_types) {
        if (t.id == type_id.id) return true;
    }
    return false;
}

void Archetype::addEntity() noexcept {
    if (entity_count == COUNT_MAX) return;  // the count cannot advance
    entity_count = entity_count + 1;
}

void Archetype::removeEntity() noexcept {
    if (entity_count == 0) return;
    entity_count = entity_count - 1;
}

// ---- QueryFilter and QueryResult ------------------------------------------------------------

bool QueryFilter::matches(const Archetype& archetype) const noexcept {
    for (const ComponentTypeId& t : required) {
        if (!archetype.hasComponent(t)) return false;
    }
    for (const ComponentTypeId& t : excluded) {
        if (archetype.hasComponent(t)) return false;
    }
    return true;  // `optional` is not consulted
}

QueryResult::QueryResult(std::pmr::memory_resource* resource) noexcept
    : matching_archetypes(detail::orNullResource(resource)), total_entities(0) {}

QueryResult QueryResult::init(std::pmr::memory_resource* resource) noexcept {
    return QueryResult(resource);
}

QueryResult& QueryResult::operator=(QueryResult&& other) noexcept {
    if (this != &other) {
        detail::takeList(matching_archetypes, std::move(other.matching_archetypes));
        total_entities = other.total_entities;
    }
    return *this;
}

void QueryResult::deinit() noexcept {
    detail::releaseList(matching_archetypes);
}

// ---- ArchetypeRegistry ----------------------------------------------------------------------

ArchetypeRegistry::ArchetypeRegistry(std::pmr::memory_resource* resource) noexcept
    : archetypes(detail::orNullResource(resource)), next_id(1) {}

ArchetypeRegistry ArchetypeRegistry::init(std::pmr::memory_resource* resource) noexcept {
    return ArchetypeRegistry(resource);
}

ArchetypeRegistry& ArchetypeRegistry::operator=(ArchetypeRegistry&& other) noexcept {
    if (this != &other) {
        deinit();
        detail::takeList(archetypes, std::move(other.archetypes));
        next_id = other.next_id;
    }
    return *this;
}

void ArchetypeRegistry::deinit() noexcept {
    for (Archetype& a : archetypes)
        a.deinit();
    detail::releaseList(archetypes);
}

std::expected<ArchetypeId, Error>
ArchetypeRegistry::createArchetype(std::span<const ComponentTypeId> types) noexcept {
    // The largest id ever handed out is 2^32 − 2: next_id could not advance past this one.
    if (next_id == COUNT_MAX) return std::unexpected(Error::limit_reached);
    const ArchetypeId id = ArchetypeId::init(next_id);
    next_id = next_id + 1;  // spent from here on, also when a later step fails
    Archetype archetype = Archetype::init(archetypes.get_allocator().resource(), id);
    // One allocation of the final size for the type list, instead of one per doubling; the
    // appends below then cannot fail.
    try {
        archetype.component_types.reserve(types.size());
    } catch (...) {  // any failure of the resource
        return std::unexpected(Error::out_of_memory);
    }
    for (const ComponentTypeId& t : types) {
        const auto added = archetype.addComponentType(t);
        if (!added) {
            archetype.deinit();
            return std::unexpected(added.error());
        }
    }
    try {
        archetypes.push_back(std::move(archetype));  // noexcept move: untouched when it throws
    } catch (...) {
        // Any failure of the resource; the new type list goes back to it.
        archetype.deinit();
        return std::unexpected(Error::out_of_memory);
    }
    return id;
}

Archetype* ArchetypeRegistry::getArchetype(ArchetypeId archetype_id) noexcept {
    // The ids ascend in list order: bisect, as World::getEntity does.
    const auto found =
        std::lower_bound(archetypes.begin(), archetypes.end(), archetype_id.id,
                         [](const Archetype& a, std::uint32_t sought) { return a.id.id < sought; });
    return found != archetypes.end() && found->id.id == archetype_id.id ? std::to_address(found)
                                                                        : nullptr;
}

const Archetype* ArchetypeRegistry::getArchetype(ArchetypeId archetype_id) const noexcept {
    return const_cast<ArchetypeRegistry*>(this)->getArchetype(archetype_id);
}

std::uint32_t ArchetypeRegistry::count() const noexcept {
    // Distinct nonzero 32-bit ids always fit; the clamp guards a caller who rewrote next_id.
    const std::size_t n = archetypes.size();
    return n > COUNT_MAX ? COUNT_MAX : static_cast<std::uint32_t>(n);
}

std::expected<QueryResult, Error>
ArchetypeRegistry::query(std::pmr::memory_resource* resource,
                         const QueryFilter& filter) const noexcept {
    QueryResult result = QueryResult::init(resource);
    // On every early return the partial result's destructor gives its list back to `resource`.
    for (const Archetype& a : archetypes) {
        if (!filter.matches(a)) continue;
        try {
            result.matching_archetypes.push_back(a.id);
        } catch (...) {  // any failure of the resource
            return std::unexpected(Error::out_of_memory);
        }
        // The 32-bit sum would wrap: refuse the whole query.
        if (a.entity_count > COUNT_MAX - result.total_entities)
            return std::unexpected(Error::limit_reached);
        result.total_entities = result.total_entities + a.entity_count;
    }
    return result;
}

}  // namespace orv
