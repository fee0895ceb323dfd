#include "io/arrow_mesh.hpp"

#include <charconv>
#include <cstring>
#include <optional>

#include "core/memory_hint.hpp"
#include "io/group_names.hpp"
#include "json/json_writer.hpp"

namespace qvo_arrow {

namespace {

using arrow::Buffer;

std::shared_ptr<arrow::Field> item_field(std::shared_ptr<arrow::DataType> type) {
  return arrow::field("item", std::move(type), /*nullable=*/false);
}

std::shared_ptr<arrow::DataType> f32x3_struct_type() {
  return arrow::struct_({arrow::field("x", arrow::float32(), false),
                         arrow::field("y", arrow::float32(), false),
                         arrow::field("z", arrow::float32(), false)});
}

std::shared_ptr<arrow::DataType> f32x2_struct_type() {
  return arrow::struct_(
      {arrow::field("u", arrow::float32(), false), arrow::field("v", arrow::float32(), false)});
}

// Arrow wants a real (non-null) address even for an empty buffer.
std::shared_ptr<Buffer> empty_buffer() {
  alignas(64) static const uint8_t kNothing[64] = {};
  return std::make_shared<Buffer>(kNothing, 0);
}

// A view of memory the caller keeps alive while the batch is in use.
std::shared_ptr<Buffer> borrow(const void* data, std::size_t bytes) {
  if (bytes == 0) return empty_buffer();
  return std::make_shared<Buffer>(static_cast<const uint8_t*>(data), static_cast<int64_t>(bytes));
}

arrow::Result<std::shared_ptr<Buffer>> allocate(int64_t bytes) {
  ARROW_ASSIGN_OR_RAISE(std::unique_ptr<Buffer> buffer, arrow::AllocateBuffer(bytes));
  return std::shared_ptr<Buffer>(std::move(buffer));
}

std::shared_ptr<arrow::Array> float32_array(int64_t length, std::shared_ptr<Buffer> values) {
  return std::make_shared<arrow::FloatArray>(length, std::move(values));
}

// One Float32 child per component of the N-float records.
template <std::size_t N>
arrow::Result<std::shared_ptr<arrow::Array>> make_struct(
    const std::vector<std::array<float, N>>& items, std::shared_ptr<arrow::DataType> type) {
  const auto length = static_cast<int64_t>(items.size());
  std::vector<std::shared_ptr<arrow::Array>> children;
  for (std::size_t c = 0; c < N; ++c) {
    std::shared_ptr<Buffer> column = empty_buffer();
    if (length > 0) {
      ARROW_ASSIGN_OR_RAISE(column, allocate(length * 4));
      auto* out = reinterpret_cast<float*>(column->mutable_data());
      for (std::size_t k = 0; k < items.size(); ++k) out[k] = items[k][c];
    }
    children.push_back(float32_array(length, std::move(column)));
  }
  return std::make_shared<arrow::StructArray>(std::move(type), length, std::move(children));
}

arrow::Result<std::shared_ptr<arrow::Array>> make_f32x3_struct(
    const std::vector<std::array<float, 3>>& items) {
  return make_struct(items, f32x3_struct_type());
}

arrow::Result<std::shared_ptr<arrow::Array>> make_empty_f32x3_struct() {
  return make_struct(std::vector<std::array<float, 3>>{}, f32x3_struct_type());
}

arrow::Result<std::shared_ptr<arrow::Array>> make_f32x2_struct(
    const std::vector<std::array<float, 2>>& items) {
  return make_struct(items, f32x2_struct_type());
}

arrow::Result<std::shared_ptr<arrow::Array>> make_empty_f32x2_struct() {
  return make_struct(std::vector<std::array<float, 2>>{}, f32x2_struct_type());
}

std::shared_ptr<arrow::Array> make_uint32(const void* data, int64_t count) {
  return std::make_shared<arrow::UInt32Array>(count,
                                              borrow(data, static_cast<std::size_t>(count) * 4));
}

// A one-row list over all of `values`: offsets 0 and values->length().
arrow::Result<std::shared_ptr<arrow::Array>> make_list(std::shared_ptr<arrow::Array> values) {
  ARROW_ASSIGN_OR_RAISE(std::shared_ptr<Buffer> offsets, allocate(2 * sizeof(int32_t)));
  auto* out = reinterpret_cast<int32_t*>(offsets->mutable_data());
  out[0] = 0;
  out[1] = static_cast<int32_t>(values->length());
  auto type = arrow::list(item_field(values->type()));
  return std::make_shared<arrow::ListArray>(std::move(type), 1, std::move(offsets),
                                            std::move(values));
}

std::string group_names_json(const std::vector<std::string>& names) {
  std::string out;
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  w.open_array();
  for (const auto& name : names) {
    w.element();
    w.string(name);
  }
  w.close_array();
  return out;
}

arrow::Status check_mesh_lengths(const qvo_core::Mesh& m) {
  ARROW_RETURN_NOT_OK(check_list_length("vertices", m.vertices.size()));
  ARROW_RETURN_NOT_OK(check_list_length("faces", uint64_t{m.faces.size()} * 3));
  if (m.normals) ARROW_RETURN_NOT_OK(check_list_length("normals", m.normals->size()));
  if (m.uvs) ARROW_RETURN_NOT_OK(check_list_length("uvs", m.uvs->size()));
  if (m.face_groups) ARROW_RETURN_NOT_OK(check_list_length("face_groups", m.face_groups->size()));
  return arrow::Status::OK();
}

arrow::Result<std::shared_ptr<arrow::RecordBatch>> mesh_to_record_batch(uint64_t part_index,
                                                                        const qvo_core::Mesh& m) {
  ARROW_RETURN_NOT_OK(check_mesh_lengths(m));
  static_assert(sizeof(std::array<uint32_t, 3>) == 12, "faces must be packed triples");
  std::vector<std::shared_ptr<arrow::Array>> columns;

  ARROW_ASSIGN_OR_RAISE(auto vertices, make_f32x3_struct(m.vertices));
  ARROW_ASSIGN_OR_RAISE(auto vertices_list, make_list(vertices));
  columns.push_back(vertices_list);

  auto faces = make_uint32(m.faces.data(), static_cast<int64_t>(m.faces.size() * 3));
  ARROW_ASSIGN_OR_RAISE(auto faces_list, make_list(faces));
  columns.push_back(faces_list);

  std::shared_ptr<arrow::Array> normals;
  if (m.normals) {
    ARROW_ASSIGN_OR_RAISE(normals, make_f32x3_struct(*m.normals));
  } else {
    ARROW_ASSIGN_OR_RAISE(normals, make_empty_f32x3_struct());
  }
  ARROW_ASSIGN_OR_RAISE(auto normals_list, make_list(normals));
  columns.push_back(normals_list);

  std::shared_ptr<arrow::Array> uvs;
  if (m.uvs) {
    ARROW_ASSIGN_OR_RAISE(uvs, make_f32x2_struct(*m.uvs));
  } else {
    ARROW_ASSIGN_OR_RAISE(uvs, make_empty_f32x2_struct());
  }
  ARROW_ASSIGN_OR_RAISE(auto uvs_list, make_list(uvs));
  columns.push_back(uvs_list);

  const uint32_t* groups = m.face_groups ? m.face_groups->data() : nullptr;
  const auto group_count = static_cast<int64_t>(m.face_groups ? m.face_groups->size() : 0);
  ARROW_ASSIGN_OR_RAISE(auto groups_list, make_list(make_uint32(groups, group_count)));
  columns.push_back(groups_list);

  return arrow::RecordBatch::Make(mesh_schema(part_index, m.group_names), 1, std::move(columns));
}

// ---- reading ----

[[noreturn]] void malformed(const std::string& text) {
  throw MeshBatchError(text);
}

std::shared_ptr<arrow::Array> unwrap_list_values(const std::shared_ptr<arrow::Array>& column,
                                                 const char* name) {
  if (column->type_id() != arrow::Type::LIST) {
    malformed(std::string("column ") + name + " is not ListArray");
  }
  const auto& list = static_cast<const arrow::ListArray&>(*column);
  if (list.length() < 1) malformed(std::string("empty batch for column ") + name);
  return list.value_slice(0);
}

std::shared_ptr<arrow::StructArray> as_struct(const std::shared_ptr<arrow::Array>& values,
                                              const char* what, int children_needed) {
  if (values->type_id() != arrow::Type::STRUCT)
    malformed(std::string(what) + " inner is StructArray");
  auto s = std::static_pointer_cast<arrow::StructArray>(values);
  if (s->num_fields() < children_needed) {
    malformed(std::string(what) + " struct has fewer than " + std::to_string(children_needed) +
              " children");
  }
  return s;
}

const float* float_child(const arrow::StructArray& s, int index, const char* name) {
  const std::shared_ptr<arrow::Array> child = s.field(index);
  if (child->type_id() != arrow::Type::FLOAT) malformed(std::string(name) + " is Float32Array");
  return static_cast<const arrow::FloatArray&>(*child).raw_values();
}

// Room for `n` elements, untouched yet, so that the first writes can fault
// in huge pages.
template <class T>
std::vector<T> reserved(int64_t n) {
  std::vector<T> out;
  out.reserve(static_cast<std::size_t>(n));
  qvo_core::memory::prefer_huge_pages(out.data(), out.capacity() * sizeof(T));
  return out;
}

std::vector<std::array<float, 3>> extract_f32x3_struct(const arrow::StructArray& s) {
  const float* x = float_child(s, 0, "x");
  const float* y = float_child(s, 1, "y");
  const float* z = float_child(s, 2, "z");
  auto out = reserved<std::array<float, 3>>(s.length());
  for (int64_t k = 0; k < s.length(); ++k) out.push_back({x[k], y[k], z[k]});
  return out;
}

std::vector<std::array<float, 2>> extract_f32x2_struct(const arrow::StructArray& s) {
  const float* u = float_child(s, 0, "u");
  const float* v = float_child(s, 1, "v");
  auto out = reserved<std::array<float, 2>>(s.length());
  for (int64_t k = 0; k < s.length(); ++k) out.push_back({u[k], v[k]});
  return out;
}

std::shared_ptr<arrow::UInt32Array> as_uint32(const std::shared_ptr<arrow::Array>& values,
                                              const char* what) {
  if (values->type_id() != arrow::Type::UINT32)
    malformed(std::string(what) + " inner is UInt32Array");
  return std::static_pointer_cast<arrow::UInt32Array>(values);
}

std::vector<std::array<uint32_t, 3>> extract_faces(const arrow::UInt32Array& values) {
  const uint32_t* v = values.raw_values();
  const int64_t count = values.length() / 3;
  auto out = reserved<std::array<uint32_t, 3>>(count);
  for (int64_t k = 0; k < count; ++k, v += 3) out.push_back({v[0], v[1], v[2]});
  return out;
}

uint64_t read_part_index(const arrow::Schema& schema) {
  const auto& metadata = schema.metadata();
  uint64_t index = 0;
  const int at = metadata ? metadata->FindKey(kPartIndexKey) : -1;
  if (at < 0 || !parse_part_index(metadata->value(at), index)) {
    malformed("missing qvo_part_index metadata");
  }
  return index;
}

std::vector<std::string> read_group_names(const arrow::Schema& schema) {
  const auto& metadata = schema.metadata();
  const int at = metadata ? metadata->FindKey(kGroupNamesKey) : -1;
  if (at < 0) return {};
  return detail::parse_group_names(metadata->value(at)).value_or(std::vector<std::string>{});
}

std::pair<uint64_t, qvo_core::Mesh> record_batch_to_mesh(const arrow::RecordBatch& batch) {
  std::pair<uint64_t, qvo_core::Mesh> result;
  result.first = read_part_index(*batch.schema());
  qvo_core::Mesh& m = result.second;
  m.group_names = read_group_names(*batch.schema());
  if (batch.num_columns() < 5) malformed("batch has fewer than 5 columns");

  // Column by column, so a batch with several defects reports the first.
  const auto vertices = as_struct(unwrap_list_values(batch.column(0), "vertices"), "vertices", 3);
  m.vertices = extract_f32x3_struct(*vertices);
  const auto faces = as_uint32(unwrap_list_values(batch.column(1), "faces"), "faces");
  m.faces = extract_faces(*faces);
  const auto normals = as_struct(unwrap_list_values(batch.column(2), "normals"), "normals", 3);
  if (auto n = extract_f32x3_struct(*normals); !n.empty()) m.normals = std::move(n);
  const auto uvs = as_struct(unwrap_list_values(batch.column(3), "uvs"), "uvs", 2);
  if (auto t = extract_f32x2_struct(*uvs); !t.empty()) m.uvs = std::move(t);
  const auto groups = as_uint32(unwrap_list_values(batch.column(4), "face_groups"), "face_groups");
  if (groups->length() > 0) {
    m.face_groups = reserved<uint32_t>(groups->length());
    m.face_groups->insert(m.face_groups->end(), groups->raw_values(),
                          groups->raw_values() + groups->length());
  }
  return result;
}

}  // namespace

std::shared_ptr<arrow::DataType> normals_list_type() {
  return arrow::list(item_field(f32x3_struct_type()));
}
std::shared_ptr<arrow::DataType> faces_list_type() {
  return arrow::list(item_field(arrow::uint32()));
}
std::shared_ptr<arrow::DataType> uvs_list_type() {
  return arrow::list(item_field(f32x2_struct_type()));
}

std::shared_ptr<arrow::Schema> mesh_schema(uint64_t part_index,
                                           const std::vector<std::string>& group_names) {
  auto metadata =
      arrow::key_value_metadata({kPartIndexKey, kGroupNamesKey, kFacesStrideKey},
                                {std::to_string(part_index), group_names_json(group_names), "3"});
  return arrow::schema({arrow::field("vertices", normals_list_type(), false),
                        arrow::field("faces", faces_list_type(), false),
                        arrow::field("normals", normals_list_type(), true),
                        arrow::field("uvs", uvs_list_type(), true),
                        arrow::field("face_groups", faces_list_type(), true)},
                       std::move(metadata));
}

arrow::Status check_list_length(std::string_view column, uint64_t values) {
  if (values <= static_cast<uint64_t>(kMaxListValues)) return arrow::Status::OK();
  return arrow::Status::CapacityError("column ", column, " holds ", values,
                                      " list values, more than 32-bit offsets can address (",
                                      kMaxListValues, ")");
}

arrow::Result<BatchList> mesh_to_record_batches(
    const std::vector<std::pair<uint64_t, const qvo_core::Mesh*>>& meshes) {
  BatchList batches;
  batches.reserve(meshes.size());
  for (const auto& [part_index, mesh] : meshes) {
    ARROW_ASSIGN_OR_RAISE(auto batch, mesh_to_record_batch(part_index, *mesh));
    batches.push_back(std::move(batch));
  }
  return batches;
}

std::vector<std::pair<uint64_t, qvo_core::Mesh>> record_batches_to_meshes(
    const BatchList& batches) {
  std::vector<std::pair<uint64_t, qvo_core::Mesh>> meshes;
  meshes.reserve(batches.size());
  for (const auto& batch : batches) meshes.push_back(record_batch_to_mesh(*batch));
  return meshes;
}

bool parse_part_index(std::string_view text, uint64_t& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace qvo_arrow
