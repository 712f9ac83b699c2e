#pragma once

/// @file
///
/// orv entities: entity and component records with their lifecycles, the World that hands out
/// entity ids and finds entities, single-handler event buses, and archetypes with filtered
/// queries.
///
/// Ownership: a World owns its entity list, an ArchetypeRegistry its archetypes, an Archetype its
/// type list and a QueryResult its id list, each on the memory resource given to init (which
/// must outlive the container; a null resource supplies nothing, so every insertion reports
/// Error::out_of_memory). Names and filter type lists are borrowed:
/// the caller keeps them alive. Containers are move-only; a moved-from container is empty and
/// keeps its resource. No exception leaves this module: an allocation that fails is reported as
/// Error::out_of_memory and leaves the container as it was, except that World::createEntity and
/// ArchetypeRegistry::createArchetype spend the id they were about to hand out.
///
/// Threads: nothing here starts a thread, takes a lock or keeps state outside its objects, and
/// distinct objects share nothing. Const members (World::getEntity const, World::findNearest,
/// ArchetypeRegistry::query, EventBus::dispatch, …) only read, so any number of threads may call
/// them on one object at once; a non-const member, or a write through a pointer that a lookup
/// returned, needs exclusive access to the object. A container allocates from its own resource
/// only inside its own non-const members, on the calling thread; query allocates its result
/// from the resource the caller passes. An EventBus calls its handler on the dispatching thread,
/// before dispatch returns. A pointer from a lookup is valid until the container's next
/// non-const operation.

#include <orv/kernel.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory_resource>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orv {

// ---- Ids, entities and components -------------------------------------------------------

/// An entity's identity: 0 is the invalid id, every other value is valid. Equal when `id` is.
struct EntityId {
    /// The value; 0 is the invalid id.
    std::uint64_t id;

    /// An id holding value unchanged; 0 gives the invalid id.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr EntityId init(std::uint64_t value) noexcept {
        return {value};
    }
    /// The invalid id, 0.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr EntityId invalid() noexcept { return {0}; }
    /// True when id is not 0.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool isValid() const noexcept { return id != 0; }

    /// Equal when the values are.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool
    operator==(const EntityId&) const noexcept = default;
};

/// An entity's lifecycle. Only init, active and deactivating are ever reached; an entity that
/// was deactivated stays deactivating for good.
enum class EntityState : std::uint8_t {
    init = 0,          ///< after Entity::init
    active = 1,        ///< after Entity::activate
    deactivating = 2,  ///< after Entity::deactivate; final
    inactive = 3,      ///< reached by no operation
    destroyed = 4,     ///< reached by no operation
};

/// One object of a world: identity, borrowed name, unit position on S3, world transform, parent
/// link, change counter and lifecycle state. A plain value; copies share the name's bytes.
///
/// `version` never wraps: once it holds 2^64 − 1, every operation that would advance it
/// (activate, deactivate, setPosition, setWorldTransform) leaves the entity unchanged.
struct Entity {
    /// The entity's identity.
    EntityId id;
    std::string_view name;  ///< borrowed; never read, copied or released
    HomVec4 position;       ///< (0, 0, 0, 1) or the unit vector setPosition last stored
    PGL4 world_transform;   ///< identity, or the matrix setWorldTransform last stored
    EntityId parent_id;     ///< invalid; no operation reads or changes it
    std::uint64_t version;  ///< change counter, 0 after init; never decreases
    /// Lifecycle state; init after Entity::init.
    EntityState state;

    /// A new entity: id as given (0 included), position (0, 0, 0, 1), identity transform,
    /// invalid parent, version 0, state init.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr Entity
    init(std::uint64_t entity_id, std::string_view entity_name) noexcept {
        return {
            EntityId::init(entity_id), entity_name,         HomVec4::fromCartesian(0.0, 0.0, 0.0),
            PGL4::identity(),          EntityId::invalid(), 0,
            EntityState::init};
    }

