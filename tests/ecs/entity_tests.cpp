// Entity ids, entity records with their lifecycle and version counter, and components.

#include <orv/ecs.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <gtest/gtest.h>

namespace {

using namespace orv;

// Positions are normalised by one division per coordinate: a few ulps from unit length.
constexpr double UNIT_TOL = 1e-10;
// Distances go through acos near 0 and 1, where it loses about half the digits.
constexpr double ANGLE_TOL_RAD = 1e-10;

// Largest version; operations that would advance it past this value are checked to do nothing.
constexpr std::uint64_t VERSION_MAX = std::numeric_limits<std::uint64_t>::max();
// Inputs for degenerate positions and matrices; sameBits lets NaN compare equal to itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Compares bit patterns instead of values, so NaN matches NaN and -0.0 differs from 0.0, where ==
// does the opposite in both cases.
bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool sameVector(HomVec4 a, HomVec4 b) {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z) && sameBits(a.w, b.w);
}

// Checks all 16 entries of data bit for bit.
bool sameMatrix(const PGL4& a, const PGL4& b) {
    for (std::size_t i = 0; i < 16; ++i)
        if (!sameBits(a.data[i], b.data[i])) return false;
    return true;
}

// Every field, bit for bit (the name by reference).
bool sameEntity(const Entity& a, const Entity& b) {
    // The name counts as equal only when it views the same address with the same length.
    return a.id.id == b.id.id && a.name.data() == b.name.data() && a.name.size() == b.name.size()
           && sameVector(a.position, b.position) && sameMatrix(a.world_transform, b.world_transform)
           && a.parent_id.id == b.parent_id.id && a.version == b.version && a.state == b.state;
}

// ---- EntityId -------------------------------------------------------------------------------

TEST(EntityId, ValidityAndEquality) {
    EXPECT_TRUE(EntityId::init(42).isValid());
    EXPECT_TRUE(EntityId::init(std::numeric_limits<std::uint64_t>::max()).isValid());
    EXPECT_FALSE(EntityId::invalid().isValid());
    // Zero is the invalid id.
    EXPECT_EQ(EntityId::init(0).id, EntityId::invalid().id);
    EXPECT_FALSE(EntityId::init(0).isValid());
}

// Ids compare by value, at compile time too, and serve as keys of the unordered containers: two
// ids made apart with one value find the same entry, and the extreme values are kept apart.
template <class Id> void expectUsableAsKey(std::uint64_t max) {
    using Value = decltype(Id{}.id);
    // Value is the id member's own type, so max is narrowed to ArchetypeId's 32 bits; equality
    // must also be noexcept and work at compile time.
    static_assert(noexcept(Id{} == Id{}));
    static_assert(Id{7} == Id{7} && Id{7} != Id{8});
    std::unordered_map<Id, int> map;
    map[Id{0}] = 1;
    map[Id{static_cast<Value>(max)}] = 2;
    // += reaches the entry made on the line before, giving 3, and keeps the map at two entries.
    map[Id{static_cast<Value>(max)}] += 1;
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(Id{0}), 1);
    EXPECT_EQ(map.at(Id{static_cast<Value>(max)}), 3);
    // The repeated Id{1} is merged, leaving two elements.
    std::unordered_set<Id> set{Id{1}, Id{2}, Id{1}};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_TRUE(set.contains(Id{2}));
    EXPECT_FALSE(set.contains(Id{3}));
}

TEST(Ids, EqualByValueAndUsableAsKeys) {
    // These hold at compile time, so init, invalid and fromId are usable in constant expressions.
    static_assert(EntityId::invalid() == EntityId::init(0));
    static_assert(ArchetypeId::invalid() == ArchetypeId::init(0));
    static_assert(ComponentTypeId::fromId(3) == ComponentTypeId{3});
    expectUsableAsKey<EntityId>(std::numeric_limits<std::uint64_t>::max());
    expectUsableAsKey<ComponentTypeId>(std::numeric_limits<std::uint64_t>::max());
    // ArchetypeId's limit is the 32-bit maximum, matching its narrower id.
    expectUsableAsKey<ArchetypeId>(std::numeric_limits<std::uint32_t>::max());
}

// ---- Entity::init ---------------------------------------------------------------------------

