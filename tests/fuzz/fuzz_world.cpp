// Fuzz target for World: a sequence of operations decoded from the input (creations, lookups,
// lifecycle changes, positions and transforms through lookup pointers, nearest-entity queries,
// counts, moves, a raised id counter) runs on a memory resource that fails at allocations the
// input chooses. After every step the world is compared with a plain model of it; a failed
// creation must leave every entity as it was; at the end every byte must be back.

#include <orv/ecs.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "memory_resources.hpp"

namespace {

using namespace orv;
using namespace orv::fuzz;

constexpr std::string_view NAMES[] = {"", "a", "probe", "a"};

bool sameEntity(const Entity& a, const Entity& b) {
    return a.id.id == b.id.id && a.name.data() == b.name.data() && a.name.size() == b.name.size()
           && same(a.position, b.position) && same(a.world_transform, b.world_transform)
           && a.parent_id.id == b.parent_id.id && a.version == b.version && a.state == b.state;
}

// The model: the entities as plain records and the id counter.
struct Model {
    std::vector<Entity> entities;
    std::uint64_t next_id = 1;

    Entity* find(std::uint64_t id) {
        for (Entity& e : entities)
            if (e.id.id == id) return &e;
        return nullptr;
    }
    std::optional<EntityId> nearest(HomVec4 p) const {
        std::optional<EntityId> best;
        double best_dist = 3.141592653589793;
        for (const Entity& e : entities) {
            if (!e.isActive()) continue;
            const double d = fsDistance(p, e.position);
            if (d < best_dist) {
                best_dist = d;
                best = e.id;
            }
        }
        return best;
    }
    std::uint32_t active() const {
        std::uint32_t n = 0;
        for (const Entity& e : entities)
            if (e.isActive()) ++n;
        return n;
    }
};

void checkAgainst(const World& world, const Model& model) {
    ORV_FUZZ_CHECK(world.entities.size() == model.entities.size());
    ORV_FUZZ_CHECK(world.next_id == model.next_id);
    for (std::size_t i = 0; i < model.entities.size(); ++i) {
        ORV_FUZZ_CHECK(sameEntity(world.entities[i], model.entities[i]));
        if (i > 0) ORV_FUZZ_CHECK(world.entities[i - 1].id.id < world.entities[i].id.id);
        ORV_FUZZ_CHECK(world.entities[i].id.isValid());
        ORV_FUZZ_CHECK(world.entities[i].id.id < world.next_id);
    }
    ORV_FUZZ_CHECK(world.activeCount() == model.active());
}

// An id worth looking up: one handed out, one just past, the invalid id, or any value.
std::uint64_t pickId(Reader& in, const Model& model) {
    const std::uint8_t k = in.byte();
    switch (k % 4) {
    case 0:
        return 0;
    case 1:
        return model.next_id;
    case 2:
        return in.u64();
    default:
        if (model.entities.empty()) return 1;
        return model.entities[in.byte() % model.entities.size()].id.id;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    orv::test::FailingResource resource;
    {
        World world = World::init(&resource);
        ORV_FUZZ_CHECK(resource.allocations == 0);  // init allocates nothing
        Model model;
        int steps = 0;
        while (!in.empty() && steps++ < 256) {
            switch (in.byte() % 10) {
            case 0:
            case 1: {  // create
                const std::string_view name = NAMES[in.byte() % 4];
                const std::vector<Entity> snapshot(world.entities.begin(), world.entities.end());
                const std::uint64_t id = model.next_id;
                const auto r = world.createEntity(name);
                if (id == UINT64_MAX) {
                    ORV_FUZZ_CHECK(!r && r.error() == Error::limit_reached);
                } else if (r) {
                    ORV_FUZZ_CHECK(r->id == id);
                    model.next_id = id + 1;
                    Entity e = Entity::init(id, name);
                    e.activate();
                    model.entities.push_back(e);
                } else {
                    ORV_FUZZ_CHECK(r.error() == Error::out_of_memory);
                    model.next_id = id + 1;  // the id is spent
                    ORV_FUZZ_CHECK(world.entities.size() == snapshot.size());
                    for (std::size_t i = 0; i < snapshot.size(); ++i)
                        ORV_FUZZ_CHECK(sameEntity(world.entities[i], snapshot[i]));
                }
                break;
            }
            case 2: {  // lookup
                const std::uint64_t id = pickId(in, model);
                const Entity* got = world.getEntity(EntityId::init(id));
                const Entity* want = model.find(id);
                ORV_FUZZ_CHECK((got == nullptr) == (want == nullptr));
                if (got != nullptr) {
                    // The first record with the id, in the world's own storage.
                    ORV_FUZZ_CHECK(got == world.entities.data() + (want - model.entities.data()));
                    ORV_FUZZ_CHECK(sameEntity(*got, *want));
                }
                const World& cw = world;
                ORV_FUZZ_CHECK(cw.getEntity(EntityId::init(id)) == got);
                break;
            }
            case 3:
            case 4: {  // change an entity through a lookup pointer
                const std::uint64_t id = pickId(in, model);
                Entity* got = world.getEntity(EntityId::init(id));
                Entity* want = model.find(id);
                ORV_FUZZ_CHECK((got == nullptr) == (want == nullptr));
                if (got == nullptr) break;
                ORV_FUZZ_CHECK(got == world.entities.data() + (want - model.entities.data()));
                switch (in.byte() % 5) {
                case 0:
                    got->activate();
                    want->activate();
                    break;
                case 1:
                    got->deactivate();
                    want->deactivate();
                    break;
                case 2: {
                    const HomVec4 p = in.point();
                    got->setPosition(p);
                    want->setPosition(p);
                    break;
                }
                case 3: {
                    const PGL4 m = in.matrix();
                    got->setWorldTransform(m);
                    want->setWorldTransform(m);
                    break;
                }
                default: {  // a version near its limit, as a caller may set it
                    const std::uint64_t v = UINT64_MAX - (in.byte() % 3);
                    got->version = v;
                    want->version = v;
                    break;
                }
                }
                break;
            }
            case 5: {  // nearest
                const HomVec4 p = in.point();
                const auto got = world.findNearest(p);
                const auto want = model.nearest(p);
                ORV_FUZZ_CHECK(got.has_value() == want.has_value());
                if (got) ORV_FUZZ_CHECK(got->id == want->id);
                break;
            }
            case 6: {  // choose where the resource fails
                armFailure(in, resource, 4);
                break;
            }
            case 7: {  // move out and back
                World moved = std::move(world);
                ORV_FUZZ_CHECK(world.entities.empty());  // moved-from: empty
                world = std::move(moved);
                break;
            }
            case 8: {  // raise the id counter towards its limit
                if (in.byte() % 8 == 0) {
                    const std::uint64_t next = UINT64_MAX - (in.byte() % 3);
                    if (next > world.next_id) {
                        world.next_id = next;
                        model.next_id = next;
                    }
                }
                break;
            }
            default: {  // event buses carry handlers but nothing dispatches on them
                ORV_FUZZ_CHECK(world.position_bus.handler == nullptr);
                ORV_FUZZ_CHECK(world.transform_bus.handler == nullptr);
                break;
            }
            }
            checkAgainst(world, model);
        }
        world.deinit();
        ORV_FUZZ_CHECK(resource.bytes_outstanding == 0);
        world.deinit();  // twice is harmless
        ORV_FUZZ_CHECK(world.entities.empty());
    }
    ORV_FUZZ_CHECK(resource.bytes_outstanding == 0);
    ORV_FUZZ_CHECK(resource.allocations == resource.deallocations);
    return 0;
}
