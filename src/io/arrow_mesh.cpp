/*
 * Converts meshes to one-row Arrow record batches and back. On writing, mesh_to_record_batch
 * checks every list length first. It then builds five list columns (vertices, faces, normals, uvs,
 * face groups), splitting float records into one Float32 child per component and borrowing face
 * and face-group memory, and puts the part index, group names and faces stride in schema metadata.
 * On reading, record_batch_to_mesh reads that metadata, validates the whole batch, then takes row
 * 0 of each column and copies its values in place into the mesh. An empty optional column comes
 * back unset.
 */
#include "io/arrow_mesh.hpp"

#include <array>
#include <charconv>
#include <iterator>

#include "base/memory_hint.hpp"
#include "io/group_names.hpp"
#include "json/json_writer.hpp"

namespace qvo_arrow {

namespace {

// The reader finds components by position, not by name, so this order is the order read back.
constexpr const char* kXyz[] = {"x", "y", "z"};
constexpr const char* kUv[] = {"u", "v"};

// ---- writing ----

// One Float32 child per component of the N-float records.
template <std::size_t N>
Column make_struct(const std::vector<std::array<float, N>>& items, const char* const (&names)[N]) {
  const auto length = static_cast<int64_t>(items.size());
  std::vector<Column> children;
  for (std::size_t c = 0; c < N; ++c) {
    // Left uninitialized because the loop below writes every one of the `length` slots.
    Column column = uninitialized_values(NANOARROW_TYPE_FLOAT, length);
    float* out = mutable_values<float>(column);
    // Transposes records into columns: items {{1,2,3},{4,5,6}} give x = {1,4}, y = {2,5}, z =
    // {3,6}.
    for (std::size_t k = 0; k < items.size(); ++k) out[k] = items[k][c];
    children.push_back(named(names[c], std::move(column), false));
  }
  return structure(std::move(children), length);
}

Column make_f32x3_struct(const std::vector<std::array<float, 3>>& items) {
  return make_struct(items, kXyz);
}

Column make_empty_f32x3_struct() {
  // An absent optional column is still written, as an empty struct, so every batch has five
  // columns; the reader turns an empty list back into an unset optional.
  return make_f32x3_struct({});
}

Column make_f32x2_struct(const std::vector<std::array<float, 2>>& items) {
  return make_struct(items, kUv);
}

Column make_empty_f32x2_struct() {
  return make_f32x2_struct({});
}

// A one-row list over all of `values`: offsets 0 and the number of values.
Column make_list(Column values) {
  // One row holding everything: 4 vertices give offsets {0, 4}.
  const int64_t length = values.array->length;
  return list(std::move(values), {0, length});
}

Column make_uint32_list(const void* data, std::size_t count) {
  // The values are not copied, so `data` must outlive the column.
  return make_list(borrowed_values(NANOARROW_TYPE_UINT32, data, static_cast<int64_t>(count)));
}

std::string group_names_json(const std::vector<std::string>& names) {
  std::string out;
  // Builds a JSON array with one string element per name, in order.
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  w.open_array();
  for (const auto& name : names) {
    w.element();
    w.string(name);
  }
  w.close_array();
  return out;
}

RecordBatch mesh_to_record_batch(uint64_t part_index, const qvo_core::Mesh& m) {
  // Runs before any column is built, so an oversized mesh throws a capacity error without
  // allocating.
  check_mesh_lengths(m);
  // The triples are passed on as one flat run of uint32 values, which needs them free of padding.
  static_assert(sizeof(std::array<uint32_t, 3>) == 12, "faces must be packed triples");
  std::vector<Column> columns;
  columns.push_back(named("vertices", make_list(make_f32x3_struct(m.vertices)), false));
  // Three values per face: 2 faces give a 6-value list.
  columns.push_back(named("faces", make_uint32_list(m.faces.data(), m.faces.size() * 3), false));
  columns.push_back(named(
      "normals", make_list(m.normals ? make_f32x3_struct(*m.normals) : make_empty_f32x3_struct()),
      true));
  columns.push_back(
      named("uvs", make_list(m.uvs ? make_f32x2_struct(*m.uvs) : make_empty_f32x2_struct()), true));
  // With no face groups, a null pointer and a count of 0 give an empty list.
  const void* groups = m.face_groups ? m.face_groups->data() : nullptr;
  columns.push_back(named(
      "face_groups", make_uint32_list(groups, m.face_groups ? m.face_groups->size() : 0), true));
  // Metadata is text, so the index goes through to_string and parse_part_index reads it back.
  return record_batch(std::move(columns), {{kPartIndexKey, std::to_string(part_index)},
                                           {kGroupNamesKey, group_names_json(m.group_names)},
                                           {kFacesStrideKey, "3"}});
}

// ---- reading ----

[[noreturn]] void malformed(const std::string& text) {
  // Every read-side check reports through this one path.
  throw MeshBatchError::malformed(text);
}

// Row 0 of a list column: the values view and the range of it that the row holds.
struct ListRow {
  // Child values of the list; [begin, end) are the child offsets of row 0.
  const ArrowArrayView* values;
  int64_t begin;
  int64_t end;
  int64_t size() const { return end - begin; }
};

ListRow unwrap_list_values(const ArrowArrayView& column, const char* name) {
  if (column.storage_type != NANOARROW_TYPE_LIST) {
    malformed(std::string("column ") + name + " is not ListArray");
  }
  // Only row 0 is read; any further rows are ignored.
  if (column.length < 1) malformed(std::string("empty batch for column ") + name);
  // Offsets are taken at column.offset so that a sliced list array reads its own row.
  return {column.children[0], ArrowArrayViewListChildOffset(&column, column.offset),
          ArrowArrayViewListChildOffset(&column, column.offset + 1)};
}

const ArrowArrayView& as_struct(const ListRow& row, const char* what, int children_needed) {
  if (row.values->storage_type != NANOARROW_TYPE_STRUCT) {
    malformed(std::string(what) + " inner is StructArray");
  }
  if (row.values->n_children < children_needed) {
    malformed(std::string(what) + " struct has fewer than " + std::to_string(children_needed) +
              " children");
  }
  return *row.values;
}

// The first value of `view` at logical index `at`, read in place.
template <class T>
const T* values_at(const ArrowArrayView& view, int64_t at) {
  // Buffer 1 is the values buffer of a fixed-width array; the view's offset is added for sliced
  // arrays.
  return reinterpret_cast<const T*>(view.buffer_views[1].data.data) + view.offset + at;
}

// Value k of the row: child `index` of the struct at the row's k-th element.
const float* float_child(const ArrowArrayView& s, const ListRow& row, int index, const char* name) {
  const ArrowArrayView& child = *s.children[index];
  if (child.storage_type != NANOARROW_TYPE_FLOAT) malformed(std::string(name) + " is Float32Array");
  // Index = struct offset + row start, and values_at adds the child's offset: struct offset 2 and
  // row begin 5 read child value 7.
  return values_at<float>(child, s.offset + row.begin);
}

// Walks N source columns, each `stride` values apart, as N-element records:
// random access, so that vector::assign sizes once and fills in one pass.
template <class T, std::size_t N>
class Gather {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = std::array<T, N>;
  using difference_type = std::ptrdiff_t;
  using pointer = const value_type*;
  using reference = value_type;