TEST(Entity, InitGivesTheDefaultRecord) {
    // The entity keeps a reference to the name, so the characters must outlive it; a string_view
    // of a literal lasts for the whole program.
    constexpr std::string_view name = "probe";
    const Entity e = Entity::init(1, name);
    EXPECT_EQ(e.id.id, 1u);
    EXPECT_EQ(e.name.data(), name.data());  // the reference, not a copy
    EXPECT_EQ(e.name.size(), name.size());
    // Default position is (0, 0, 0, 1), transform identity, no parent, version 0.
    EXPECT_TRUE(sameVector(e.position, HomVec4::init(0, 0, 0, 1)));
    EXPECT_TRUE(sameMatrix(e.world_transform, PGL4::identity()));
    EXPECT_FALSE(e.parent_id.isValid());
    EXPECT_EQ(e.version, 0u);
    EXPECT_EQ(e.state, EntityState::init);
    EXPECT_FALSE(e.isActive());

    const Entity zero = Entity::init(0, "");
    EXPECT_FALSE(zero.id.isValid());  // not validated
}

// ---- Lifecycle ------------------------------------------------------------------------------

struct LifecycleCase {
    const char* name;
    EntityState start;  // set directly, to reach the states no operation produces
    const char* ops;    // 'a' activate, 'd' deactivate
    EntityState expected_state;
    std::uint64_t expected_version;
};

// Activation from init or inactive gives active and adds 1 to version; deactivation from active
// gives deactivating and adds 1. Every other move is ignored: in "adad", after "ad" the state is
// deactivating, where both 'a' and 'd' change nothing, so version stays 2. Deactivating a new
// entity and anything on destroyed also do nothing.
constexpr LifecycleCase LIFECYCLE_CASES[] = {
    {"new", EntityState::init, "", EntityState::init, 0},
    {"activate", EntityState::init, "a", EntityState::active, 1},
    {"activate twice", EntityState::init, "aa", EntityState::active, 1},
    {"activate, deactivate", EntityState::init, "ad", EntityState::deactivating, 2},
    {"deactivated stays deactivating", EntityState::init, "adad", EntityState::deactivating, 2},
    {"deactivate twice", EntityState::init, "add", EntityState::deactivating, 2},
    {"deactivate a new entity", EntityState::init, "d", EntityState::init, 0},
    {"activate from inactive", EntityState::inactive, "a", EntityState::active, 1},
    {"deactivate from inactive", EntityState::inactive, "d", EntityState::inactive, 0},
    {"activate from destroyed", EntityState::destroyed, "a", EntityState::destroyed, 0},
    {"deactivate from destroyed", EntityState::destroyed, "d", EntityState::destroyed, 0},
};

TEST(Entity, LifecycleTable) {
    for (const auto& c : LIFECYCLE_CASES) {
        SCOPED_TRACE(c.name);
        Entity e = Entity::init(1, "e");
        e.state = c.start;
        for (const char* op = c.ops; *op != '\0'; ++op) {
            if (*op == 'a')
                e.activate();
            else
                e.deactivate();
        }
        EXPECT_EQ(e.state, c.expected_state);
        EXPECT_EQ(e.version, c.expected_version);
        // isActive must agree with the state in every case.
        EXPECT_EQ(e.isActive(), c.expected_state == EntityState::active);
    }
}

TEST(Entity, OnlyActiveIsActive) {
    constexpr EntityState STATES[] = {EntityState::init, EntityState::active,
                                      EntityState::deactivating, EntityState::inactive,
                                      EntityState::destroyed};
    for (const EntityState s : STATES) {
        Entity e = Entity::init(1, "e");
        e.state = s;
        // The state is printed as a number when the check fails.
        EXPECT_EQ(e.isActive(), s == EntityState::active) << static_cast<int>(s);
    }
}

// With version at its largest value, every operation that would advance it changes nothing.
TEST(Entity, VersionAtLimitChangesNothing) {
    // Each op starts in a state where it would otherwise take effect, so an unchanged entity shows
    // that the version limit alone stopped it.
    struct Op {
        const char* name;
        EntityState start;
        void (*apply)(Entity&);
    };
    const Op OPS[] = {
        {"activate", EntityState::init, [](Entity& e) { e.activate(); }},
        {"deactivate", EntityState::active, [](Entity& e) { e.deactivate(); }},
        {"setPosition", EntityState::active,
         [](Entity& e) { e.setPosition(HomVec4::init(1, 0, 0, 0)); }},
        {"setWorldTransform", EntityState::active,
         [](Entity& e) { e.setWorldTransform(pglTranslate(1, 2, 3)); }},
    };
    for (const auto& op : OPS) {
        SCOPED_TRACE(op.name);
        Entity e = Entity::init(7, "e");
        e.state = op.start;
        e.version = VERSION_MAX;
        // A copy taken before the call; sameEntity compares every field bit for bit, position and
        // transform included.
        const Entity before = e;
        op.apply(e);
        EXPECT_TRUE(sameEntity(e, before));
    }
    // One below the limit, the operation still happens and reaches the limit.
    Entity e = Entity::init(7, "e");
    e.version = VERSION_MAX - 1;
    // (0, 2, 0, 0) has norm 2 and is stored as (0, 1, 0, 0).
    e.setPosition(HomVec4::init(0, 2, 0, 0));
    EXPECT_EQ(e.version, VERSION_MAX);
    EXPECT_TRUE(sameVector(e.position, HomVec4::init(0, 1, 0, 0)));
}