    /// True exactly in state active.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool isActive() const noexcept {
        return state == EntityState::active;
    }
    /// Fubini–Study distance between the two positions, self first, in radians in [0, π/2];
    /// blind to the sign of the representatives.
    [[nodiscard]] double distanceTo(const Entity& other) const noexcept;

    /// init or inactive → active, version + 1; in active, deactivating or destroyed nothing
    /// changes (so a deactivated entity is never active again).
    void activate() noexcept;
    /// active → deactivating, version + 1; any other state changes nothing.
    void deactivate() noexcept;
    /// Stores pos/|pos| (sign kept) when 1e-15 < |pos| < ∞; a norm of at most 1e-15, a NaN or
    /// an infinite norm (also from overflow) keeps the old position. Version + 1 in every case.
    void setPosition(HomVec4 pos) noexcept;
    /// Stores m exactly as given (no normalisation, no invertibility test); version + 1.
    void setWorldTransform(const PGL4& m) noexcept;
};

/// A kind of component: any 64-bit value, none reserved. Equal when `id` is.
struct ComponentTypeId {
    /// Any value the caller chooses; none is reserved.
    std::uint64_t id;

    /// A type id holding value unchanged.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr ComponentTypeId
    fromId(std::uint64_t value) noexcept {
        return {value};
    }

    /// Equal when the values are.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool
    operator==(const ComponentTypeId&) const noexcept = default;
};

/// A component's lifecycle. Unlike an entity, an inactive component can be activated again.
enum class ComponentState : std::uint8_t {
    init = 0,       ///< after Component::init
    active = 1,     ///< after Component::activate
    inactive = 2,   ///< after Component::deactivate
    destroyed = 3,  ///< reached by no operation
};

/// A free-standing component record of one entity; the caller keeps it. No version counter.
struct Component {
    /// The kind of component.
    ComponentTypeId type_id;
    EntityId entity_id;     ///< stored unchanged, never validated
    std::string_view name;  ///< borrowed, like Entity::name
    /// Lifecycle state; init after Component::init.
    ComponentState state;

    /// The three fields unchanged, state init.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr Component
    init(ComponentTypeId type, EntityId entity, std::string_view component_name) noexcept {
        return {type, entity, component_name, ComponentState::init};
    }

    /// True exactly in state active.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool isActive() const noexcept {
        return state == ComponentState::active;
    }

    /// init or inactive → active; active and destroyed stay as they are.
    ORV_DETAIL_ISA constexpr void activate() noexcept {
        if (state == ComponentState::init || state == ComponentState::inactive)
            state = ComponentState::active;
    }
    /// active → inactive; any other state stays as it is.
    ORV_DETAIL_ISA constexpr void deactivate() noexcept {
        if (state == ComponentState::active) state = ComponentState::inactive;
    }
};

// ---- Event buses ----------------------------------------------------------------------------

/// A single-handler, synchronous dispatcher of one event type. Holds a plain function pointer,
/// no context; nullptr is "no handler". Allocates nothing. A capturing lambda does not convert to
/// Handler: keep the handler's state in a namespace-scope, static or thread_local object, such as
/// a pointer to the caller's own object that the handler forwards to.
template <class Event> struct EventBus {
    /// A plain function called with each dispatched event; carries no context.
    using Handler = void (*)(const Event&);

    /// The single handler slot; nullptr for none.
    Handler handler = nullptr;

    /// A bus without handler.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr EventBus init() noexcept { return {}; }

    /// Replaces any earlier handler; nullptr removes it.
    ORV_DETAIL_ISA constexpr void setHandler(Handler h) noexcept { handler = h; }
    /// Calls the handler once with a reference to `event` (no copy) and returns after it has
    /// returned; without handler, does nothing. An exception the handler throws reaches the
    /// caller unchanged.
    ORV_DETAIL_ISA void dispatch(const Event& event) const {
        const Handler h = handler;   // read the slot once: a handler that replaces itself
        if (h != nullptr) h(event);  // affects only later dispatches
    }
};

/// An entity moved. Built and dispatched only by callers; no operation fills it in.
struct PositionChangedEvent {
    /// The entity that moved.
    EntityId entity_id;
    /// Its position before the move.
    HomVec4 old_position;
    /// Its position after the move.
    HomVec4 new_position;
    double fs_distance_moved;  ///< radians, as the caller computed it
};

/// An entity's world transform changed. Built and dispatched only by callers, like
/// PositionChangedEvent: the entity and its transform before and after the change.
struct TransformChangedEvent {
    /// The entity whose transform changed.
    EntityId entity_id;
    /// Its world transform before the change.
    PGL4 old_transform;
    /// Its world transform after the change.
    PGL4 new_transform;
};

