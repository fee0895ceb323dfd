// Meshes as Arrow record batches: the exact schema and the reading rules,
// including batches of other shapes that must be refused.
#include <functional>
#include <optional>

#include "encoded_stream.hpp"
#include "io/arrow_mesh.hpp"
#include "io/arrow_reader.hpp"
#include "io/arrow_writer.hpp"
#include "support.hpp"
#include "support/common.hpp"

namespace {

using namespace qvo_io_test;
using qvo_arrow::BatchList;
using qvo_arrow::Column;
using qvo_arrow::Metadata;
using qvo_arrow::RecordBatch;

// Moves the batch into a one-element list for the readers that take lists.
BatchList one(RecordBatch batch) {
  BatchList list;
  list.push_back(std::move(batch));
  return list;
}

RecordBatch batch_of(const Mesh& m, uint64_t part = 0) {
  // The writer makes one batch per (part, mesh) pair, and this check confirms that for a single
  // pair.
  BatchList batches = qvo_arrow::mesh_to_record_batches({{part, &m}});
  EXPECT_EQ(batches.size(), 1u);
  return std::move(batches.front());
}

// "no error" when the batch passes nanoarrow's full validation, else its reason.
std::string validation_of(const RecordBatch& batch) {
  return qvo_test::failure_of([&] { qvo_arrow::validated_view(batch); });
}

std::pair<uint64_t, Mesh> read_one(RecordBatch batch) {
  // A batch must first pass Arrow validation, so that any later refusal comes from the mesh
  // reading rules and not from malformed Arrow.
  EXPECT_EQ(validation_of(batch), "no error");
  auto meshes = qvo_arrow::record_batches_to_meshes(one(std::move(batch)));
  EXPECT_EQ(meshes.size(), 1u);
  return meshes.front();
}

std::string refusal_of(RecordBatch batch) {
  // Expects a Malformed-kind MeshBatchError and returns what failure_of reports for it.
  return qvo_test::failure_of<qvo_arrow::MeshBatchError>(
      [&] { qvo_arrow::record_batches_to_meshes(one(std::move(batch))); },
      qvo_arrow::MeshBatchError::Kind::Malformed);
}

// name:format, "?" when nullable, children in braces.
std::string describe(const ArrowSchema& s) {
  // Uses the Arrow C data interface format strings, for example "+l" for a list, "+s" for a
  // struct, "f" for float32 and "I" for uint32, so a nullable list of uint32 reads
  // "face_groups:+l?{item:I}".
  std::string out = std::string(s.name ? s.name : "") + ":" + s.format;
  if (s.flags & ARROW_FLAG_NULLABLE) out += "?";
  if (s.n_children > 0) {
    out += "{";
    for (int64_t i = 0; i < s.n_children; ++i) out += (i ? "," : "") + describe(*s.children[i]);
    out += "}";
  }
  return out;
}

Metadata metadata_of(const ArrowSchema& s) {
  // Pairs are collected in stored order, so comparisons also check the key order.
  ArrowMetadataReader reader;
  EXPECT_EQ(ArrowMetadataReaderInit(&reader, s.metadata), NANOARROW_OK);
  Metadata out;
  ArrowStringView key, value;
  while (ArrowMetadataReaderRead(&reader, &key, &value) == NANOARROW_OK) {
    out.emplace_back(std::string(key.data, key.size_bytes),
                     std::string(value.data, value.size_bytes));
  }
  return out;
}

// Values in row `row` of a list column.
int64_t value_length(const ArrowArray& list, int64_t row) {
  const auto* offsets = static_cast<const int32_t*>(list.buffers[1]);
  // buffers[1] holds the int32 offsets, and the slice offset is added. Example: offsets {0, 2, 9}
  // with offset 1 give row 0 a length of 9 - 2 = 7.
  return offsets[list.offset + row + 1] - offsets[list.offset + row];
}

TEST(MeshBatch, SchemaIsExact) {
  const RecordBatch batch = batch_of(full_mesh(), 7);
  const std::string xyz = "item:+s{x:f,y:f,z:f}";
  std::string fields;
  for (int64_t i = 0; i < batch.schema->n_children; ++i) {
    fields += (i ? "," : "") + describe(*batch.schema->children[i]);
  }
  // vertices and faces are non-nullable lists and the three optional columns are nullable. Faces
  // are flat uint32 values whose grouping by three is given in the metadata.
  EXPECT_EQ(fields, "vertices:+l{" + xyz + "},faces:+l{item:I},normals:+l?{" + xyz +
                        "},uvs:+l?{item:+s{u:f,v:f}},face_groups:+l?{item:I}");
  // The whole mesh is a single row.
  EXPECT_EQ(batch.array->length, 1);

  // The group names are stored as a JSON array, with the quote and backslash escaped and the UTF-8
  // bytes left raw.
  EXPECT_EQ(metadata_of(*batch.schema.get()),
            (Metadata{{"qvo_part_index", "7"},
                      {"qvo_group_names", R"(["inlet \"A\"","wall\\b)"
                                          "\xC3\xA9\"]"},
                      {"qvo_faces_stride", "3"}}));
  EXPECT_EQ(validation_of(batch), "no error");
}

TEST(MeshBatch, NoNullsAndNoValidityBitmaps) {
  const RecordBatch batch = batch_of(full_mesh());
  std::function<void(const ArrowArray&, const ArrowSchema&)> check = [&](const ArrowArray& a,
                                                                         const ArrowSchema& s) {
    EXPECT_EQ(a.null_count, 0) << s.format;
    // buffers[0] is the validity bitmap, and no level of any column has one.
    EXPECT_EQ(a.buffers[0], nullptr) << s.format;
    // Walks array and schema children in step.
    for (int64_t i = 0; i < a.n_children; ++i) check(*a.children[i], *s.children[i]);
  };
  for (int64_t i = 0; i < batch.array->n_children; ++i) {
    check(*batch.array->children[i], *batch.schema->children[i]);
  }
}

TEST(MeshBatch, RoundTripAndEmptyLists) {
  const auto [part, mesh] = read_one(batch_of(full_mesh(), 12));
  EXPECT_EQ(part, 12u);
  EXPECT_EQ(mesh, full_mesh());

  // Even an empty mesh writes one row per column, each holding a zero-length list, and it reads
  // back with its optional members absent.
  RecordBatch empty = batch_of(Mesh{});
  for (int64_t i = 0; i < empty.array->n_children; ++i) {
    EXPECT_EQ(empty.array->children[i]->length, 1);
    EXPECT_EQ(value_length(*empty.array->children[i], 0), 0);
  }
  EXPECT_EQ(read_one(std::move(empty)).second, Mesh{});
}

// Builds batches of other shapes than the writer makes.
struct Shapes {
  Column list_of(Column values) {
    const int64_t n = values.array->length;
    // A one-row list over all the values, with offsets {0, n}.
    return qvo_arrow::list(std::move(values), {0, n});
  }
  template <class T>
  Column values(ArrowType type, std::vector<T> v) {
    return qvo_arrow::values(type, v.data(), static_cast<int64_t>(v.size()));
  }
  Column floats(std::vector<float> v) { return values(NANOARROW_TYPE_FLOAT, v); }
  Column u32s(std::vector<uint32_t> v) { return values(NANOARROW_TYPE_UINT32, v); }
  Column structure(std::vector<std::string> names, std::vector<Column> children) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Children are named in order, so names needs at least as many entries as there are
      // children.
      children[i] = qvo_arrow::named(names[i], std::move(children[i]), true);
    }
    return qvo_arrow::structure(std::move(children));
  }
  Column xyz(std::vector<float> x, std::vector<float> y, std::vector<float> z) {
    std::vector<Column> children;
    children.push_back(floats(x));
    children.push_back(floats(y));
    children.push_back(floats(z));
    return structure({"x", "y", "z"}, std::move(children));
  }
  Column uv(std::vector<float> u, std::vector<float> v) {
    std::vector<Column> children;
    children.push_back(floats(u));
    children.push_back(floats(v));
    return structure({"u", "v"}, std::move(children));
  }

  // The value arrays of a valid two-vertex batch.
  std::vector<Column> column_values() {
    std::vector<Column> out;
    out.push_back(xyz({1, 2}, {3, 4}, {5, 6}));
    out.push_back(u32s({0, 1, 1, 1, 0, 0, 1}));
    out.push_back(xyz({}, {}, {}));
    out.push_back(uv({}, {}));
    out.push_back(u32s({}));
    return out;
  }
  // Its columns, to be altered one at a time.
  std::vector<Column> columns() {
    std::vector<Column> out;
    for (Column& values : column_values()) out.push_back(list_of(std::move(values)));
    return out;
  }

  RecordBatch batch(std::vector<Column> cols,
                    const Metadata& metadata = {{"qvo_part_index", "3"}}) {
    for (std::size_t i = 0; i < cols.size(); ++i) {
      // The columns are renamed c0, c1 and so on, so any reading that works has to go by position,
      // and the default metadata holds only part index 3.
      cols[i] = qvo_arrow::named("c" + std::to_string(i), std::move(cols[i]), true);
    }
    return qvo_arrow::record_batch(std::move(cols), metadata);
  }
};

