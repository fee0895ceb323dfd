// Node placements: the local transform of a node as the file gives it and
// the world transform of every node through its parents.
#pragma once

#include <vector>

#include "core/geom.hpp"
#include "gltf/gltf_json.hpp"

namespace qvo_gltf {

// "matrix" (column after column) when given, else translation x rotation x
// scale, the quaternion not normalised.
qvo_geom::Transform local_transform(const GltfNode& node);

// One world transform per node. A node's parent is the first node in file
// order that lists it among its children (out-of-range and self entries
// ignored); nodes on a cycle keep their own transform.
std::vector<qvo_geom::Transform> world_transforms(const std::vector<GltfNode>& nodes);

}  // namespace qvo_gltf
