#include "gltf/node_transforms.hpp"

#include <cstdint>
#include <limits>

namespace qvo_gltf {

using qvo_geom::Transform;

namespace {

constexpr uint32_t kNoParent = std::numeric_limits<uint32_t>::max();

Transform from_columns(const std::array<double, 16>& m) {
  Transform t;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) t.m[r][c] = m[4 * c + r];
  }
  return t;
}

// The products 2ab are formed as (a + a) * b and terms combine left to
// right, so the values match the reference arithmetic bit for bit.
Transform from_trs(const std::array<double, 3>& t, const std::array<double, 4>& q,
                   const std::array<double, 3>& s) {
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  Transform out = Transform::identity();
  out.m[0] = {(1 - (y + y) * y - (z + z) * z) * s[0], ((x + x) * y - (z + z) * w) * s[1],
              ((x + x) * z + (y + y) * w) * s[2], t[0]};
  out.m[1] = {((x + x) * y + (z + z) * w) * s[0], (1 - (x + x) * x - (z + z) * z) * s[1],
              ((y + y) * z - (x + x) * w) * s[2], t[1]};
  out.m[2] = {((x + x) * z - (y + y) * w) * s[0], ((x + x) * w + (y + y) * z) * s[1],
              (1 - (x + x) * x - (y + y) * y) * s[2], t[2]};
  return out;
}

Transform multiply(const Transform& a, const Transform& b) {
  Transform out;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = a.m[r][0] * b.m[0][c];
      for (int k = 1; k < 4; ++k) sum += a.m[r][k] * b.m[k][c];
      out.m[r][c] = sum;
    }
  }
  return out;
}

std::vector<uint32_t> parents_of(const std::vector<GltfNode>& nodes,
                                 const std::vector<uint8_t>& shown) {
  std::vector<uint32_t> parent(nodes.size(), kNoParent);
  for (uint32_t n = 0; n < nodes.size(); ++n) {
    if (!nodes[n].children || !shown[n]) continue;
    for (uint32_t child : *nodes[n].children) {
      if (child < nodes.size() && child != n && parent[child] == kNoParent) parent[child] = n;
    }
  }
  return parent;
}

}  // namespace

std::optional<uint32_t> shown_scene(const GltfRoot& root) {
  if (root.scenes.empty()) return std::nullopt;
  return root.scene && *root.scene < root.scenes.size() ? *root.scene : 0;
}

// A walk with an explicit stack: every node is pushed at most once, so
// cycles and deep trees cost no more than the node count.
std::vector<uint8_t> shown_nodes(const GltfRoot& root) {
  const std::size_t n = root.nodes.size();
  const std::optional<uint32_t> scene = shown_scene(root);
  if (!scene) return std::vector<uint8_t>(n, 1);
  std::vector<uint8_t> shown(n, 0);
  std::vector<uint32_t> pending;
  auto reach = [&](uint32_t node) {
    if (node < n && !shown[node]) {
      shown[node] = 1;
      pending.push_back(node);
    }
  };
  for (uint32_t node : root.scenes[*scene].nodes) reach(node);
  while (!pending.empty()) {
    const GltfNode& node = root.nodes[pending.back()];
    pending.pop_back();
    if (node.children) {
      for (uint32_t child : *node.children) reach(child);
    }
  }
  return shown;
}

Transform local_transform(const GltfNode& node) {
  if (node.matrix) return from_columns(*node.matrix);
  return from_trs(node.translation.value_or(std::array<double, 3>{0, 0, 0}),
                  node.rotation.value_or(std::array<double, 4>{0, 0, 0, 1}),
                  node.scale.value_or(std::array<double, 3>{1, 1, 1}));
}

// Walks up from each node not yet placed until a placed node, a root or a
// node already on the walk (a cycle), then places the walk top-down; every
// node is placed once, with no recursion.
std::vector<Transform> world_transforms(const std::vector<GltfNode>& nodes,
                                        const std::vector<uint8_t>& shown) {
  const std::vector<uint32_t> parent = parents_of(nodes, shown);
  enum class State : uint8_t { open, walking, placed };
  std::vector<State> state(nodes.size(), State::open);
  std::vector<Transform> world(nodes.size());
  const Transform identity = Transform::identity();
  std::vector<uint32_t> walk;
  for (uint32_t start = 0; start < nodes.size(); ++start) {
    walk.clear();
    uint32_t n = start;
    while (n != kNoParent && state[n] == State::open) {
      state[n] = State::walking;
      walk.push_back(n);
      n = parent[n];
    }
    std::size_t top = walk.size();
    if (n != kNoParent && state[n] == State::walking) {
      // n and the walk above it form a cycle: they keep their own.
      while (top > 0) {
        const uint32_t on_cycle = walk[--top];
        world[on_cycle] = local_transform(nodes[on_cycle]);
        state[on_cycle] = State::placed;
        if (on_cycle == n) break;
      }
    }
    while (top > 0) {
      const uint32_t m = walk[--top];
      const Transform own = local_transform(nodes[m]);
      const uint32_t p = parent[m];
      world[m] = (p == kNoParent || world[p] == identity) ? own : multiply(world[p], own);
      state[m] = State::placed;
    }
  }
  return world;
}

}  // namespace qvo_gltf