TEST(MeshBatch, ReadsAnyBatchOfTheGivenShape) {
  Shapes s;
  // Column names are not looked at; a faces list of 7 values is two faces.
  const auto [part, mesh] = read_one(s.batch(s.columns()));
  EXPECT_EQ(part, 3u);
  EXPECT_EQ(mesh.vertices, (std::vector<std::array<float, 3>>{{1, 3, 5}, {2, 4, 6}}));
  EXPECT_EQ(mesh.faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 1}, {1, 0, 0}}));
  // Empty optional lists read as absent members, not as empty ones.
  EXPECT_FALSE(mesh.normals || mesh.uvs || mesh.face_groups);
  EXPECT_TRUE(mesh.group_names.empty());

  // Further struct children and columns are ignored.
  auto cols = s.columns();
  std::vector<Column> four;
  for (float v : {1.f, 2.f, 3.f, 9.f}) four.push_back(s.floats({v}));
  // A fourth struct child named w and a sixth column are both ignored, and only x, y and z are
  // taken from the first three children.
  cols[0] = s.list_of(s.structure({"a", "b", "c", "w"}, std::move(four)));
  cols[1] = s.list_of(s.u32s({}));
  cols.push_back(s.list_of(s.u32s({5})));
  EXPECT_EQ(read_one(s.batch(std::move(cols))).second.vertices,
            (std::vector<std::array<float, 3>>{{1, 2, 3}}));

  // Two rows read as the first row.
  cols = s.columns();
  // The vertex offsets {0, 1, 2} put the 7s in row 0 and the 8s in row 1, while the other columns'
  // {0, n, n} put all their values in row 0 and nothing in row 1.
  cols[0] = qvo_arrow::list(s.xyz({7, 8}, {7, 8}, {7, 8}), {0, 1, 2});
  auto values = s.column_values();
  for (int i = 1; i < 5; ++i) {
    const int64_t n = values[i].array->length;
    cols[i] = qvo_arrow::list(std::move(values[i]), {0, n, n});
  }
  EXPECT_EQ(read_one(s.batch(std::move(cols))).second.vertices,
            (std::vector<std::array<float, 3>>{{7, 7, 7}}));

  // Sliced arrays read their own first row: a struct starting at its row 1,
  // a list starting at its row 1.
  cols = s.columns();
  Column sliced_struct = s.xyz({7, 1, 2}, {7, 3, 4}, {7, 5, 6});
  // Offset 1 and length 2 skip the leading 7s, leaving (1, 3, 5) and (2, 4, 6).
  sliced_struct.array->offset = 1;
  sliced_struct.array->length = 2;
  cols[0] = s.list_of(std::move(sliced_struct));
  // Row 1 of the offsets {0, 2, 9} spans values 2 to 9, which are the same seven face values as in
  // the plain batch.
  cols[1] = qvo_arrow::list(s.u32s({9, 9, 0, 1, 1, 1, 0, 0, 1}), {0, 2, 9});
  cols[1].array->offset = 1;
  cols[1].array->length = 1;
  const Mesh sliced = read_one(s.batch(std::move(cols))).second;
  EXPECT_EQ(sliced.vertices, (std::vector<std::array<float, 3>>{{1, 3, 5}, {2, 4, 6}}));
  EXPECT_EQ(sliced.faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 1}, {1, 0, 0}}));
}

