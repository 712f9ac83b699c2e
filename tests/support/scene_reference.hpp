#pragma once

// The scene graph in its plain form, for checking the real one: a list of nodes with a linear
// search for every lookup and an update that orders the list with a bubble sort without early
// exit. It follows the written algorithm step by step and makes no attempt to be fast.

#include <orv/scene.hpp>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::test {

inline bool sameBits(HomVec4 a, HomVec4 b) {
    return std::bit_cast<std::uint64_t>(a.x) == std::bit_cast<std::uint64_t>(b.x)
           && std::bit_cast<std::uint64_t>(a.y) == std::bit_cast<std::uint64_t>(b.y)
           && std::bit_cast<std::uint64_t>(a.z) == std::bit_cast<std::uint64_t>(b.z)
           && std::bit_cast<std::uint64_t>(a.w) == std::bit_cast<std::uint64_t>(b.w);
}

inline bool sameBits(const PGL4& a, const PGL4& b) {
    for (std::size_t i = 0; i < 16; ++i)
        if (std::bit_cast<std::uint64_t>(a.data[i]) != std::bit_cast<std::uint64_t>(b.data[i]))
            return false;
    return true;
}

// Field by field: the records have padding, so no memcmp.
inline bool sameBits(const SceneNode& a, const SceneNode& b) {
    return a.id.id == b.id.id && sameBits(a.local_position, b.local_position)
           && sameBits(a.local_transform, b.local_transform)
           && sameBits(a.world_position, b.world_position)
           && sameBits(a.world_transform, b.world_transform) && a.parent_id.id == b.parent_id.id
           && a.depth == b.depth && a.dirty == b.dirty;
}

struct ReferenceGraph {
    std::vector<SceneNode> nodes;
    std::uint32_t renormalize_counter = 0;
    std::uint32_t renormalize_interval = 100;

    // The first node with the id, or nullptr.
    SceneNode* getNode(EntityId node_id) {
        for (SceneNode& n : nodes)
            if (n.id.id == node_id.id) return &n;
        return nullptr;
    }
    // Position of the first node with the id, or nodes.size().
    std::size_t find(EntityId node_id) const {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].id.id == node_id.id) return i;
        return nodes.size();
    }
    void addRootNode(EntityId node_id) {
        SceneNode n = SceneNode::init(node_id);
        n.dirty = false;
        n.world_position = n.local_position;
        n.world_transform = n.local_transform;
        nodes.push_back(n);
    }
    // False, with nothing added, under a parent of the largest depth.
    bool addChildNode(EntityId node_id, EntityId parent_id) {
        const SceneNode* parent = getNode(parent_id);
        const std::uint32_t parent_depth = parent != nullptr ? parent->depth : 0;
        if (parent_depth == UINT32_MAX) return false;
        SceneNode n = SceneNode::init(node_id);
        n.setParent(parent_id, parent_depth);
        nodes.push_back(n);
        return true;
    }
    void updateWorldTransforms() {
        const std::size_t n = nodes.size();
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j + 1 < n - i; ++j) {
                if (nodes[j].depth > nodes[j + 1].depth) {
                    const SceneNode tmp = nodes[j];
                    nodes[j] = nodes[j + 1];
                    nodes[j + 1] = tmp;
                }
            }
        }
        for (SceneNode& node : nodes) {
            if (!node.dirty && node.isRoot()) continue;
            if (node.isRoot()) {
                node.world_position = node.local_position;
                node.world_transform = node.local_transform;
            } else if (const SceneNode* parent = getNode(node.parent_id)) {
                const HomVec4 wp = geodesicCompose(parent->world_position, node.local_position);
                const PGL4 wt = parent->world_transform.mul(node.local_transform);
                node.world_position = wp;
                node.world_transform = wt;
            } else {
                node.detach();
                node.world_position = node.local_position;
                node.world_transform = node.local_transform;
            }
            node.dirty = false;
        }
        if (renormalize_counter < UINT32_MAX) renormalize_counter += 1;
        if (renormalize_counter >= renormalize_interval) {
            renormalize_counter = 0;
            for (SceneNode& node : nodes) {
                const double wnorm = node.world_position.norm();
                if (std::abs(wnorm - 1.0) > 1e-10 && wnorm > 1e-15)
                    node.world_position = node.world_position.normalize();
            }
        }
    }
};

}  // namespace orv::test
