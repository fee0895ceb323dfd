// Meshes as one-row Arrow record batches: five list columns whose row 0
// holds the whole mesh, and schema metadata naming the mesh's part and its
// face-group names.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.hpp"
#include "io/arrow_batch.hpp"

namespace qvo_arrow {

inline constexpr const char* kPartIndexKey = "qvo_part_index";
inline constexpr const char* kGroupNamesKey = "qvo_group_names";
inline constexpr const char* kFacesStrideKey = "qvo_faces_stride";

// The most values one row of a List column (32-bit offsets) can hold.
inline constexpr int64_t kMaxListValues = 2147483647;

// A list column of more than kMaxListValues values cannot be written: its
// offsets would wrap. Throws a Capacity-kind MeshBatchError; checked before
// any array is built.
void check_list_length(std::string_view column, uint64_t values);
// check_list_length for every list of a mesh batch, in column order.
void check_mesh_lengths(const qvo_core::Mesh& m);

// One batch per (part index, mesh), in order: List<Struct{x,y,z: Float32}>
// vertices and normals, List<UInt32> faces and face groups, List<Struct{u,v:
// Float32}> uvs. The face and face-group columns borrow the meshes' memory:
// the meshes must outlive the batches.
BatchList mesh_to_record_batches(
    const std::vector<std::pair<uint64_t, const qvo_core::Mesh*>>& meshes);

// One (part index, mesh) per batch, in order, read in place from the
// batches' buffers. Throws a Malformed-kind MeshBatchError for a batch of
// another shape, or one that fails full validation.
std::vector<std::pair<uint64_t, qvo_core::Mesh>> record_batches_to_meshes(const BatchList& batches);

// The `qvo_part_index` text: optional "+", one or more digits, within 64 bits.
bool parse_part_index(std::string_view text, uint64_t& out);

}  // namespace qvo_arrow