TEST(MeshBatch, PartIndexAndGroupNameMetadata) {
  Shapes s;
  struct Case {
    std::string text;
    std::optional<uint64_t> part;  // none: refused
  };
  // A leading plus, leading zeros and UINT64_MAX are accepted. An empty text, a lone plus, a minus
  // sign, trailing characters, a leading space and a value one past UINT64_MAX are all refused
  // with the same message a missing key gets.
  const Case cases[] = {{"+3", 3},  {"007", 7}, {"18446744073709551615", UINT64_MAX},
                        {"", {}},   {"+", {}},  {"-1", {}},
                        {"3x", {}}, {" 3", {}}, {"18446744073709551616", {}}};
  for (const auto& c : cases) {
    RecordBatch batch = s.batch(s.columns(), {{"qvo_part_index", c.text}});
    if (c.part) {
      EXPECT_EQ(read_one(std::move(batch)).first, *c.part) << c.text;
    } else {
      EXPECT_EQ(refusal_of(std::move(batch)), "missing qvo_part_index metadata") << c.text;
    }
  }
  // A batch with no metadata at all.
  EXPECT_EQ(refusal_of(s.batch(s.columns(), {})), "missing qvo_part_index metadata");

  // Group-name text that is not a JSON array of strings does not refuse the batch. The names
  // simply read as empty.
  for (const std::string names : {"not json", "[1]", "{\"a\":1}", "[\"a\"] x", "[\"\xFF\"]"}) {
    RecordBatch batch = s.batch(s.columns(), {{"qvo_part_index", "0"}, {"qvo_group_names", names}});
    EXPECT_TRUE(read_one(std::move(batch)).second.group_names.empty()) << names;
  }
  RecordBatch named = s.batch(
      s.columns(), {{"qvo_part_index", "0"}, {"qvo_group_names", " [\"a\\u00e9\", \"b\"] "}});
  EXPECT_EQ(read_one(std::move(named)).second.group_names,
            (std::vector<std::string>{"a\xC3\xA9", "b"}));
}

