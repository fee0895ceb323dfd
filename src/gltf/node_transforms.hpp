// Node placements: the local transform of a node as the file gives it and
// the world transform of every node through its parents.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/geom.hpp"
#include "gltf/gltf_json.hpp"

namespace qvo_gltf {

// "matrix" (column after column) when given, else translation x rotation x
// scale, the quaternion not normalised.
qvo_geom::Transform local_transform(const GltfNode& node);

// The scene a file shows: "scene" when it names one of "scenes", else the
// first; none when "scenes" is empty.
std::optional<uint32_t> shown_scene(const GltfRoot& root);

// Per node, 1 when the file shows it: reachable through "children" from the
// roots of the shown scene, or every node when there is none.
std::vector<uint8_t> shown_nodes(const GltfRoot& root);

// One world transform per node. A node's parent is the first node in file
// order that lists it among its children (out-of-range and self entries
// ignored, and nodes with `shown` 0); nodes on a cycle keep their own
// transform.
std::vector<qvo_geom::Transform> world_transforms(const std::vector<GltfNode>& nodes,
                                                  const std::vector<uint8_t>& shown);

}  // namespace qvo_gltf
