// Meshes as one-row Arrow record batches: five list columns whose row 0
// holds the whole mesh, and schema metadata naming the mesh's part and its
// face-group names.
#pragma once

#include <arrow/api.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/model.hpp"

namespace qvo_arrow {

using BatchList = std::vector<std::shared_ptr<arrow::RecordBatch>>;

// A batch that does not have the mesh layout; what() names what was expected.
class MeshBatchError : public qvo_core::Error {
 public:
  using qvo_core::Error::Error;
};

inline constexpr const char* kPartIndexKey = "qvo_part_index";
inline constexpr const char* kGroupNamesKey = "qvo_group_names";
inline constexpr const char* kFacesStrideKey = "qvo_faces_stride";

// The most values one row of a List column (32-bit offsets) can hold.
inline constexpr int64_t kMaxListValues = 2147483647;

// The column types: List<Struct{x,y,z: Float32}> (vertices, normals),
// List<UInt32> (faces, face groups) and List<Struct{u,v: Float32}> (uvs).
std::shared_ptr<arrow::DataType> normals_list_type();
std::shared_ptr<arrow::DataType> faces_list_type();
std::shared_ptr<arrow::DataType> uvs_list_type();

// The five-field schema with the metadata of one mesh.
std::shared_ptr<arrow::Schema> mesh_schema(uint64_t part_index,
                                           const std::vector<std::string>& group_names);

// A list column of more than kMaxListValues values cannot be written: its
// offsets would wrap. Checked before any array is built.
arrow::Status check_list_length(std::string_view column, uint64_t values);

// One batch per (part index, mesh), in order. The face and face-group
// columns borrow the meshes' memory: the meshes must outlive the batches.
arrow::Result<BatchList> mesh_to_record_batches(
    const std::vector<std::pair<uint64_t, const qvo_core::Mesh*>>& meshes);

// One (part index, mesh) per batch, in order. Each batch must already have
// passed ValidateFull. Throws MeshBatchError for a batch of another shape.
std::vector<std::pair<uint64_t, qvo_core::Mesh>> record_batches_to_meshes(const BatchList& batches);

// The `qvo_part_index` text: optional "+", one or more digits, within 64 bits.
bool parse_part_index(std::string_view text, uint64_t& out);

}  // namespace qvo_arrow