// ---- World ----------------------------------------------------------------------------------

/// The container of entities, held by value in creation order with ascending ids 1, 2, 3, …
/// (an id spent by a failed creation is skipped). No entity is ever removed. A pointer from
/// getEntity is valid until the world's next non-const operation (createEntity, deinit, a move).
/// A failed operation leaves the world as it was, except for the id it spent. The buses are carried
/// for the caller; no operation dispatches on them.
class World {
public:
    /// The entities by value, in creation order, ids ascending.
    std::pmr::vector<Entity> entities;
    std::uint64_t next_id;  ///< the id the next createEntity hands out; 1 after init
    /// Bus for PositionChangedEvent; no operation dispatches on it.
    EventBus<PositionChangedEvent> position_bus;
    /// Bus for TransformChangedEvent; no operation dispatches on it.
    EventBus<TransformChangedEvent> transform_bus;

    /// An empty world on `resource`, next_id 1, buses without handler. Allocates nothing. A
    /// null resource gives a world that can hold nothing: every createEntity spends its id and
    /// reports out_of_memory.
    [[nodiscard]] static World init(std::pmr::memory_resource* resource) noexcept;

    /// Takes over other's entities and resource without allocating; other is left empty.
    ORV_DETAIL_ISA World(World&& other) noexcept = default;
    /// Releases this world's entities, then takes over other's without allocating.
    World& operator=(World&& other) noexcept;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ORV_DETAIL_ISA ~World() { deinit(); }

    /// The entity with this id, or nullptr; its state does not matter. The invalid id finds
    /// nothing. O(log n) by bisection, which relies on the ids ascending in list order: ids
    /// must not be rewritten through the returned pointers or `entities`, nor next_id lowered
    /// (what a lookup finds is then unspecified, though always an entity of the list or nullptr).
    [[nodiscard]] Entity* getEntity(EntityId entity_id) noexcept;
    /// Read-only form of getEntity.
    [[nodiscard]] const Entity* getEntity(EntityId entity_id) const noexcept;
    /// Id of the active entity nearest to `position` by Fubini–Study distance (scale and sign
    /// of `position` do not matter); ties go to the one created first. No active entity: none.
    /// A position of norm below 1e-15 is at distance 0 from all: the first active entity. One
    /// pass; each distance has the bits of fsDistance(position, entity position).
    [[nodiscard]] std::optional<EntityId> findNearest(HomVec4 position) const noexcept;
    /// Number of entities in state active; saturates at 2^32 − 1.
    [[nodiscard]] std::uint32_t activeCount() const noexcept;

    /// Spends next_id, then appends an active entity (version 1, position (0, 0, 0, 1),
    /// identity transform) named `name` (borrowed) and returns its id. Out of memory: the list
    /// is unchanged and the spent id is never handed out. At next_id = 2^64 − 1:
    /// Error::limit_reached and nothing changes. The name's bytes must outlive the world:
    /// createEntity("ship-" + std::to_string(i)) dangles once the statement ends (keep such names
    /// in a std::deque<std::string> or an arena that outlives the world).
    [[nodiscard]] std::expected<EntityId, Error> createEntity(std::string_view name) noexcept;
    /// Releases the entity list (not the names). Harmless twice; the world is then empty.
    void deinit() noexcept;

private:
    explicit World(std::pmr::memory_resource* resource) noexcept;
};

// ---- Archetypes and queries -----------------------------------------------------------------

/// An archetype's identity: 0 is the invalid id, every other value is valid. Equal when `id` is.
struct ArchetypeId {
    /// The value; 0 is the invalid id.
    std::uint32_t id;

    /// An id holding value unchanged; 0 gives the invalid id.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr ArchetypeId init(std::uint32_t value) noexcept {
        return {value};
    }
    /// The invalid id, 0.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr ArchetypeId invalid() noexcept { return {0}; }
    /// True when id is not 0.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool isValid() const noexcept { return id != 0; }

    /// Equal when the values are.
    ORV_DETAIL_ISA [[nodiscard]] constexpr bool
    operator==(const ArchetypeId&) const noexcept = default;
};

