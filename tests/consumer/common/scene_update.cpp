// A program that uses orv the way a downstream project does: through the installed or bundled
// headers and the library target only. It runs one scene update and checks its result, then
// prints the bits of a few results of the headers' inline arithmetic, so that builds of this
// program with different compiler flags can be compared bit for bit.
//
// Exit status 0 when every check holds, 1 otherwise (each failed check is printed).

#include <orv/orv.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory_resource>

#ifndef ORV_EXPECTED_VERSION
#error "build with -DORV_EXPECTED_VERSION=\"<the version CMake or pkg-config reports>\""
#endif

namespace {

// World positions go through logMap, expMap and a normalisation: a few ulps of 1.
constexpr double POSITION_TOL = 1e-12;

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

void printBits(const char* label, double v) {
    std::printf("%s %016llx\n", label,
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)));
}

// The road of one scene update: a root, a child under it moved along z, one update.
void checkSceneUpdate() {
    orv::SceneGraph graph = orv::SceneGraph::init(std::pmr::new_delete_resource());
    check(graph.addRootNode(orv::EntityId::init(1)).has_value(), "addRootNode(1)");
    check(graph.addChildNode(orv::EntityId::init(2), orv::EntityId::init(1)).has_value(),
          "addChildNode(2, 1)");
    orv::SceneNode* child = graph.getNode(orv::EntityId::init(2));
    check(child != nullptr, "getNode(2) before the update");
    if (child == nullptr) return;
    child->setLocalPosition(orv::HomVec4::init(0, 0, 0.1, 1));

    graph.updateWorldTransforms();

    const orv::SceneNode* root = graph.getNode(orv::EntityId::init(1));
    child = graph.getNode(orv::EntityId::init(2));
    check(root != nullptr && child != nullptr, "getNode after the update");
    if (root == nullptr || child == nullptr) return;

    const double s = std::sqrt(1.01);  // |(0, 0, 0.1, 1)|
    const orv::HomVec4 c = child->world_position;
    check(std::abs(c.x) <= POSITION_TOL, "child world x");
    check(std::abs(c.y) <= POSITION_TOL, "child world y");
    check(std::abs(c.z - 0.1 / s) <= POSITION_TOL, "child world z = 0.1/sqrt(1.01)");
    check(std::abs(c.w - 1.0 / s) <= POSITION_TOL, "child world w = 1/sqrt(1.01)");
    const orv::PGL4 identity = orv::PGL4::identity();
    check(child->world_transform.data == identity.data, "child world transform is the identity");
    check(!root->dirty, "root clean");
    check(!child->dirty, "child clean");
    check(graph.renormalize_counter == 1, "renormalize_counter 1");
    check(graph.count() == 2, "two nodes");
    graph.deinit();

    printBits("child.x", c.x);
    printBits("child.y", c.y);
    printBits("child.z", c.z);
    printBits("child.w", c.w);
}

void checkVersion() {
    check(std::strcmp(ORV_VERSION_STRING, ORV_EXPECTED_VERSION) == 0,
          "ORV_VERSION_STRING equals the version the build system reports");
    check(ORV_VERSION == ORV_VERSION_MAJOR * 10000 + ORV_VERSION_MINOR * 100 + ORV_VERSION_PATCH,
          "ORV_VERSION from its parts");
    std::printf("version %s\n", ORV_VERSION_STRING);
}

// Inputs read through volatile so that the optimiser cannot fold the arithmetic at compile time.
double opaque(double v) {
    volatile double sink = v;
    return sink;
}

// Deterministic inputs in [-2, 2): a 64-bit linear congruential generator, top 53 bits.
struct Inputs {
    std::uint64_t state;
    double next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1p-51 - 2.0;
    }
    orv::HomVec4 point() {
        const double x = next();
        const double y = next();
        const double z = next();
        const double w = next();
        return orv::HomVec4::init(x, y, z, w);
    }
};

// Folds the bits of v into h (FNV-1a over the 8 bytes), so that one line covers many results.
void fold(std::uint64_t& h, double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    for (int byte = 0; byte < 8; ++byte) {
        h ^= (bits >> (8 * byte)) & 0xffU;
        h *= 1099511628211ULL;
    }
}

// Inline header arithmetic whose products a contracting compiler would fuse into FMAs if the
// headers let it, over many inputs. The results are printed as hashes of their bits, not checked:
// the calling script compares the output of builds with different flags.
void printInlineResults() {
    constexpr int ROUNDS = 1000;
    Inputs in{static_cast<std::uint64_t>(opaque(12345.0))};
    std::uint64_t dot = 14695981039346656037ULL;
    std::uint64_t norm = dot;
    std::uint64_t normalize = dot;
    std::uint64_t distance = dot;
    std::uint64_t mul = dot;
    std::uint64_t apply = dot;
    for (int round = 0; round < ROUNDS; ++round) {
        const orv::HomVec4 a = in.point();
        const orv::HomVec4 b = in.point();
        fold(dot, a.dot(b));
        fold(norm, a.norm());
        const orv::HomVec4 n = a.normalize();
        fold(normalize, n.x);
        fold(normalize, n.y);
        fold(normalize, n.z);
        fold(normalize, n.w);
        fold(distance, orv::fsDistance(a, b));

        orv::PGL4 m = orv::PGL4::identity();
        for (double& e : m.data)
            e = in.next();
        const orv::PGL4 mm = m.mul(m);
        for (double e : mm.data)
            fold(mul, e);
        const orv::HomVec4 v = m.apply(a);
        fold(apply, v.x);
        fold(apply, v.y);
        fold(apply, v.z);
        fold(apply, v.w);
    }
    std::printf("dot %016llx\n", static_cast<unsigned long long>(dot));
    std::printf("norm %016llx\n", static_cast<unsigned long long>(norm));
    std::printf("normalize %016llx\n", static_cast<unsigned long long>(normalize));
    std::printf("fsDistance %016llx\n", static_cast<unsigned long long>(distance));
    std::printf("PGL4::mul %016llx\n", static_cast<unsigned long long>(mul));
    std::printf("PGL4::apply %016llx\n", static_cast<unsigned long long>(apply));
}

}  // namespace

int main() {
    checkVersion();
    checkSceneUpdate();
    printInlineResults();
    if (failures != 0) {
        std::printf("%d check(s) failed\n", failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