TEST(MeshBatch, OtherShapesAreRefusedWithWhatWasExpected) {
  Shapes s;
  using Alter = std::function<void(std::vector<Column>&)>;
  // Each case changes the valid batch in one way. The message names the column by its role, not by
  // its c-name, together with the type that was expected.
  const std::vector<std::pair<Alter, std::string>> cases = {
      {[&](auto& c) { c[1] = s.u32s({1}); }, "column faces is not ListArray"},
      {[&](auto& c) {
         // A large list, with 64-bit offsets, does not count as a ListArray.
         c[0] = qvo_arrow::list(s.xyz({1}, {1}, {1}), {0, 1}, NANOARROW_TYPE_LARGE_LIST);
       },
       "column vertices is not ListArray"},
      {[&](auto& c) {
         // Every column becomes a list with offsets {0}, which means zero rows.
         c.clear();
         for (Column& values : s.column_values())
           c.push_back(qvo_arrow::list(std::move(values), {0}));
       },
       "empty batch for column vertices"},
      {[&](auto& c) {
         c[0] = s.list_of(s.floats({1, 2, 3}));
       },
       "vertices inner is StructArray"},
      {[&](auto& c) {
         // Signed int32 faces are refused, even though they hold the same numbers.
         c[1] = s.list_of(s.values<int32_t>(NANOARROW_TYPE_INT32, {0, 1, 2}));
       },
       "faces inner is UInt32Array"},
      {[&](auto& c) { c[2] = s.list_of(s.u32s({})); }, "normals inner is StructArray"},
      {[&](auto& c) { c[3] = s.list_of(s.floats({})); }, "uvs inner is StructArray"},
      {[&](auto& c) { c[4] = s.list_of(s.floats({})); }, "face_groups inner is UInt32Array"},
      {[&](auto& c) {
         std::vector<Column> children;
         children.push_back(s.floats({1}));
         children.push_back(s.u32s({1}));
         children.push_back(s.floats({1}));
         c[0] = s.list_of(s.structure({"x", "y", "z"}, std::move(children)));
       },
       "y is Float32Array"},
      {[&](auto& c) {
         std::vector<Column> children;
         children.push_back(s.floats({}));
         children.push_back(s.floats({}));
         children.push_back(s.values<double>(NANOARROW_TYPE_DOUBLE, {}));
         c[2] = s.list_of(s.structure({"x", "y", "z"}, std::move(children)));
       },
       "z is Float32Array"},
      {[&](auto& c) {
         std::vector<Column> children;
         children.push_back(s.u32s({}));
         children.push_back(s.floats({}));
         c[3] = s.list_of(s.structure({"u", "v"}, std::move(children)));
       },
       "u is Float32Array"},
      {[&](auto& c) {
         // Only two struct children, where three are needed.
         std::vector<Column> children;
         children.push_back(s.floats({1}));
         children.push_back(s.floats({1}));
         c[0] = s.list_of(s.structure({"x", "y"}, std::move(children)));
       },
       "vertices struct has fewer than 3 children"},
      {[&](auto& c) { c.pop_back(); }, "batch has fewer than 5 columns"},
  };
  for (const auto& [alter, message] : cases) {
    auto cols = s.columns();
    alter(cols);
    RecordBatch batch = s.batch(std::move(cols));
    // ASSERT stops the test, because a batch that is not valid Arrow would say nothing about the
    // mesh rules.
    ASSERT_EQ(validation_of(batch), "no error") << message;
    EXPECT_EQ(refusal_of(std::move(batch)), message);
  }
}