/// A list of component types (repeats kept, in the order added) with a hash of that list and a
/// count of the entities the caller assigned to it.
class Archetype {
public:
    /// hash_{k+1} = (hash_k · 0x100000001b3 mod 2^64) xor id_k over the types in order, from 0.
    std::uint64_t component_hash;
    /// The component types in the order added, repeats included.
    std::pmr::vector<ComponentTypeId> component_types;
    /// The archetype's id.
    ArchetypeId id;
    std::uint32_t entity_count;  ///< 0 after init; moved only by addEntity and removeEntity
    std::uint32_t capacity;      ///< 0 after init; no operation reads or changes it

    /// No types, hash 0, the given id, counts 0, on `resource`. Allocates nothing. A null
    /// resource gives an archetype that can hold no type: addComponentType reports out_of_memory.
    [[nodiscard]] static Archetype init(std::pmr::memory_resource* resource,
                                        ArchetypeId archetype_id) noexcept;

    /// Takes over other's type list and resource without allocating; other is left empty.
    ORV_DETAIL_ISA Archetype(Archetype&& other) noexcept = default;
    /// Releases this archetype's list, then takes over other's without allocating.
    Archetype& operator=(Archetype&& other) noexcept;
    Archetype(const Archetype&) = delete;
    Archetype& operator=(const Archetype&) = delete;
    ORV_DETAIL_ISA ~Archetype() { deinit(); }

    /// True when some type in the list has the same id (a scan from the first).
    [[nodiscard]] bool hasComponent(ComponentTypeId type_id) const noexcept;

    /// Appends type_id (also when already present) and folds it into component_hash. Out of
    /// memory: the list and the hash stay as they were.
    [[nodiscard]] std::expected<void, Error> addComponentType(ComponentTypeId type_id) noexcept;
    /// entity_count + 1; at 2^32 − 1 it stays as it is.
    void addEntity() noexcept;
    /// entity_count − 1; at 0 it stays 0.
    void removeEntity() noexcept;
    /// Releases the type list. Harmless twice; the list is then empty, the hash is kept.
    void deinit() noexcept;

private:
    Archetype(std::pmr::memory_resource* resource, ArchetypeId archetype_id) noexcept;
};

/// Which archetypes a query selects: all of `required`, none of `excluded`. The spans are
/// borrowed, never copied. `optional` is carried and never read.
struct QueryFilter {
    /// Types that must all be present.
    std::span<const ComponentTypeId> required;
    /// Types none of which may be present.
    std::span<const ComponentTypeId> excluded;
    /// Carried but never consulted.
    std::span<const ComponentTypeId> optional;

    /// Requires `required_types`; excludes nothing.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr QueryFilter
    init(std::span<const ComponentTypeId> required_types) noexcept {
        return {required_types, {}, {}};
    }
    /// Requires `required_types` and excludes `excluded_types`.
    ORV_DETAIL_ISA [[nodiscard]] static constexpr QueryFilter
    initWithExclusions(std::span<const ComponentTypeId> required_types,
                       std::span<const ComponentTypeId> excluded_types) noexcept {
        return {required_types, excluded_types, {}};
    }

    /// True when the archetype has every required type and no excluded one. Empty lists match
    /// every archetype; a type both required and excluded matches none.
    [[nodiscard]] bool matches(const Archetype& archetype) const noexcept;
};

/// The caller's result of a query: matching archetype ids in ascending order and the sum of
/// their entity counts. Holds copies only, so later changes to the registry do not reach it.
class QueryResult {
public:
    /// Ids of the matching archetypes, in registry (ascending id) order.
    std::pmr::vector<ArchetypeId> matching_archetypes;
    std::uint32_t total_entities;  ///< 0 after init

    /// No ids, total 0, on `resource`. Allocates nothing. A null resource gives a result that
    /// can hold no id.
    [[nodiscard]] static QueryResult init(std::pmr::memory_resource* resource) noexcept;

    /// Takes over other's list and resource without allocating; other is left empty.
    ORV_DETAIL_ISA QueryResult(QueryResult&& other) noexcept = default;
    /// Releases this result's list, then takes over other's without allocating.
    QueryResult& operator=(QueryResult&& other) noexcept;
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;
    ORV_DETAIL_ISA ~QueryResult() { deinit(); }

    /// Releases the id list. Harmless twice; the list is then empty, the total is kept.
    void deinit() noexcept;

private:
    explicit QueryResult(std::pmr::memory_resource* resource) noexcept;
};

