// Fuzz target for SceneGraph: a sequence of operations decoded from the input (root and child
// insertions, lookups, node changes through lookup pointers, caller writes to public fields,
// changes of the list itself, updates, interval changes, counts, moves) runs on a memory
// resource that fails at allocations the input chooses. A plain model keeps the same nodes and
// performs the update as a bubble sort by depth, a pass of world values and the periodic
// renormalisation; after every step the graph must hold exactly the model's records, bit for
// bit. While a change of the list is unseen (the ids differ from those at the last insertion or
// update), a lookup must return a node with the id or nullptr, and an insertion is made only
// when the length changed. At the end every byte must be back.

#include <orv/scene.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz_support.hpp"
#include "memory_resources.hpp"

namespace {

using namespace orv;
using namespace orv::fuzz;

constexpr std::size_t MAX_NODES = 48;  // the update is quadratic: keep inputs fast

bool sameNode(const SceneNode& a, const SceneNode& b) {
    return a.id.id == b.id.id && same(a.local_position, b.local_position)
           && same(a.local_transform, b.local_transform) && same(a.world_position, b.world_position)
           && same(a.world_transform, b.world_transform) && a.parent_id.id == b.parent_id.id
           && a.depth == b.depth && a.dirty == b.dirty;
}

struct Model {
    std::vector<SceneNode> nodes;
    std::uint32_t counter = 0;
    std::uint32_t interval = 100;

    SceneNode* find(std::uint64_t id) {
        for (SceneNode& n : nodes)
            if (n.id.id == id) return &n;
        return nullptr;
    }

    void update() {
        const std::size_t n = nodes.size();
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j + 1 + i < n; ++j)
                if (nodes[j].depth > nodes[j + 1].depth) std::swap(nodes[j], nodes[j + 1]);
        for (SceneNode& node : nodes) {
            if (!node.dirty && node.isRoot()) continue;
            if (!node.isRoot()) {
                const SceneNode* parent = find(node.parent_id.id);
                if (parent != nullptr) {
                    node.world_position =
                        geodesicCompose(parent->world_position, node.local_position);
                    node.world_transform = parent->world_transform.mul(node.local_transform);
                    node.dirty = false;
                    continue;
                }
                node.detach();
            }
            node.world_position = node.local_position;
            node.world_transform = node.local_transform;
            node.dirty = false;
        }
        if (counter < UINT32_MAX) ++counter;
        if (counter >= interval) {
            counter = 0;
            for (SceneNode& node : nodes) {
                const double wnorm = node.world_position.norm();
                if (std::abs(wnorm - 1.0) > 1e-10 && wnorm > 1e-15)
                    node.world_position = node.world_position.normalize();
            }
        }
    }
};

void checkAgainst(const SceneGraph& graph, const Model& model) {
    ORV_FUZZ_CHECK(graph.nodes.size() == model.nodes.size());
    ORV_FUZZ_CHECK(graph.count() == model.nodes.size());
    ORV_FUZZ_CHECK(graph.renormalize_counter == model.counter);
    ORV_FUZZ_CHECK(graph.renormalize_interval == model.interval);
    std::uint32_t deepest = 0;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        ORV_FUZZ_CHECK(sameNode(graph.nodes[i], model.nodes[i]));
        if (model.nodes[i].depth > deepest) deepest = model.nodes[i].depth;
    }
    ORV_FUZZ_CHECK(graph.maxDepth() == deepest);
}

std::vector<std::uint64_t> idsOf(const SceneGraph& graph) {
    std::vector<std::uint64_t> ids;
    for (const SceneNode& n : graph.nodes)
        ids.push_back(n.id.id);
    return ids;
}

