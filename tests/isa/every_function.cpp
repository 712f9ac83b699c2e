// Calls every function that orv's headers define, once inline and once through its address
// (which makes the compiler emit an out-of-line copy even where it inlines), and records each
// result's bits. Built by .ci/isa-link with -DORV_LINK_UNIT=<name> once per instruction set,
// optimisation level and compiler: the objects' weak orv symbols must differ between
// instruction sets, and a program whose baseline unit is linked after the AVX units must give
// the baseline unit's bits on a processor without AVX.
//
// The unit keeps to plain arrays and builtins, so that its own code instantiates no template of
// the standard library that a unit for another instruction set would share.

#include <orv/orv.hpp>

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>

#ifndef ORV_LINK_UNIT
#error "build this file with -DORV_LINK_UNIT=<unit name>"
#endif

namespace orvlink::ORV_LINK_UNIT {
namespace {

// f, hidden: the call through it cannot be resolved at compile time, so the function it names
// is emitted out of line.
template <class F> F via(F f) {
    // The empty asm names f as a memory operand it may read and rewrite, so the compiler can no
    // longer treat the returned pointer as a known constant; every call through it stays indirect
    // and the target needs an out-of-line definition.
    __asm__ volatile("" : "+m"(f));
    return f;
}

// Appends each result to out as one 64-bit word, with n counting the words written so far; out
// must have room for every word a run records, since bits writes without checking.
struct Recorder {
    std::uint64_t* out;
    std::size_t n;