TEST(MeshBatch, ListsBeyond32BitOffsetsAreRefused) {
  // 2147483647 is the largest int32 list offset. One more value is a Capacity error whose text
  // names the column and the count.
  EXPECT_NO_THROW(qvo_arrow::check_list_length("faces", 2147483647));
  try {
    qvo_arrow::check_list_length("faces", 2147483648);
    ADD_FAILURE() << "accepted";
  } catch (const qvo_arrow::MeshBatchError& e) {
    EXPECT_EQ(e.kind(), qvo_arrow::MeshBatchError::Kind::Capacity);
    EXPECT_NE(e.text().find("column faces holds 2147483648 list values"), std::string::npos)
        << e.text();
  }
}

}  // namespace

namespace {

// Collects a stream's bytes, the gathered pieces included.
class Collect : public qvo_arrow::ByteSink {
 public:
  std::string bytes;
  void write(std::string_view b) override { bytes.append(b); }
  // Hands out a buffer of n bytes that the stream fills. The buffer is reused, so the pointer only
  // holds until the next reserve.
  char* reserve(std::size_t n) override {
    spare.resize(n);
    return spare.data();
  }
  // Appends the first n bytes that were filled in the reserved buffer.
  void advance(std::size_t n) override { bytes.append(spare.data(), n); }

 private:
  std::string spare;
};

// Vertex i is (i, i/2, -i), and consecutive triples form a strip, so 5 vertices give 3 faces and
// fewer than 3 vertices give none. Every face is in group 7.
Mesh sized_mesh(std::size_t vertices, bool normals, bool uvs, bool groups) {
  Mesh m;
  for (std::size_t i = 0; i < vertices; ++i) {
    m.vertices.push_back({float(i), float(i) * 0.5f, -float(i)});
    if (i + 2 < vertices) m.faces.push_back({uint32_t(i), uint32_t(i + 1), uint32_t(i + 2)});
  }
  if (normals) m.normals = std::vector<std::array<float, 3>>(vertices, {0.f, 0.f, 1.f});
  if (uvs) m.uvs = std::vector<std::array<float, 2>>(vertices, {0.25f, 0.75f});
  if (groups) m.face_groups = std::vector<uint32_t>(m.faces.size(), 7);
  return m;
}

}  // namespace