// Few distinct ids, so parents are found, duplicates happen and missing parents too.
std::uint64_t pickId(Reader& in) {
    const std::uint8_t k = in.byte();
    return k < 0xf8 ? k % 10 : in.u64();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    orv::test::FailingResource resource;
    {
        SceneGraph graph = SceneGraph::init(&resource);
        ORV_FUZZ_CHECK(resource.allocations == 0);
        Model model;
        std::vector<std::uint64_t> seen;  // the ids at the last insertion or update
        int steps = 0;
        while (!in.empty() && steps++ < 192) {
            const bool unseen = idsOf(graph) != seen;
            switch (in.byte() % 10) {
            case 0:
            case 1: {  // insert a root or a child
                if (model.nodes.size() >= MAX_NODES) break;
                if (unseen && graph.nodes.size() == seen.size()) break;  // may miss the change
                const bool child = (in.byte() & 1) != 0;
                const EntityId id = EntityId::init(pickId(in));
                const EntityId parent = EntityId::init(pickId(in));
                const auto r = child ? graph.addChildNode(id, parent) : graph.addRootNode(id);
                SceneNode node = SceneNode::init(id);
                if (child) {
                    const SceneNode* p = model.find(parent.id);
                    const std::uint32_t pd = p != nullptr ? p->depth : 0;
                    if (pd == UINT32_MAX) {
                        ORV_FUZZ_CHECK(!r && r.error() == Error::limit_reached);
                        break;
                    }
                    node.setParent(parent, pd);
                } else {
                    node.dirty = false;
                }
                if (r) {
                    model.nodes.push_back(node);
                    seen = idsOf(graph);
                } else {
                    ORV_FUZZ_CHECK(r.error() == Error::out_of_memory);  // and nothing changed
                }
                break;
            }
            case 2:
            case 3: {  // change a node through a lookup pointer
                const std::uint64_t id = pickId(in);
                SceneNode* got = graph.getNode(EntityId::init(id));
                const SceneGraph& cg = graph;
                ORV_FUZZ_CHECK(cg.getNode(EntityId::init(id)) == got);
                if (unseen) {  // a node with the id, in the list, or nothing
                    ORV_FUZZ_CHECK(got == nullptr
                                   || (got >= graph.nodes.data()
                                       && got < graph.nodes.data() + graph.nodes.size()
                                       && got->id.id == id));
                    break;
                }
                SceneNode* want = model.find(id);
                ORV_FUZZ_CHECK((got == nullptr) == (want == nullptr));
                if (got == nullptr) break;
                // The first node with the id, in the graph's own storage.
                ORV_FUZZ_CHECK(got == graph.nodes.data() + (want - model.nodes.data()));
                switch (in.byte() % 6) {
                case 0: {
                    const HomVec4 p = in.point();
                    got->setLocalPosition(p);
                    want->setLocalPosition(p);
                    break;
                }
                case 1: {
                    const EntityId parent = EntityId::init(pickId(in));
                    const std::uint8_t k = in.byte();
                    const std::uint32_t depth =
                        k == 0xff ? UINT32_MAX : (k == 0xfe ? UINT32_MAX - 1 : k % 4);
                    got->setParent(parent, depth);
                    want->setParent(parent, depth);
                    break;
                }
                case 2:
                    got->detach();
                    want->detach();
                    break;
                case 3: {  // a caller writes the local transform
                    const PGL4 m = in.matrix();
                    got->local_transform = m;
                    want->local_transform = m;
                    break;
                }
                case 4: {  // a caller writes the world position of a (clean) node
                    const HomVec4 p = in.point();
                    got->world_position = p;
                    want->world_position = p;
                    break;
                }
                default: {  // a caller writes a raw local position
                    const HomVec4 p = in.point();
                    got->local_position = p;
                    want->local_position = p;
                    break;
                }
                }
                break;
            }
            case 4:
            case 5: {
                graph.updateWorldTransforms();
                model.update();
                seen = idsOf(graph);
                break;
            }
            case 6: {  // the renormalisation interval, as a caller may set it
                const std::uint8_t k = in.byte();
                const std::uint32_t interval = k < 0xf0 ? k % 5 : (k == 0xff ? UINT32_MAX : 100);
                graph.renormalize_interval = interval;
                model.interval = interval;
                if (k == 0xfe) {
                    graph.renormalize_counter = UINT32_MAX;
                    model.counter = UINT32_MAX;
                }
                if (k == 0xfd) {  // one update short of the pass
                    graph.renormalize_counter = 99;
                    model.counter = 99;
                }
                break;
            }
            case 7: {
                armFailure(in, resource, 4);
                break;
            }
            case 8: {  // move out and back, or change the list itself
                const std::uint8_t k = in.byte();
                const std::size_t n = model.nodes.size();
                const std::size_t i = n > 0 ? in.byte() % n : 0;
                const std::size_t j = n > 0 ? in.byte() % n : 0;
                switch (k % 8) {
                case 4: {  // append a record by hand
                    if (n >= MAX_NODES) break;
                    SceneNode node = SceneNode::init(EntityId::init(pickId(in)));
                    node.setParent(EntityId::init(pickId(in)), in.byte() % 4);
                    try {  // the list's own growth, on the resource that may fail
                        graph.nodes.push_back(node);
                    } catch (...) {
                        break;
                    }
                    model.nodes.push_back(node);
                    break;
                }
                case 5:  // remove a record
                    if (n == 0) break;
                    graph.nodes.erase(graph.nodes.begin() + static_cast<std::ptrdiff_t>(i));
                    model.nodes.erase(model.nodes.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                case 6:  // exchange two records
                    if (n == 0) break;
                    std::swap(graph.nodes[i], graph.nodes[j]);
                    std::swap(model.nodes[i], model.nodes[j]);
                    break;
                case 7: {  // rename a record
                    if (n == 0) break;
                    const EntityId renamed = EntityId::init(pickId(in));
                    graph.nodes[i].id = renamed;
                    model.nodes[i].id = renamed;
                    break;
                }
                default: {
                    SceneGraph moved = std::move(graph);
                    ORV_FUZZ_CHECK(graph.nodes.empty());  // moved-from: empty
                    graph = std::move(moved);
                    break;
                }
                }
                break;
            }
            default: {  // several updates in a row
                const int n = 1 + in.byte() % 8;
                for (int i = 0; i < n; ++i) {
                    graph.updateWorldTransforms();
                    model.update();
                }
                seen = idsOf(graph);
                break;
            }
            }
            checkAgainst(graph, model);
        }
        graph.deinit();
        ORV_FUZZ_CHECK(resource.bytes_outstanding == 0 && graph.nodes.empty());
        graph.deinit();
    }
    ORV_FUZZ_CHECK(resource.bytes_outstanding == 0);
    ORV_FUZZ_CHECK(resource.allocations == resource.deallocations);
    return 0;
}
