// Fuzz target for ArchetypeRegistry, Archetype and queries: a sequence of operations decoded
// from the input (creations from type lists, lookups, entity counts, queries with required and
// excluded types, a standalone archetype, moves, a raised id counter) runs on memory resources
// that fail at allocations the input chooses. After every step the registry is compared with a
// plain model; failed operations must change nothing; at the end every byte must be back.

#include <orv/ecs.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "memory_resources.hpp"

namespace {

using namespace orv;
using namespace orv::fuzz;

// Expected state of one archetype: its type ids in the order they were added, its entity count,
// and the hash hashOf gives for those ids.
struct ModelArchetype {
    std::uint32_t id;
    std::vector<std::uint64_t> types;
    std::uint32_t entity_count;
    std::uint64_t hash;
};

// Archetypes are kept in creation order, so index i must match reg.archetypes[i]. next_id must
// equal the registry's value, which checkAgainst compares after every step.
struct Model {
    std::vector<ModelArchetype> archetypes;
    std::uint32_t next_id = 1;

    // Linear search. Id 0 is never assigned, because next_id starts at 1 and only grows, so
    // find(0) is always nullptr.
    ModelArchetype* find(std::uint32_t id) {
        for (ModelArchetype& a : archetypes)
            if (a.id == id) return &a;
        return nullptr;
    }
};

// Order-sensitive fold: the empty list gives 0, {5} gives 5, and {5, 5} gives (5·K) xor 5.
// Duplicates and order both change the hash.
std::uint64_t hashOf(const std::vector<std::uint64_t>& types) {
    std::uint64_t h = 0;
    for (const std::uint64_t t : types)
        h = (h * 0x100000001b3ull) ^ t;
    return h;
}

bool has(const std::vector<std::uint64_t>& types, std::uint64_t t) {
    for (const std::uint64_t u : types)
        if (u == t) return true;
    return false;
}

// Capacity must stay 0: no operation in this target reserves entity storage.
void checkArchetype(const Archetype& a, const ModelArchetype& m) {
    ORV_FUZZ_CHECK(a.id.id == m.id && a.entity_count == m.entity_count);
    ORV_FUZZ_CHECK(a.component_hash == m.hash && a.capacity == 0);
    ORV_FUZZ_CHECK(a.component_types.size() == m.types.size());
    for (std::size_t i = 0; i < m.types.size(); ++i)
        ORV_FUZZ_CHECK(a.component_types[i].id == m.types[i]);
}

void checkAgainst(const ArchetypeRegistry& reg, const Model& model) {
    ORV_FUZZ_CHECK(reg.next_id == model.next_id);
    ORV_FUZZ_CHECK(reg.count() == model.archetypes.size());
    ORV_FUZZ_CHECK(reg.archetypes.size() == model.archetypes.size());
    for (std::size_t i = 0; i < model.archetypes.size(); ++i) {
        checkArchetype(reg.archetypes[i], model.archetypes[i]);
        // Ids are strictly ascending because each one comes from next_id, which only increases.
        if (i > 0) ORV_FUZZ_CHECK(reg.archetypes[i - 1].id.id < reg.archetypes[i].id.id);
        ORV_FUZZ_CHECK(reg.archetypes[i].id.isValid() && reg.archetypes[i].id.id < reg.next_id);
    }
}

// Small type ids collide often (so filters match); now and then any 64-bit value.
std::vector<ComponentTypeId> typeList(Reader& in, std::size_t max_len) {
    std::vector<ComponentTypeId> out;
    // The length runs from 0 to max_len; with max_len 6 it is byte % 7.
    const std::size_t n = in.byte() % (max_len + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t k = in.byte();
        // Bytes below 0xf0 map to ids 0 to 5, so duplicates such as {3, 3} are common.
        out.push_back(ComponentTypeId::fromId(k < 0xf0 ? k % 6 : in.u64()));
    }
    return out;
}

// Four kinds of id: 0, which is never assigned; next_id, which is not yet used and must miss; an
// arbitrary u32; or an existing id, with 1 when there are none.
std::uint32_t pickId(Reader& in, const Model& model) {
    const std::uint8_t k = in.byte();
    switch (k % 4) {
    case 0:
        return 0;
    case 1:
        return model.next_id;
    case 2:
        return in.u32();
    default:
        if (model.archetypes.empty()) return 1;
        return model.archetypes[in.byte() % model.archetypes.size()].id;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    orv::test::FailingResource resource;
    orv::test::FailingResource query_resource;
    {
        ArchetypeRegistry reg = ArchetypeRegistry::init(&resource);
        // Initialising the registry must not allocate.
        ORV_FUZZ_CHECK(resource.allocations == 0);
        Model model;
        int steps = 0;
        while (!in.empty() && steps++ < 256) {
            switch (in.byte() % 9) {
            case 0:
            case 1: {  // create
                const std::vector<ComponentTypeId> types = typeList(in, 6);
                // Recorded so that a failed creation can be checked to leave the byte count where
                // it was.
                const std::size_t outstanding = resource.bytes_outstanding;
                const std::uint32_t id = model.next_id;
                const auto r = reg.createArchetype(std::span<const ComponentTypeId>(types));
                // At UINT32_MAX the registry refuses with limit_reached, and the model stays as it
                // is.
                if (id == UINT32_MAX) {
                    ORV_FUZZ_CHECK(!r && r.error() == Error::limit_reached);
                } else if (r) {
                    ORV_FUZZ_CHECK(r->id == id);
                    model.next_id = id + 1;
                    ModelArchetype m{id, {}, 0, 0};
                    for (const ComponentTypeId t : types)
                        m.types.push_back(t.id);
                    m.hash = hashOf(m.types);
                    model.archetypes.push_back(m);
                } else {
                    ORV_FUZZ_CHECK(r.error() == Error::out_of_memory);
                    model.next_id = id + 1;  // the id is spent
                    // Nothing built for the failed archetype stays allocated.
                    ORV_FUZZ_CHECK(resource.bytes_outstanding == outstanding);
                }
                break;
            }
            case 2: {  // lookup and entity counts
                const std::uint32_t id = pickId(in, model);
                Archetype* got = reg.getArchetype(ArchetypeId::init(id));
                ModelArchetype* want = model.find(id);
                ORV_FUZZ_CHECK((got == nullptr) == (want == nullptr));
                if (got == nullptr) break;
                // The returned pointer must be the element at the same index as the model's entry.
                ORV_FUZZ_CHECK(got == reg.archetypes.data() + (want - model.archetypes.data()));
                const ArchetypeRegistry& creg = reg;
                ORV_FUZZ_CHECK(creg.getArchetype(ArchetypeId::init(id)) == got);
                const std::uint8_t op = in.byte();
                // One to four repeats; bit 0x10 chooses removal over addition. The model saturates
                // at 0 and at UINT32_MAX, so the registry must clamp the same way.
                const int times = 1 + op % 4;
                for (int i = 0; i < times; ++i) {
                    if (op & 0x10) {
                        got->removeEntity();
                        if (want->entity_count > 0) --want->entity_count;
                    } else {
                        got->addEntity();
                        if (want->entity_count < UINT32_MAX) ++want->entity_count;
                    }
                }
                if (op & 0x20) {  // a large count, as a caller may set it, to reach the sum limit
                    // UINT32_MAX minus 0, 1 or 2.
                    const std::uint32_t c = UINT32_MAX - (in.byte() % 3);
                    got->entity_count = c;
                    want->entity_count = c;
                }
                // Probes 0 to 6; small ids from typeList never reach 6, so that probe checks the
                // absent case.
                const ComponentTypeId probe = ComponentTypeId::fromId(in.byte() % 7);
                ORV_FUZZ_CHECK(got->hasComponent(probe) == has(want->types, probe.id));
                break;
            }
            case 3: {  // query
                const std::vector<ComponentTypeId> required = typeList(in, 3);
                const std::vector<ComponentTypeId> excluded = typeList(in, 2);
                const QueryFilter filter = (in.byte() & 1)
                                               ? QueryFilter::initWithExclusions(required, excluded)
                                               : QueryFilter::init(required);
                const std::size_t before = query_resource.bytes_outstanding;
                std::vector<std::uint32_t> want_ids;
                // Kept in 64 bits so that a sum of counts near UINT32_MAX can exceed the 32-bit
                // limit without wrapping.
                std::uint64_t want_total = 0;
                for (const ModelArchetype& m : model.archetypes) {
                    bool ok = true;
                    for (const ComponentTypeId t : filter.required)
                        ok = ok && has(m.types, t.id);
                    for (const ComponentTypeId t : filter.excluded)
                        ok = ok && !has(m.types, t.id);
                    if (!ok) continue;
                    want_ids.push_back(m.id);
                    want_total += m.entity_count;
                }
                // matches is checked on each archetype directly, apart from query.
                for (std::size_t i = 0; i < model.archetypes.size(); ++i) {
                    const ModelArchetype& m = model.archetypes[i];
                    bool ok = true;
                    for (const ComponentTypeId t : filter.required)
                        ok = ok && has(m.types, t.id);
                    for (const ComponentTypeId t : filter.excluded)
                        ok = ok && !has(m.types, t.id);
                    ORV_FUZZ_CHECK(filter.matches(reg.archetypes[i]) == ok);
                }
                {
                    // The inner scope destroys r before the check below, so a successful result
                    // must hand back all its memory too.
                    auto r = reg.query(&query_resource, filter);
                    if (r) {
                        ORV_FUZZ_CHECK(want_total <= UINT32_MAX);
                        ORV_FUZZ_CHECK(r->total_entities == want_total);
                        ORV_FUZZ_CHECK(r->matching_archetypes.size() == want_ids.size());
                        for (std::size_t i = 0; i < want_ids.size(); ++i)
                            ORV_FUZZ_CHECK(r->matching_archetypes[i].id == want_ids[i]);
                    } else if (r.error() == Error::limit_reached) {
                        // limit_reached is only correct when the true sum exceeds UINT32_MAX, and
                        // it must leave nothing allocated.
                        ORV_FUZZ_CHECK(want_total > UINT32_MAX);
                        ORV_FUZZ_CHECK(query_resource.bytes_outstanding == before);
                    } else {
                        ORV_FUZZ_CHECK(r.error() == Error::out_of_memory);
                        ORV_FUZZ_CHECK(query_resource.bytes_outstanding == before);
                    }
                }
                ORV_FUZZ_CHECK(query_resource.bytes_outstanding == before);
                break;
            }
            case 4:
                // The input chooses which coming allocation from the registry's resource fails.
                armFailure(in, resource, 6);
                break;
            case 5:
                armFailure(in, query_resource, 6);
                break;
            case 6: {  // move out and back
                // The moved-from registry must be empty. Moving it back must restore everything,
                // which checkAgainst then verifies.
                ArchetypeRegistry moved = std::move(reg);
                ORV_FUZZ_CHECK(reg.archetypes.empty());  // moved-from: empty
                reg = std::move(moved);
                break;
            }
            case 7: {  // raise the id counter towards its limit
                // One time in eight, and only ever upwards, so ids stay ascending.
                if (in.byte() % 8 == 0) {
                    const std::uint32_t next = UINT32_MAX - (in.byte() % 3);
                    if (next > reg.next_id) {
                        reg.next_id = next;
                        model.next_id = next;
                    }
                }
                break;
            }
            default: {  // a standalone archetype: appends, hash, failure leaves it unchanged
                // Built on the same resource with any id, 0 included. It is never part of the
                // registry, so the model is untouched.
                Archetype a = Archetype::init(&resource, ArchetypeId::init(in.u32()));
                ModelArchetype m{a.id.id, {}, 0, 0};
                const std::vector<ComponentTypeId> types = typeList(in, 6);
                for (const ComponentTypeId t : types) {
                    const auto r = a.addComponentType(t);
                    // A failed addComponentType must keep the earlier types and hash, which
                    // checkArchetype confirms after each attempt.
                    if (r) {
                        m.types.push_back(t.id);
                        m.hash = hashOf(m.types);
                    } else {
                        ORV_FUZZ_CHECK(r.error() == Error::out_of_memory);
                    }
                    checkArchetype(a, m);
                }
                // A second deinit must be harmless; the final byte counts confirm that nothing was
                // freed twice or leaked.
                a.deinit();
                a.deinit();
                break;
            }
            }
            checkAgainst(reg, model);
        }
        reg.deinit();
        reg.deinit();
        // The registry's resource must be empty as soon as the registry is deinitialised.
        ORV_FUZZ_CHECK(resource.bytes_outstanding == 0);
    }
    ORV_FUZZ_CHECK(resource.bytes_outstanding == 0 && query_resource.bytes_outstanding == 0);
    // Every allocation made on the registry's resource was matched by one deallocation.
    ORV_FUZZ_CHECK(resource.allocations == resource.deallocations);
    return 0;
}
