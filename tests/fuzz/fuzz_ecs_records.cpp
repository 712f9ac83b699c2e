// Fuzz target for the entity-component records: an entity and a component run through a
// sequence of lifecycle changes, positions and transforms decoded from raw bytes, checked
// against a small model of the states and versions; distances and event dispatch on the side.

#include <orv/ecs.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"

namespace {

using namespace orv;
using namespace orv::fuzz;

// Handler results live in globals because onPosition receives only the event.
int g_dispatched = 0;
EntityId g_seen{};

void onPosition(const PositionChangedEvent& e) {
    ++g_dispatched;
    g_seen = e.entity_id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    // The id comes from the input and may be 0.
    Entity e = Entity::init(in.u64(), "fuzz");
    ORV_FUZZ_CHECK(e.state == EntityState::init && e.version == 0 && isOrigin(e.position));
    ORV_FUZZ_CHECK(same(e.world_transform, PGL4::identity()) && !e.parent_id.isValid());
    // Start near the version limit now and then, so the refusal at 2^64 − 1 is reached.
    if (in.byte() % 4 == 0) e.version = UINT64_MAX - (in.byte() % 3);

    Component c = Component::init(ComponentTypeId::fromId(in.u64()), EntityId::init(in.u64()), "c");
    ORV_FUZZ_CHECK(c.state == ComponentState::init && !c.isActive());

    Entity other = Entity::init(2, "other");
    EventBus<PositionChangedEvent> bus = EventBus<PositionChangedEvent>::init();
    // Reset for each input, since the globals persist between fuzz runs.
    g_dispatched = 0;

    int steps = 0;
    while (!in.empty() && steps++ < 64) {
        const Entity before = e;
        // Once the version reaches UINT64_MAX, every versioned change is refused and leaves the
        // entity as it was.
        const bool room = before.version != UINT64_MAX;
        switch (in.byte() % 8) {
        case 0: {
            e.activate();
            const bool allowed =
                before.state == EntityState::init || before.state == EntityState::inactive;
            if (allowed && room) {
                ORV_FUZZ_CHECK(e.state == EntityState::active && e.version == before.version + 1);
            } else {
                ORV_FUZZ_CHECK(e.state == before.state && e.version == before.version);
            }
            break;
        }
        case 1: {
            e.deactivate();
            if (before.state == EntityState::active && room) {
                // An active entity goes to deactivating, not straight to inactive.
                ORV_FUZZ_CHECK(e.state == EntityState::deactivating);
                ORV_FUZZ_CHECK(e.version == before.version + 1);
            } else {
                ORV_FUZZ_CHECK(e.state == before.state && e.version == before.version);
            }
            break;
        }
        case 2: {
            const HomVec4 pos = in.point();
            e.setPosition(pos);
            const double n = pos.norm();
            if (!room) {
                ORV_FUZZ_CHECK(e.version == before.version && same(e.position, before.position));
                break;
            }
            // The version rises even when the position is degenerate.
            ORV_FUZZ_CHECK(e.version == before.version + 1);  // in every case
            // A zero, tiny, infinite or NaN norm keeps the old position.
            if (n > 1e-15 && std::isfinite(n)) {
                ORV_FUZZ_CHECK(same(e.position, pos.normalize()));
                ORV_FUZZ_CHECK(unitWithin(e.position, 1e-14));
            } else {
                ORV_FUZZ_CHECK(same(e.position, before.position));  // degenerate: kept
            }
            break;
        }
        case 3: {
            const PGL4 m = in.matrix();
            e.setWorldTransform(m);
            if (room) {
                ORV_FUZZ_CHECK(same(e.world_transform, m) && e.version == before.version + 1);
            } else {
                ORV_FUZZ_CHECK(same(e.world_transform, before.world_transform));
                ORV_FUZZ_CHECK(e.version == before.version);
            }
            break;
        }
        case 4: {
            other.setPosition(in.point());
            const double d = e.distanceTo(other);
            ORV_FUZZ_CHECK(d >= 0.0 && d <= HALF_PI);
            ORV_FUZZ_CHECK(same(d, other.distanceTo(e)));
            // Checked against 1e-7, not 0: acos near 1 magnifies rounding, and acos(1 − 2^-53) is
            // already about 1.5e-8.
            ORV_FUZZ_CHECK(e.distanceTo(e) < 1e-7);
            break;
        }
        case 5: {
            const ComponentState was = c.state;
            if (in.byte() & 1) {
                c.activate();
                const bool allowed = was == ComponentState::init || was == ComponentState::inactive;
                ORV_FUZZ_CHECK(c.state == (allowed ? ComponentState::active : was));
            } else {
                c.deactivate();
                // Unlike an entity, an active component goes straight to inactive.
                ORV_FUZZ_CHECK(c.state
                               == (was == ComponentState::active ? ComponentState::inactive : was));
            }
            ORV_FUZZ_CHECK(c.isActive() == (c.state == ComponentState::active));
            break;
        }
        case 6: {
            const int had = g_dispatched;
            // Half the time the handler is replaced, either by onPosition or by nullptr.
            if (in.byte() & 1) bus.setHandler(in.byte() & 1 ? onPosition : nullptr);
            const PositionChangedEvent ev{e.id, before.position, e.position, in.value()};
            bus.dispatch(ev);
            // Dispatch calls a set handler exactly once and does nothing when the handler is null.
            ORV_FUZZ_CHECK(g_dispatched == had + (bus.handler != nullptr ? 1 : 0));
            if (bus.handler != nullptr) ORV_FUZZ_CHECK(g_seen.id == e.id.id);
            break;
        }
        default: {
            const std::uint64_t v = in.u64();
            // 0 is the only invalid id.
            ORV_FUZZ_CHECK(EntityId::init(v).id == v && EntityId::init(v).isValid() == (v != 0));
            ORV_FUZZ_CHECK(!EntityId::invalid().isValid());
            break;
        }
        }
        // Invariants of every step: the version never falls, the name and the id stay, the
        // position is (0, 0, 0, 1) or a unit vector, and no unreachable state appears.
        ORV_FUZZ_CHECK(e.version >= before.version);
        // The name must keep pointing at the same data; no step may copy it.
        ORV_FUZZ_CHECK(e.id.id == before.id.id && e.name.data() == before.name.data());
        ORV_FUZZ_CHECK(isOrigin(e.position) || unitWithin(e.position, 1e-14));
        // activate is refused from deactivating, so once an entity is deactivated it stays there
        // for the rest of the run.
        ORV_FUZZ_CHECK(e.state == EntityState::init || e.state == EntityState::active
                       || e.state == EntityState::deactivating);
        ORV_FUZZ_CHECK(e.isActive() == (e.state == EntityState::active));
        // No step here sets a parent.
        ORV_FUZZ_CHECK(!e.parent_id.isValid());
    }
    return 0;
}