// ---- setPosition ----------------------------------------------------------------------------

struct PositionCase {
    const char* name;
    HomVec4 pos;
    bool stored;
    HomVec4 expected;  // when stored
};

// fromCartesian(3, 4, 0) has w = 1 here, so the norm is sqrt(9 + 16 + 0 + 1) = sqrt(26) and each
// coordinate is divided by it. A norm of 2e-15 is stored while exactly 1e-15 is refused, so only
// norms strictly above 1e-15 are kept; the sign is left as given.
const PositionCase POSITION_CASES[] = {
    {"cartesian (3, 4, 0)", HomVec4::fromCartesian(3, 4, 0), true,
     HomVec4::init(3 / std::sqrt(26.0), 4 / std::sqrt(26.0), 0, 1 / std::sqrt(26.0))},
    {"unit x", HomVec4::init(1, 0, 0, 0), true, HomVec4::init(1, 0, 0, 0)},
    {"negative sign kept", HomVec4::init(-2, 0, 0, 0), true, HomVec4::init(-1, 0, 0, 0)},
    {"tiny but above the floor", HomVec4::init(2e-15, 0, 0, 0), true, HomVec4::init(1, 0, 0, 0)},
    {"zero", HomVec4::zero(), false, {}},
    {"norm exactly 1e-15", HomVec4::init(1e-15, 0, 0, 0), false, {}},
    {"-0.0 everywhere", HomVec4::init(-0.0, -0.0, -0.0, -0.0), false, {}},
    {"NaN coordinate", HomVec4::init(NaN, 0, 0, 1), false, {}},
    // A non-finite norm has no unit representative: dividing by it would store NaN or zeros.
    {"infinite coordinate", HomVec4::init(INF, 0, 0, 1), false, {}},
    {"finite, but the norm overflows", HomVec4::init(1e200, 0, 0, 0), false, {}},
};

TEST(Entity, SetPositionTable) {
    // Norm sqrt(0.36 + 0.64) = 1, so this position is already of unit length.
    const HomVec4 old = HomVec4::init(0, 0, 0.6, 0.8);
    for (const auto& c : POSITION_CASES) {
        SCOPED_TRACE(c.name);
        Entity e = Entity::init(1, "e");
        e.setPosition(old);
        ASSERT_EQ(e.version, 1u);
        e.setPosition(c.pos);
        EXPECT_EQ(e.version, 2u);  // advances also when the position is kept
        if (c.stored) {
            EXPECT_NEAR(e.position.x, c.expected.x, UNIT_TOL);
            EXPECT_NEAR(e.position.y, c.expected.y, UNIT_TOL);
            EXPECT_NEAR(e.position.z, c.expected.z, UNIT_TOL);
            EXPECT_NEAR(e.position.w, c.expected.w, UNIT_TOL);
            EXPECT_NEAR(e.position.norm(), 1.0, UNIT_TOL);
        } else {
            // A refused position leaves the previous one bit for bit.
            EXPECT_TRUE(sameVector(e.position, old));
        }
    }
}

TEST(Entity, SetPositionDegenerateOnNewEntityKeepsTheDefault) {
    Entity e = Entity::init(1, "e");
    e.setPosition(HomVec4::zero());
    // The zero vector is refused, so the default stays, yet version still advances.
    EXPECT_TRUE(sameVector(e.position, HomVec4::init(0, 0, 0, 1)));
    EXPECT_EQ(e.version, 1u);
}

TEST(Entity, SetPositionIsTheDivisionByTheNorm) {
    const HomVec4 pos = HomVec4::fromCartesian(3, 4, 0);
    Entity e = Entity::init(1, "e");
    e.setPosition(pos);
    // Bitwise equal to normalize, so setPosition stores exactly what normalize returns.
    EXPECT_TRUE(sameVector(e.position, pos.normalize()));
    e.setPosition(pos);  // the same position again is still a change
    EXPECT_EQ(e.version, 2u);
}

// ---- setWorldTransform ----------------------------------------------------------------------

