// Compiled by .ci/strict-warnings with the strictest warning set a user is likely to turn on,
// with orv's headers on a plain -I path (not -isystem), so that every warning an inline function
// or template of the headers raises in the user's own build shows up here. The unit instantiates
// something of each module; it is compiled, not linked or run.

#include <orv/orv.hpp>

#include <array>
#include <cstdint>
#include <memory_resource>
#include <span>

namespace {

int position_events = 0;

void countPosition(const orv::PositionChangedEvent&) {
    ++position_events;
}

struct CustomEvent {
    std::uint32_t value;
};

std::uint32_t custom_total = 0;

void addCustom(const CustomEvent& e) {
    custom_total += e.value;
}

}  // namespace

int strictUnit() {
    using namespace orv;

    // Kernel: the inline value operations.
    const HomVec4 a = HomVec4::init(1.0, 2.0, 3.0, 4.0);
    const HomVec4 b = HomVec4::fromCartesian(0.5, -0.25, 2.0);
    const double n = a.norm() + a.normalize().dot(b) + fsDistance(a, b);
    const PGL4 m = pglTranslate(1.0, 2.0, 3.0).mul(pglScale(2.0, 2.0, 2.0)).transpose();
    const HomVec4 moved = m.apply(a);
    const HomVec4 points[5] = {a, b, moved, a, b};
    HomVec4 images[5];
    m.apply(points, images);
    constexpr PGL4 fixed =
        pglFromHomogeneous({{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}});
    PGL4 edited = PGL4::fromRowMajor({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
    edited.set(0, 3, m.get(0, 3));
    const float s = simdDot4(f32x4(1.0f, 2.0f, 3.0f, 4.0f), f32x4(4.0f, 3.0f, 2.0f, 1.0f));
    constexpr double d = fixed.det();

    // Geodesics: the inline state arithmetic.
    const GeodesicState y = GeodesicState::fromHomVec4(a.normalize(), orthogonalVelocity(a));
    const GeodesicState z = addState(y, scaleState(y, 0.5));

    // Entities: ids, records, lifecycles and the event bus template, with the library's events
    // and with one of the user's own.
    std::array<std::byte, 4096> buffer{};
    std::pmr::monotonic_buffer_resource arena(buffer.data(), buffer.size());
    World world = World::init(&arena);
    const auto id = world.createEntity("probe");
    if (id) {
        if (Entity* e = world.getEntity(*id)) e->setPosition(moved);
    }
    world.position_bus.setHandler(countPosition);
    world.position_bus.dispatch(PositionChangedEvent{EntityId::init(1), a, b, n});
    EventBus<CustomEvent> custom = EventBus<CustomEvent>::init();
    custom.setHandler(addCustom);
    custom.dispatch(CustomEvent{3});
    Component c = Component::init(ComponentTypeId::fromId(7), EntityId::init(1), "c");
    c.activate();
    const std::array<ComponentTypeId, 1> types = {ComponentTypeId::fromId(7)};
    ArchetypeRegistry registry = ArchetypeRegistry::init(&arena);
    const auto archetype = registry.createArchetype(types);
    const auto result = registry.query(&arena, QueryFilter::init(types));

    // Scene graph: nodes, spheres and culling.
    SceneGraph graph = SceneGraph::init(&arena);
    const auto added = graph.addRootNode(EntityId::init(1));
    graph.updateWorldTransforms();
    const SceneNode* node = graph.getNode(EntityId::init(1));
    const std::array<FSBoundingSphere, 2> spheres = {
        FSBoundingSphere::init(a, 0.1), BoundedSceneNode::init(EntityId::init(2)).bounds};
    const FrustumPlanes planes = {{{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}}};
    std::array<CullResult, 2> culled{};
    frustumCullBatch(spheres, planes, HomVec4::init(0, 0, 0, 1), 0.0, 1.0, culled);

    const bool ok = archetype.has_value() && result.has_value() && added.has_value()
                    && node != nullptr && culled[0] != CullResult::outside && c.isActive()
                    && z.q[3] > 0.0 && d > 0.0 && s > 0.0f && position_events == 1
                    && custom_total == 3u && edited.get(0, 3) > 0.0 && ORV_VERSION > 0;
    return ok ? 0 : 1;
}