/// The archetypes created so far, by value in creation order with ascending ids 1, 2, 3, … (an
/// id spent by a failed creation is skipped); their type lists share the registry's resource.
/// No archetype is ever removed. A pointer from getArchetype is valid until the registry's next
/// non-const operation (createArchetype, deinit, a move). A failed operation leaves the registry
/// as it was, except for the id it spent.
class ArchetypeRegistry {
public:
    /// The archetypes by value, in creation order, ids ascending.
    std::pmr::vector<Archetype> archetypes;
    std::uint32_t next_id;  ///< the id the next createArchetype hands out; 1 after init

    /// An empty registry on `resource`, next_id 1. Allocates nothing. A null resource gives a
    /// registry that can hold nothing: every createArchetype spends its id and reports
    /// out_of_memory.
    [[nodiscard]] static ArchetypeRegistry init(std::pmr::memory_resource* resource) noexcept;

    /// Takes over other's archetypes and resource without allocating; other is left empty.
    ORV_DETAIL_ISA ArchetypeRegistry(ArchetypeRegistry&& other) noexcept = default;
    /// Releases this registry's archetypes, then takes over other's without allocating.
    ArchetypeRegistry& operator=(ArchetypeRegistry&& other) noexcept;
    ArchetypeRegistry(const ArchetypeRegistry&) = delete;
    ArchetypeRegistry& operator=(const ArchetypeRegistry&) = delete;
    ORV_DETAIL_ISA ~ArchetypeRegistry() { deinit(); }

    /// The archetype with this id, or nullptr. The invalid id finds nothing. O(log n) by
    /// bisection, which relies on the ids ascending in list order: ids must not be rewritten
    /// through the returned pointers or `archetypes`, nor next_id lowered (what a lookup finds
    /// is then unspecified, though always an archetype of the list or nullptr).
    [[nodiscard]] Archetype* getArchetype(ArchetypeId archetype_id) noexcept;
    /// Read-only form of getArchetype.
    [[nodiscard]] const Archetype* getArchetype(ArchetypeId archetype_id) const noexcept;
    /// Number of archetypes.
    [[nodiscard]] std::uint32_t count() const noexcept;
    /// The ids of the archetypes that `filter` matches, in registry order, and the sum of their
    /// entity counts, in a result on `resource` (the caller's; a null one holds no id, so any
    /// match is out of memory). Out of memory, or a sum past 2^32 − 1 (Error::limit_reached):
    /// no result, nothing left allocated.
    [[nodiscard]] std::expected<QueryResult, Error> query(std::pmr::memory_resource* resource,
                                                          const QueryFilter& filter) const noexcept;

    /// Spends next_id, then appends an archetype holding `types` in order (repeats kept; the
    /// same list twice makes two archetypes) and returns its id. Out of memory: the list is
    /// unchanged, nothing it built stays allocated and the spent id is never handed out. At
    /// next_id = 2^32 − 1: Error::limit_reached and nothing changes.
    [[nodiscard]] std::expected<ArchetypeId, Error>
    createArchetype(std::span<const ComponentTypeId> types) noexcept;
    /// Releases every archetype's type list in list order, then the list. Harmless twice.
    void deinit() noexcept;

private:
    explicit ArchetypeRegistry(std::pmr::memory_resource* resource) noexcept;
};

}  // namespace orv

// Ids as keys of the unordered containers: the hash of the value, as equality compares it.

/// Hashes EntityId::id.
template <> struct std::hash<orv::EntityId> {
    /// The hash of the id's value.
    ORV_DETAIL_ISA [[nodiscard]] std::size_t operator()(orv::EntityId e) const noexcept {
        return std::hash<std::uint64_t>{}(e.id);
    }
};

/// Hashes ComponentTypeId::id.
template <> struct std::hash<orv::ComponentTypeId> {
    /// The hash of the id's value.
    ORV_DETAIL_ISA [[nodiscard]] std::size_t operator()(orv::ComponentTypeId c) const noexcept {
        return std::hash<std::uint64_t>{}(c.id);
    }
};

/// Hashes ArchetypeId::id.
template <> struct std::hash<orv::ArchetypeId> {
    /// The hash of the id's value.
    ORV_DETAIL_ISA [[nodiscard]] std::size_t operator()(orv::ArchetypeId a) const noexcept {
        return std::hash<std::uint32_t>{}(a.id);
    }
};