// The stream made straight from the meshes is the stream of the record
// batches that mesh_to_record_batches builds, byte for byte.
TEST(MeshStream, SameBytesAsTheEncodedBatches) {
  // Covers the empty mesh, the fixtures, and sizes up to 5000 vertices with different mixes of
  // optional columns.
  const std::vector<Mesh> meshes = {Mesh{},
                                    full_mesh(),
                                    grouped_mesh(),
                                    sized_mesh(1, false, true, false),
                                    sized_mesh(17, true, false, true),
                                    sized_mesh(5000, true, true, true)};
  std::vector<std::vector<std::pair<uint64_t, const Mesh*>>> cases;
  // Each mesh is written alone with part index i*3. The final case has all six meshes with part
  // indices falling from 6 to 1.
  for (std::size_t i = 0; i < meshes.size(); ++i) cases.push_back({{i * 3, &meshes[i]}});
  std::vector<std::pair<uint64_t, const Mesh*>> all;
  for (std::size_t i = 0; i < meshes.size(); ++i) all.emplace_back(meshes.size() - i, &meshes[i]);
  cases.push_back(all);
  for (const auto& parts : cases) {
    const std::string want = stream_of_batches(qvo_arrow::mesh_to_record_batches(parts));
    const qvo_arrow::MeshStream stream(parts);
    Collect got;
    stream.write_to(got);
    // The size that MeshStream reports must equal the bytes it actually writes.
    EXPECT_EQ(stream.size(), want.size()) << parts.size() << " meshes";
    EXPECT_TRUE(got.bytes == want) << parts.size() << " meshes, first part " << parts[0].first;
  }
}

namespace {

using MeshList = std::vector<std::pair<uint64_t, Mesh>>;

MeshList general_meshes(std::string_view stream) {
  return qvo_arrow::record_batches_to_meshes(qvo_arrow::read_stream(stream, int64_t{1} << 30));
}

std::optional<MeshList> plain_meshes(std::string_view stream) {
  qvo_arrow::MemorySource source(stream);
  // Reads the whole buffer. The result is empty when the plain reader declines the stream.
  return qvo_arrow::read_plain_meshes(source, 0, stream.size());
}

}  // namespace

// The reader of the writer's own form reads what MeshStream writes, and
// whatever it reads it reads as the general reader does; other shapes it
// leaves to the general reader.
TEST(PlainReader, ReadsTheWritersFormAsTheGeneralReaderDoes) {
  const std::vector<Mesh> meshes = {full_mesh(), Mesh{}, grouped_mesh(),
                                    sized_mesh(20000, true, true, true)};
  std::vector<std::pair<uint64_t, const Mesh*>> parts;
  // Part indices 1, 3, 5 and 7.
  for (std::size_t i = 0; i < meshes.size(); ++i) parts.emplace_back(2 * i + 1, &meshes[i]);
  Collect written;
  qvo_arrow::MeshStream(parts).write_to(written);
  const auto plain = plain_meshes(written.bytes);
  // The writer's own output must always be accepted.
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, general_meshes(written.bytes));

  Shapes s;
  std::vector<std::vector<Column>> others;
  others.push_back(s.columns());  // seven face values: two faces
  std::vector<Column> two_rows;
  two_rows.push_back(qvo_arrow::list(s.xyz({7, 8}, {7, 8}, {7, 8}), {0, 1, 2}));
  auto values = s.column_values();
  for (int i = 1; i < 5; ++i) {
    const int64_t n = values[i].array->length;
    two_rows.push_back(qvo_arrow::list(std::move(values[i]), {0, n, n}));
  }
  others.push_back(std::move(two_rows));
  auto extra_column = s.columns();
  extra_column.push_back(s.list_of(s.u32s({5})));
  others.push_back(std::move(extra_column));
  for (auto& columns : others) {
    const std::string stream = stream_of_batches(one(s.batch(std::move(columns))));
    const auto read = plain_meshes(stream);
    // The plain reader may decline these shapes, but whatever it does read must match the general
    // reader.
    if (read) {
      EXPECT_EQ(*read, general_meshes(stream));
    }
  }
}

// A source that ends before the stream does (a file that shrank while it
// was read) gives nothing, whatever the cut, never a crash.
TEST(PlainReader, SourceEndingEarlyGivesNothing) {
  const Mesh m = sized_mesh(300, true, false, true);
  Collect written;
  // Two parts share one mesh, so the stream has more than one batch to cut through.
  qvo_arrow::MeshStream({{0, &m}, {1, &m}}).write_to(written);
  // Cuts every 7 bytes, starting from an empty source.
  for (std::size_t cut = 0; cut < written.bytes.size(); cut += 7) {
    qvo_arrow::MemorySource source(std::string_view(written.bytes).substr(0, cut));
    // The full length is still passed as the expected size, while the source holds only cut bytes.
    EXPECT_FALSE(qvo_arrow::read_plain_meshes(source, 0, written.bytes.size())) << cut;
  }
}