TEST(Entity, SetWorldTransformStoresTheMatrixUnchanged) {
    Entity e = Entity::init(1, "e");
    e.setWorldTransform(pglTranslate(1, 2, 3));
    // pglTranslate puts the x offset in row 0, column 3.
    EXPECT_NEAR(e.world_transform.get(0, 3), 1.0, 1e-10);
    EXPECT_EQ(e.version, 1u);

    // Singular, signed zeros and NaN: no normalisation, no test.
    PGL4 odd = PGL4::init({0, -0.0, NaN, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0});
    e.setWorldTransform(odd);
    EXPECT_TRUE(sameMatrix(e.world_transform, odd));
    EXPECT_EQ(e.version, 2u);
}

// ---- distanceTo -----------------------------------------------------------------------------

struct DistanceCase {
    const char* name;
    HomVec4 a, b;  // set with setPosition; zero keeps the default (0, 0, 0, 1)
    double expected;
};

// Orthogonal unit vectors are π/2 apart. In "opposite representatives", -2 normalises to (-1, 0,
// 0, 0), which counts as the same point as (1, 0, 0, 0), so the distance is 0. In the last case
// (1, 0, 0, 1) normalises to (1/√2, 0, 0, 1/√2), which lies acos(1/√2) from the default (0, 0, 0,
// 1).
const DistanceCase DISTANCE_CASES[] = {
    {"orthogonal", {1, 0, 0, 0}, {0, 1, 0, 0}, 1.5707963267948966},
    {"both new", {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0},
    {"opposite representatives", {-2, 0, 0, 0}, {1, 0, 0, 0}, 0.0},
    {"quarter turn in x-w", {1, 0, 0, 1}, {0, 0, 0, 0}, std::acos(1 / std::sqrt(2.0))},
};

TEST(Entity, DistanceToTable) {
    for (const auto& c : DISTANCE_CASES) {
        SCOPED_TRACE(c.name);
        Entity a = Entity::init(1, "a");
        Entity b = Entity::init(2, "b");
        a.setPosition(c.a);
        b.setPosition(c.b);
        EXPECT_NEAR(a.distanceTo(b), c.expected, ANGLE_TOL_RAD);
        // Distance must be symmetric to the last bit, not only within tolerance.
        EXPECT_TRUE(sameBits(a.distanceTo(b), b.distanceTo(a)));
    }
}

// ---- Components -----------------------------------------------------------------------------

TEST(Component, InitKeepsItsFields) {
    constexpr std::string_view name = "mesh";
    // The invalid entity id is accepted as given.
    const Component c = Component::init(ComponentTypeId::fromId(9), EntityId::invalid(), name);
    EXPECT_EQ(c.type_id.id, 9u);
    EXPECT_EQ(c.entity_id.id, 0u);  // not validated
    EXPECT_EQ(c.name.data(), name.data());
    EXPECT_EQ(c.state, ComponentState::init);
    EXPECT_FALSE(c.isActive());
    // fromId keeps the full 64-bit type id.
    EXPECT_EQ(ComponentTypeId::fromId(std::numeric_limits<std::uint64_t>::max()).id,
              std::numeric_limits<std::uint64_t>::max());
}

struct ComponentCase {
    const char* name;
    ComponentState start;
    const char* ops;  // 'a' activate, 'd' deactivate
    ComponentState expected;
};

// Unlike an entity, a component goes straight from active to inactive and can be activated again,
// and it has no version. Deactivating a new component and any operation on destroyed leave the
// state as it was.
constexpr ComponentCase COMPONENT_CASES[] = {
    {"activate", ComponentState::init, "a", ComponentState::active},
    {"deactivate", ComponentState::init, "ad", ComponentState::inactive},
    {"activated again", ComponentState::init, "ada", ComponentState::active},
    {"many rounds", ComponentState::init, "adadadad", ComponentState::inactive},
    {"deactivate a new component", ComponentState::init, "d", ComponentState::init},
    {"activate twice", ComponentState::init, "aa", ComponentState::active},
    {"destroyed stays", ComponentState::destroyed, "ad", ComponentState::destroyed},
};

TEST(Component, LifecycleTable) {
    for (const auto& c : COMPONENT_CASES) {
        SCOPED_TRACE(c.name);
        Component comp = Component::init(ComponentTypeId::fromId(1), EntityId::init(1), "c");
        comp.state = c.start;
        for (const char* op = c.ops; *op != '\0'; ++op) {
            if (*op == 'a')
                comp.activate();
            else
                comp.deactivate();
        }
        EXPECT_EQ(comp.state, c.expected);
        // isActive must agree with the state in every case.
        EXPECT_EQ(comp.isActive(), c.expected == ComponentState::active);
    }
}

}  // namespace