    void bits(double v) { out[n++] = __builtin_bit_cast(std::uint64_t, v); }
    // A float takes a full 64-bit slot: its 32 bits sit in the low half and the high half is zero.
    void bits(float v) { out[n++] = __builtin_bit_cast(std::uint32_t, v); }
    void bits(std::uint64_t v) { out[n++] = v; }
    // A bool becomes exactly 0 or 1, so units compare it as a word.
    void bits(bool v) { out[n++] = v ? 1 : 0; }
    void point(orv::HomVec4 v) {
        bits(v.x);
        bits(v.y);
        bits(v.z);
        bits(v.w);
    }
    // The 16 entries are recorded in storage order, whatever layout PGL4 uses.
    void matrix(const orv::PGL4& m) {
        for (std::size_t i = 0; i < 16; ++i)
            bits(m.data[i]);
    }
    // Eight words: the four position components, then the four velocity components.
    void state(const orv::GeodesicState& s) {
        point(s.pos());
        point(s.vel());
    }
};

// A minimal payload for EventBus; its handler adds value into event_total so that a dispatch
// leaves a trace in a recorded word.
struct Event {
    std::uint64_t value;
};
// Shared by both handlers and never reset. Each recorded total includes every earlier dispatch, so
// a second call to run in the same process records larger totals than the first.
std::uint64_t event_total = 0;
void onEvent(const Event& e) {
    event_total += e.value;
}
void onPosition(const orv::PositionChangedEvent& e) {
    event_total += e.entity_id.id;
}

// The operands: a general matrix with a zero and a negative zero, points with a huge, a tiny
// and a negative coordinate, so that a regrouped or fused operation would show.
constexpr orv::PGL4 M{
    {1.5, -0.0, 3.25, 1e-300, 0.5, 2.0, -1.0, 7.0, 0.0, 1e16, 1.0, -2.5, 4.0, -1e16, 0.125, 1.0}};
constexpr orv::HomVec4 P{0x1.88fe58db69d6ap+0, 0x1.88fe58db69d6ap+0, -3.0, 1e-8};
constexpr orv::HomVec4 Q{0x1.ffba9e3e3fc4ap+0, 0x1.ffba9e3e3fc4ap+0, 0.5, 1e8};

// Calls the math functions inline, then through via. The order of calls fixes each result's
// position in out, so inserting or reordering a call shifts every later word that units compare.
void kernel(Recorder& r) {
    using namespace orv;
    r.point(HomVec4::init(1.0, -0.0, 3.0, 4.0));
    r.point(HomVec4::fromCartesian(1.0, 2.0, -3.0));
    r.point(HomVec4::zero());
    r.bits(P.dot(Q));
    r.bits(P.norm());
    r.point(P.normalize());
    r.bits(fsDistance(P, Q));
    r.bits(detail::acos(0.25));
    r.matrix(PGL4::identity());
    r.matrix(PGL4::init(M.data));
    r.matrix(PGL4::fromRowMajor({{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}}}));
    r.bits(M.get(1, 2));
    // Records whether the value compares unequal to itself, a 0-or-1 word rather than the value's
    // bits.
    r.bits(M.get(4, 0) != M.get(4, 0));
    r.point(M.apply(P));
    // in and out are reused by every span apply below. Each span call overwrites out, so its point
    // is recorded right after the call.
    HomVec4 in[5] = {P, Q, P, Q, P};
    HomVec4 out[5];
    M.apply(std::span<const HomVec4>(in, 5), std::span<HomVec4>(out, 5));
    for (const HomVec4& v : out)
        r.point(v);
    r.matrix(M.mul(M));
    r.matrix(M.transpose());
    r.bits(M.det());
    PGL4 edited = M;
    edited.set(2, 3, -7.5);
    r.matrix(edited);
    r.matrix(pglTranslate(1.0, -2.0, 3.0));
    r.matrix(pglScale(2.0, 0.5, -1.0));
    // Being constexpr, the matrix is built at compile time; only det runs here.
    constexpr PGL4 fixed =
        pglFromHomogeneous({{{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}});
    r.bits(fixed.det());
    const F32x4 a = f32x4(1.5f, -2.0f, 3.0f, 1e-8f);
    r.bits(a[2]);
    r.bits(simdDot4(a, f32x4(1e8f, 3.0f, -0.5f, 2.0f)));
    // Called only so that the function is emitted; it records nothing.
    detail::pglFromHomogeneous_rows_are_singular_or_too_close_to_singular();

    // The detail helpers that inline code shares.
    r.bits(detail::Kernel::apply(M, Q).w);
    r.bits(detail::PlainKernel::mul(M, M).data[7]);
    // The exact product 2^-1200 lies below the smallest subnormal, 2^-1074, so the recorded word
    // shows how this unit's multiply handles underflow.
    r.bits(detail::mul(0x1p-600, 0x1p-600));
    // .v reads the double held in the Fp wrapper; the same holds for the other Fp results below.
    r.bits(detail::sqrt(detail::Fp(2.0)).v);
    r.bits(detail::abs(detail::Fp(-0.0)).v);
    r.bits(detail::quietNaN() != detail::quietNaN());
    r.bits(detail::less(1.0, 2.0));
    r.bits(detail::lessEq(2.0, 2.0));
    r.bits(detail::lessOr(detail::quietNaN(), 3.0));
    r.bits(detail::lessBits(-0.0, 0.0));
    r.bits(detail::lessEqBits(-0.0, 0.0));
    r.bits(detail::orderKey(42));
    r.bits(detail::minor3(M, 1, 2).v);
    // h is also used in the second half, by the through-address calls of dot, norm, divide and
    // fsDistanceFromNorms.
    const detail::FpVec4 h = detail::hidden(P);
    r.bits(detail::dot(h, h).v);
    r.bits(detail::norm(h).v);
    r.bits(detail::fsDistanceFromNorms(h, detail::norm(h), detail::hidden(Q),
                                       detail::norm(detail::hidden(Q))));

    // Through the addresses.
    r.point(via(&HomVec4::init)(1.0, 2.0, 3.0, 4.0));
    r.point(via(&HomVec4::fromCartesian)(1.0, 2.0, 3.0));
    r.point(via(&HomVec4::zero)());
    r.bits((P.*via(&HomVec4::dot))(Q));
    r.bits((P.*via(&HomVec4::norm))());
    r.point((P.*via(&HomVec4::normalize))());
    r.bits(via(&fsDistance)(P, Q));
    r.bits(via(&detail::acos)(-0.5));
    // Only the length of the text is recorded, not its characters.
    r.bits(std::uint64_t{via(&errorText)(Error::limit_reached).size()});
    r.matrix(via(&PGL4::identity)());
    r.matrix(via(&PGL4::init)(M.data));
    r.matrix(via(&PGL4::fromRowMajor)({{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}));
    r.bits((M.*via(&PGL4::get))(3, 3));
    // apply is overloaded, so taking its address needs a member pointer of the exact type to pick
    // one overload before via hides it.
    HomVec4 (PGL4::*apply_one)(HomVec4) const noexcept = &PGL4::apply;
    void (PGL4::*apply_span)(std::span<const HomVec4>, std::span<HomVec4>) const noexcept =
        &PGL4::apply;
    apply_one = via(apply_one);
    apply_span = via(apply_span);
    r.point((M.*apply_one)(Q));
    (M.*apply_span)(std::span<const HomVec4>(in, 5), std::span<HomVec4>(out, 5));
    r.point(out[4]);
    r.matrix((M.*via(&PGL4::mul))(M));
    r.matrix((M.*via(&PGL4::transpose))());
    r.bits((M.*via(&PGL4::det))());
    (edited.*via(&PGL4::set))(0, 0, 9.0);
    r.matrix(edited);
    r.matrix(via(&pglTranslate)(0.5, 0.25, -4.0));
    r.matrix(via(&pglScale)(3.0, 3.0, 3.0));
    r.bits((a.*via(&F32x4::operator[]))(0));
    r.bits(via(&f32x4)(1.0f, 2.0f, 3.0f, 4.0f)[3]);
    r.bits(via(&simdDot4)(a, a));
    via (&detail::pglFromHomogeneous_rows_are_singular_or_too_close_to_singular)();
    r.bits(via(&detail::mul)(3.0, 0.1));
    r.bits(via(&detail::sqrt)(detail::Fp(3.0)).v);
    r.bits(via(&detail::abs)(detail::Fp(-2.0)).v);
    r.bits(via(&detail::quietNaN)() != 0.0);
    r.bits(via(&detail::less)(2.0, 1.0));
    r.bits(via(&detail::lessEq)(1.0, 2.0));
    r.bits(via(&detail::lessOr)(1.0, 2.0));
    r.bits(via(&detail::lessBits)(1.0, 2.0));
    r.bits(via(&detail::lessEqBits)(1.0, 2.0));
    r.bits(via(&detail::orderKey)(7));
    r.bits(via(&detail::minor3)(M, 0, 0).v);
    r.bits(via(&detail::hidden)(Q).w.v);
    r.bits(via(&detail::dot)(h, h).v);
    r.bits(via(&detail::norm)(h).v);
    r.bits(via(&detail::fsDistanceFromNorms)(h, detail::Fp(2.0), h, detail::Fp(0.5)));
    r.point(via(&detail::Kernel::apply)(M, P));
    r.matrix(via(&detail::Kernel::mul)(M, M));
    via (&detail::Kernel::applySpan)(M, in, out, 5);
    r.point(out[3]);
    r.point(via(&detail::Kernel::divide)(h, detail::Fp(3.0)));
    r.matrix(via(&detail::PlainKernel::mul)(M, M));
    r.point(via(&detail::PlainKernel::apply)(M, P));
    via (&detail::PlainKernel::applySpan)(M, in, out, 5);
    r.point(out[2]);
    r.point(via(&detail::PlainKernel::divide)(h, detail::Fp(7.0)));
#if defined(__SSE2__)
    r.matrix(via(&detail::Sse2Kernel::mul)(M, M));
    r.point(via(&detail::Sse2Kernel::apply)(M, P));
    via (&detail::Sse2Kernel::applySpan)(M, in, out, 5);
    r.point(out[1]);
    r.point(via(&detail::Sse2Kernel::divide)(h, detail::Fp(7.0)));
#endif
#if defined(__AVX__)
    // combineColumns reads P's four doubles from &P.x as a contiguous run. The 256-bit result is
    // stored as four doubles over out[0].
    detail::AvxKernel::F4 columns[4];
    via (&detail::AvxKernel::loadColumns)(M, columns);
    _mm256_storeu_pd(&out[0].x, via(&detail::AvxKernel::combineColumns)(columns, &P.x).v);
    r.point(out[0]);
#endif
#if defined(__AVX512F__)
    // The 512-bit result holds eight doubles and is stored over out[0] and out[1], so both points
    // are recorded.
    detail::Avx512Kernel::F8 twice[4];
    via (&detail::Avx512Kernel::loadColumnsTwice)(M, twice);
    _mm512_storeu_pd(&out[0].x, via(&detail::Avx512Kernel::combineColumnsTwice)(twice, &in[0].x).v);
    r.point(out[0]);
    r.point(out[1]);
#endif
    // fpFence has one- and two-argument overloads, each chosen through a typed function pointer.
    // The sum of the two values after the calls is recorded.
    double fenced_one = 1.0;
    double fenced_two = 2.0;
    void (*fence_one)(double&) noexcept = &detail::fpFence<double>;
    void (*fence_two)(double&, double&) noexcept = &detail::fpFence<double>;
    via(fence_one)(fenced_one);
    via(fence_two)(fenced_one, fenced_two);
    r.bits(fenced_one + fenced_two);
}

// Every state is recorded as eight words: position first, then velocity.
void geodesic(Recorder& r) {
    using namespace orv;
    const GeodesicState s = GeodesicState::init({1.0, 0.0, 0.0, 0.0}, {0.0, 0.5, -0.0, 0.0});
    const GeodesicState t = GeodesicState::fromHomVec4(P, Q);
    r.state(s);
    r.state(t);
    r.state(addState(s, t));
    r.state(scaleState(t, 0.1));
    r.state(via(&GeodesicState::init)({0.0, 1.0, 0.0, 0.0}, {1.0, 0.0, 0.0, 0.0}));
    r.state(via(&GeodesicState::fromHomVec4)(Q, P));
    r.point((t.*via(&GeodesicState::pos))());
    r.point((t.*via(&GeodesicState::vel))());
    r.state(via(&addState)(t, t));
    r.state(via(&scaleState)(s, -3.0));
}

// none is the standard null resource, which throws std::bad_alloc on any allocation. The
// containers below are created and moved on it but never given elements.
void ecs(Recorder& r) {
    using namespace orv;
    std::pmr::memory_resource* none = std::pmr::null_memory_resource();
    const EntityId e = EntityId::init(7);
    r.bits(e.id);
    r.bits(EntityId::invalid().isValid());
    r.bits(e.isValid());
    r.bits(e == EntityId::init(7));
    Entity entity = Entity::init(3, "three");
    r.bits(entity.isActive());
    r.point(entity.position);
    const ComponentTypeId type = ComponentTypeId::fromId(11);
    r.bits(type == ComponentTypeId::fromId(12));
    Component component = Component::init(type, e, "c");
    component.activate();
    r.bits(component.isActive());
    component.deactivate();
    r.bits(component.isActive());
    EventBus<Event> bus = EventBus<Event>::init();
    bus.setHandler(&onEvent);
    bus.dispatch(Event{5});
    EventBus<PositionChangedEvent> positions = EventBus<PositionChangedEvent>::init();
    positions.setHandler(&onPosition);
    positions.dispatch(PositionChangedEvent{e, P, Q, 0.5});
    // At this point the total is 5 from the plain bus plus the entity id carried by the position
    // event.
    r.bits(event_total);
    const ArchetypeId archetype_id = ArchetypeId::init(2);
    r.bits(archetype_id == ArchetypeId::invalid());
    r.bits(archetype_id.isValid());
    const ComponentTypeId types[2] = {type, ComponentTypeId::fromId(13)};
    const QueryFilter filter = QueryFilter::init(std::span<const ComponentTypeId>(types, 1));
    const QueryFilter excluding = QueryFilter::initWithExclusions(
        std::span<const ComponentTypeId>(types, 1), std::span<const ComponentTypeId>(types + 1, 1));
    r.bits(static_cast<std::uint64_t>(filter.required.size() + excluding.excluded.size()));
    // Hash results are widened to 64 bits so that each takes one word whatever size std::size_t
    // has.
    r.bits(static_cast<std::uint64_t>(std::hash<EntityId>{}(e)));
    r.bits(static_cast<std::uint64_t>(std::hash<ComponentTypeId>{}(type)));
    r.bits(static_cast<std::uint64_t>(std::hash<ArchetypeId>{}(archetype_id)));

    // The implicit default constructors of the aggregates, which no attribute can reach: each
    // default-initialised once, so that -O0 emits them.
    Entity blank_entity;
    Component blank_component;
    QueryFilter blank_filter;
    EventBus<Event> blank_bus;
    r.bits(static_cast<std::uint64_t>(blank_entity.name.size() + blank_component.name.size()
                                      + blank_filter.required.size()));
    r.bits(blank_bus.handler == nullptr);

    // The containers' header-defined moves and destructors.
    World world = World::init(none);
    // The static_cast to an rvalue reference moves without std::move, which would instantiate a
    // standard-library template shared with other units.
    World moved_world(static_cast<World&&>(world));
    r.bits(static_cast<std::uint64_t>(moved_world.entities.size()));
    Archetype archetype = Archetype::init(none, archetype_id);
    Archetype moved_archetype(static_cast<Archetype&&>(archetype));
    r.bits(moved_archetype.hasComponent(type));
    QueryResult result = QueryResult::init(none);
    QueryResult moved_result(static_cast<QueryResult&&>(result));
    r.bits(static_cast<std::uint64_t>(moved_result.total_entities));
    ArchetypeRegistry registry = ArchetypeRegistry::init(none);
    ArchetypeRegistry moved_registry(static_cast<ArchetypeRegistry&&>(registry));
    r.bits(static_cast<std::uint64_t>(moved_registry.count()));

    // Through the addresses.
    r.bits(via(&EntityId::init)(9).id);
    r.bits(via(&EntityId::invalid)().id);
    r.bits((e.*via(&EntityId::isValid))());
    r.bits((e.*via(&EntityId::operator==))(EntityId::init(8)));
    r.bits(via(&Entity::init)(4, "four").version);
    r.bits((entity.*via(&Entity::isActive))());
    r.bits(via(&ComponentTypeId::fromId)(5).id);
    r.bits((type.*via(&ComponentTypeId::operator==))(type));
    Component other = via(&Component::init)(type, e, "d");
    (other.*via(&Component::activate))();
    r.bits((other.*via(&Component::isActive))());
    (other.*via(&Component::deactivate))();
    EventBus<Event> bus2 = via(&EventBus<Event>::init)();
    (bus2.*via(&EventBus<Event>::setHandler))(&onEvent);
    (bus2.*via(&EventBus<Event>::dispatch))(Event{100});
    // This total adds the 100 dispatched on bus2 to everything dispatched before.
    r.bits(event_total);
    r.bits(static_cast<std::uint64_t>(via(&ArchetypeId::init)(3).id));
    r.bits(static_cast<std::uint64_t>(via(&ArchetypeId::invalid)().id));
    r.bits((archetype_id.*via(&ArchetypeId::isValid))());
    r.bits((archetype_id.*via(&ArchetypeId::operator==))(archetype_id));
    r.bits(static_cast<std::uint64_t>(
        via(&QueryFilter::init)(std::span<const ComponentTypeId>(types, 2)).required.size()));
    r.bits(static_cast<std::uint64_t>(
        via(&QueryFilter::initWithExclusions)(std::span<const ComponentTypeId>(types, 2),
                                              std::span<const ComponentTypeId>(types, 1))
            .excluded.size()));
    // The hash objects are const, so their operator() is called through a member pointer on a
    // const object.
    const std::hash<EntityId> hash_entity{};
    const std::hash<ComponentTypeId> hash_type{};
    const std::hash<ArchetypeId> hash_archetype{};
    r.bits(static_cast<std::uint64_t>((hash_entity.*via(&std::hash<EntityId>::operator()))(e)));
    r.bits(static_cast<std::uint64_t>(
        (hash_type.*via(&std::hash<ComponentTypeId>::operator()))(type)));
    r.bits(static_cast<std::uint64_t>(
        (hash_archetype.*via(&std::hash<ArchetypeId>::operator()))(archetype_id)));
}

void scene(Recorder& r) {
    using namespace orv;
    SceneNode node = SceneNode::init(EntityId::init(5));
    r.bits(node.isRoot());
    node.setParent(EntityId::init(1), 2);
    r.bits(static_cast<std::uint64_t>(node.depth));
    node.detach();
    r.bits(node.isRoot());
    r.bits(geodesicDistance(P, Q));
    const FSBoundingSphere a = FSBoundingSphere::init(P, 0.25);
    const FSBoundingSphere b = FSBoundingSphere::empty();
    r.bits(a.contains(Q));
    r.bits(a.containsSphere(b));
    r.bits(a.intersects(b));
    const BoundedSceneNode bounded = BoundedSceneNode::init(EntityId::init(6));
    const BoundedSceneNode with_bounds =
        BoundedSceneNode::initWithBounds(EntityId::init(7), Q, 0.5);
    r.bits(bounded.bounds.radius);
    r.point(with_bounds.bounds.center);
    // Built on the null resource, so the graph stays empty and only its count is recorded.
    SceneGraph graph = SceneGraph::init(std::pmr::null_memory_resource());
    r.bits(static_cast<std::uint64_t>(graph.count()));

    // Through the addresses.
    SceneNode other = via(&SceneNode::init)(EntityId::init(8));
    r.bits((other.*via(&SceneNode::isRoot))());
    (other.*via(&SceneNode::setParent))(EntityId::init(2), 0);
    (other.*via(&SceneNode::detach))();
    r.bits(static_cast<std::uint64_t>(other.depth));
    r.bits(via(&geodesicDistance)(Q, P));
    r.bits(via(&FSBoundingSphere::empty)().radius);
    r.bits((a.*via(&FSBoundingSphere::contains))(P));
    r.bits((a.*via(&FSBoundingSphere::containsSphere))(a));
    r.bits((a.*via(&FSBoundingSphere::intersects))(a));
    r.bits(via(&BoundedSceneNode::init)(EntityId::init(9)).bounds.radius);
    r.bits(via(&BoundedSceneNode::initWithBounds)(EntityId::init(9), P, 2.0).bounds.radius);
}

}  // namespace

// The unit's entry point: it records kernel, geodesic, ecs and scene in that order into out and
// returns the number of words written. That number varies with the instruction-set blocks compiled
// in.
std::size_t run(std::uint64_t* out) {
    Recorder r{out, 0};
    kernel(r);
    geodesic(r);
    ecs(r);
    scene(r);
    return r.n;
}

}  // namespace orvlink::ORV_LINK_UNIT