  // `at` counts records; each column's next record lies `stride` values further on.
  Gather(const std::array<const T*, N>& columns, std::ptrdiff_t stride, std::ptrdiff_t at)
      : columns_(columns), stride_(stride), at_(at) {}

  value_type operator*() const {
    value_type v;
    // With stride 1 and at 4 this yields {x[4], y[4], z[4]}.
    for (std::size_t c = 0; c < N; ++c) v[c] = columns_[c][at_ * stride_];
    return v;
  }
  Gather& operator++() {
    ++at_;
    return *this;
  }
  Gather operator++(int) {
    Gather old = *this;
    ++at_;
    return old;
  }
  Gather& operator--() {
    --at_;
    return *this;
  }
  Gather& operator+=(std::ptrdiff_t n) {
    at_ += n;
    return *this;
  }
  Gather operator+(std::ptrdiff_t n) const { return Gather(columns_, stride_, at_ + n); }
  // Lets assign compute the count up front and allocate once.
  std::ptrdiff_t operator-(const Gather& other) const { return at_ - other.at_; }
  bool operator==(const Gather& other) const { return at_ == other.at_; }
  bool operator!=(const Gather& other) const { return at_ != other.at_; }

 private:
  std::array<const T*, N> columns_;
  std::ptrdiff_t stride_;
  std::ptrdiff_t at_;
};

// `count` records gathered from the columns into memory that asks for huge
// pages before its first write.
template <class T, std::size_t N>
std::vector<std::array<T, N>> gather(const std::array<const T*, N>& columns, std::ptrdiff_t stride,
                                     int64_t count) {
  std::vector<std::array<T, N>> out;
  out.reserve(static_cast<std::size_t>(count));
  // Only capacity exists here, no elements; the hint covers the reserved bytes before assign first
  // writes them.
  qvo_core::memory::prefer_huge_pages(out.data(), out.capacity() * sizeof(out[0]));
  out.assign(Gather<T, N>(columns, stride, 0), Gather<T, N>(columns, stride, count));
  return out;
}

std::vector<std::array<float, 3>> extract_f32x3_struct(const ListRow& row, const char* what) {
  const ArrowArrayView& s = as_struct(row, what, 3);
  const std::array<const float*, 3> xyz = {float_child(s, row, 0, "x"), float_child(s, row, 1, "y"),
                                           float_child(s, row, 2, "z")};
  // Stride 1: each child is a contiguous column.
  return gather(xyz, 1, row.size());
}

std::vector<std::array<float, 2>> extract_f32x2_struct(const ListRow& row, const char* what) {
  const ArrowArrayView& s = as_struct(row, what, 2);
  const std::array<const float*, 2> uv = {float_child(s, row, 0, "u"), float_child(s, row, 1, "v")};
  return gather(uv, 1, row.size());
}

const uint32_t* as_uint32(const ListRow& row, const char* what) {
  if (row.values->storage_type != NANOARROW_TYPE_UINT32) {
    malformed(std::string(what) + " inner is UInt32Array");
  }
  return values_at<uint32_t>(*row.values, row.begin);
}

// The values are whole triples already: one block copy. (The buffers are
// allocated storage, in which the triples exist as implicit-lifetime
// objects.)
std::vector<std::array<uint32_t, 3>> extract_faces(const ListRow& row) {
  using Face = std::array<uint32_t, 3>;
  const auto* faces = reinterpret_cast<const Face*>(as_uint32(row, "faces"));
  // Trailing values that make no whole triple are dropped: 7 values give 2 faces.
  const auto count = static_cast<std::size_t>(row.size() / 3);
  std::vector<Face> out;
  out.reserve(count);
  qvo_core::memory::prefer_huge_pages(out.data(), count * sizeof(Face));
  out.assign(faces, faces + count);
  return out;
}

uint64_t read_part_index(const ArrowSchema& schema) {
  std::string_view text;
  uint64_t index = 0;
  // A missing key and an unparsable value both end as the same malformed error.
  if (!metadata_value(schema, kPartIndexKey, text) || !parse_part_index(text, index)) {
    malformed("missing qvo_part_index metadata");
  }
  return index;
}

std::vector<std::string> read_group_names(const ArrowSchema& schema) {
  std::string_view text;
  if (!metadata_value(schema, kGroupNamesKey, text)) return {};
  // Missing or unparsable names give an empty list, not an error.
  return detail::parse_group_names(text).value_or(std::vector<std::string>{});
}

std::pair<uint64_t, qvo_core::Mesh> record_batch_to_mesh(const RecordBatch& batch) {
  std::pair<uint64_t, qvo_core::Mesh> result;
  // Metadata is read before validation, so a metadata defect is reported ahead of array defects.
  result.first = read_part_index(*batch.schema.get());
  qvo_core::Mesh& m = result.second;
  m.group_names = read_group_names(*batch.schema.get());
  // Checked in full before any value is read.
  const nanoarrow::UniqueArrayView view = validated_view(batch);
  // Extra columns beyond five are allowed and ignored.
  if (view->n_children < 5) malformed("batch has fewer than 5 columns");
  const ArrowArrayView* const* columns = view->children;

  // Column by column, so a batch with several defects reports the first.
  m.vertices = extract_f32x3_struct(unwrap_list_values(*columns[0], "vertices"), "vertices");
  m.faces = extract_faces(unwrap_list_values(*columns[1], "faces"));
  auto normals = extract_f32x3_struct(unwrap_list_values(*columns[2], "normals"), "normals");
  // A present but empty normals list also leaves the optional unset.
  if (!normals.empty()) m.normals = std::move(normals);
  auto uvs = extract_f32x2_struct(unwrap_list_values(*columns[3], "uvs"), "uvs");
  if (!uvs.empty()) m.uvs = std::move(uvs);
  const ListRow groups = unwrap_list_values(*columns[4], "face_groups");
  // The type is checked even when the list is empty, so a wrong inner type is rejected either way.
  const uint32_t* group_values = as_uint32(groups, "face_groups");
  if (groups.size() > 0) {
    m.face_groups.emplace();
    m.face_groups->reserve(static_cast<std::size_t>(groups.size()));
    // 4 is the size of one uint32_t group value.
    qvo_core::memory::prefer_huge_pages(m.face_groups->data(), m.face_groups->capacity() * 4);
    m.face_groups->assign(group_values, group_values + groups.size());
  }
  return result;
}

}  // namespace

void check_list_length(std::string_view column, uint64_t values) {
  // Exactly kMaxListValues values still pass.
  if (values <= static_cast<uint64_t>(kMaxListValues)) return;
  throw MeshBatchError::capacity("column " + std::string(column) + " holds " +
                                 std::to_string(values) +
                                 " list values, more than 32-bit offsets can address (" +
                                 std::to_string(kMaxListValues) + ")");
}

void check_mesh_lengths(const qvo_core::Mesh& m) {
  check_list_length("vertices", m.vertices.size());
  // The product is taken in 64 bits: 800 million faces give 2.4 billion values, which exceeds the
  // limit.
  check_list_length("faces", uint64_t{m.faces.size()} * 3);
  if (m.normals) check_list_length("normals", m.normals->size());
  if (m.uvs) check_list_length("uvs", m.uvs->size());
  // Optional columns are checked only when present.
  if (m.face_groups) check_list_length("face_groups", m.face_groups->size());
}

BatchList mesh_to_record_batches(
    const std::vector<std::pair<uint64_t, const qvo_core::Mesh*>>& meshes) {
  BatchList batches;
  // One batch per entry, in the same order; each mesh pointer is dereferenced, so it must not be
  // null.
  batches.reserve(meshes.size());
  for (const auto& [part_index, mesh] : meshes) {
    batches.push_back(mesh_to_record_batch(part_index, *mesh));
  }
  return batches;
}

std::vector<std::pair<uint64_t, qvo_core::Mesh>> record_batches_to_meshes(
    const BatchList& batches) {
  std::vector<std::pair<uint64_t, qvo_core::Mesh>> meshes;
  meshes.reserve(batches.size());
  // The first malformed batch throws, and no partial list is returned.
  for (const auto& batch : batches) meshes.push_back(record_batch_to_mesh(batch));
  return meshes;
}

bool parse_part_index(std::string_view text, uint64_t& out) {
  // A single leading '+' is accepted; "+" alone becomes empty and is rejected next.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    // Rejects signs, spaces and any other non-digit before from_chars sees the text.
    if (c < '0' || c > '9') return false;
  }
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // ec reports overflow: "18446744073709551616" exceeds 64 bits and fails here.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace qvo_arrow
