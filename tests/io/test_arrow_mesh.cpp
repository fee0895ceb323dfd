// Meshes as Arrow record batches: the exact schema and the reading rules,
// including batches of other shapes that must be refused.
#include <arrow/api.h>

#include <functional>
#include <optional>

#include "io/arrow_mesh.hpp"
#include "support.hpp"

namespace {

using namespace qvo_io_test;
using qvo_arrow::BatchList;

std::shared_ptr<arrow::RecordBatch> batch_of(const Mesh& m, uint64_t part = 0) {
  auto batches = qvo_arrow::mesh_to_record_batches({{part, &m}});
  EXPECT_TRUE(batches.ok()) << batches.status().ToString();
  return batches->front();
}

std::pair<uint64_t, Mesh> read_one(const std::shared_ptr<arrow::RecordBatch>& batch) {
  EXPECT_TRUE(batch->ValidateFull().ok()) << batch->ValidateFull().ToString();
  auto meshes = qvo_arrow::record_batches_to_meshes({batch});
  EXPECT_EQ(meshes.size(), 1u);
  return meshes.front();
}

std::string refusal_of(const std::shared_ptr<arrow::RecordBatch>& batch) {
  try {
    qvo_arrow::record_batches_to_meshes({batch});
  } catch (const qvo_arrow::MeshBatchError& e) {
    return e.what();
  }
  return "<accepted>";
}

TEST(MeshBatch, SchemaIsExact) {
  const auto batch = batch_of(full_mesh(), 7);
  const auto xyz = arrow::struct_({arrow::field("x", arrow::float32(), false),
                                   arrow::field("y", arrow::float32(), false),
                                   arrow::field("z", arrow::float32(), false)});
  const auto uv = arrow::struct_(
      {arrow::field("u", arrow::float32(), false), arrow::field("v", arrow::float32(), false)});
  const auto u32_list = arrow::list(arrow::field("item", arrow::uint32(), false));
  const auto expected = arrow::schema({
      arrow::field("vertices", arrow::list(arrow::field("item", xyz, false)), false),
      arrow::field("faces", u32_list, false),
      arrow::field("normals", arrow::list(arrow::field("item", xyz, false)), true),
      arrow::field("uvs", arrow::list(arrow::field("item", uv, false)), true),
      arrow::field("face_groups", u32_list, true),
  });
  EXPECT_TRUE(batch->schema()->Equals(*expected, /*check_metadata=*/false))
      << batch->schema()->ToString();
  EXPECT_EQ(batch->num_rows(), 1);

  const auto& metadata = *batch->schema()->metadata();
  ASSERT_EQ(metadata.size(), 3);
  EXPECT_EQ(metadata.Get("qvo_part_index").ValueOrDie(), "7");
  EXPECT_EQ(metadata.Get("qvo_group_names").ValueOrDie(), R"(["inlet \"A\"","wall\\b)"
                                                          "\xC3\xA9\"]");
  EXPECT_EQ(metadata.Get("qvo_faces_stride").ValueOrDie(), "3");
  EXPECT_TRUE(batch->ValidateFull().ok());
}

TEST(MeshBatch, NoNullsAndNoValidityBitmaps) {
  const auto batch = batch_of(full_mesh());
  std::function<void(const arrow::ArrayData&)> check = [&](const arrow::ArrayData& data) {
    EXPECT_EQ(data.GetNullCount(), 0);
    EXPECT_EQ(data.buffers[0], nullptr) << data.type->ToString();
    for (const auto& child : data.child_data) check(*child);
  };
  for (const auto& column : batch->columns()) check(*column->data());
}

TEST(MeshBatch, RoundTripAndEmptyLists) {
  const auto [part, mesh] = read_one(batch_of(full_mesh(), 12));
  EXPECT_EQ(part, 12u);
  EXPECT_EQ(mesh, full_mesh());

  const auto empty = batch_of(Mesh{});
  for (const auto& column : empty->columns()) {
    EXPECT_EQ(column->length(), 1);
    EXPECT_EQ(std::static_pointer_cast<arrow::ListArray>(column)->value_length(0), 0);
  }
  EXPECT_EQ(read_one(empty).second, Mesh{});
}

// Builds batches of other shapes than the writer makes.
struct Shapes {
  std::shared_ptr<arrow::Array> list_of(std::shared_ptr<arrow::Array> values) {
    return arrow::ListArray::FromArrays(*offsets({0, static_cast<int32_t>(values->length())}),
                                        *values)
        .ValueOrDie();
  }
  std::shared_ptr<arrow::Array> offsets(std::vector<int32_t> v) {
    arrow::Int32Builder b;
    EXPECT_TRUE(b.AppendValues(v).ok());
    return b.Finish().ValueOrDie();
  }
  template <class Builder, class T>
  std::shared_ptr<arrow::Array> values(std::vector<T> v) {
    Builder b;
    EXPECT_TRUE(b.AppendValues(v).ok());
    return b.Finish().ValueOrDie();
  }
  std::shared_ptr<arrow::Array> floats(std::vector<float> v) {
    return values<arrow::FloatBuilder>(v);
  }
  std::shared_ptr<arrow::Array> u32s(std::vector<uint32_t> v) {
    return values<arrow::UInt32Builder>(v);
  }
  std::shared_ptr<arrow::Array> structure(std::vector<std::string> names,
                                          std::vector<std::shared_ptr<arrow::Array>> children) {
    return arrow::StructArray::Make(children, names).ValueOrDie();
  }
  std::shared_ptr<arrow::Array> xyz(std::vector<float> x, std::vector<float> y,
                                    std::vector<float> z) {
    return structure({"x", "y", "z"}, {floats(x), floats(y), floats(z)});
  }

  // Columns of a valid two-vertex batch, to be altered one at a time.
  std::vector<std::shared_ptr<arrow::Array>> columns() {
    return {list_of(xyz({1, 2}, {3, 4}, {5, 6})), list_of(u32s({0, 1, 1, 1, 0, 0, 1})),
            list_of(xyz({}, {}, {})), list_of(structure({"u", "v"}, {floats({}), floats({})})),
            list_of(u32s({}))};
  }

  std::shared_ptr<arrow::RecordBatch> batch(std::vector<std::shared_ptr<arrow::Array>> cols,
                                            std::shared_ptr<arrow::KeyValueMetadata> metadata =
                                                arrow::key_value_metadata({"qvo_part_index"},
                                                                          {"3"})) {
    arrow::FieldVector fields;
    for (std::size_t i = 0; i < cols.size(); ++i) {
      fields.push_back(arrow::field("c" + std::to_string(i), cols[i]->type()));
    }
    return arrow::RecordBatch::Make(arrow::schema(fields, metadata), cols.front()->length(), cols);
  }
};

TEST(MeshBatch, ReadsAnyBatchOfTheGivenShape) {
  Shapes s;
  // Column names are not looked at; a faces list of 7 values is two faces.
  const auto [part, mesh] = read_one(s.batch(s.columns()));
  EXPECT_EQ(part, 3u);
  EXPECT_EQ(mesh.vertices, (std::vector<std::array<float, 3>>{{1, 3, 5}, {2, 4, 6}}));
  EXPECT_EQ(mesh.faces, (std::vector<std::array<uint32_t, 3>>{{0, 1, 1}, {1, 0, 0}}));
  EXPECT_FALSE(mesh.normals || mesh.uvs || mesh.face_groups);
  EXPECT_TRUE(mesh.group_names.empty());

  // Further struct children and columns are ignored.
  auto cols = s.columns();
  cols[0] = s.list_of(s.structure({"a", "b", "c", "w"},
                                  {s.floats({1}), s.floats({2}), s.floats({3}), s.floats({9})}));
  cols[1] = s.list_of(s.u32s({}));
  cols.push_back(s.list_of(s.u32s({5})));
  EXPECT_EQ(read_one(s.batch(cols)).second.vertices,
            (std::vector<std::array<float, 3>>{{1, 2, 3}}));

  // Two rows read as the first row.
  cols = s.columns();
  const auto two_rows =
      arrow::ListArray::FromArrays(*s.offsets({0, 1, 2}), *s.xyz({7, 8}, {7, 8}, {7, 8}))
          .ValueOrDie();
  cols[0] = two_rows;
  for (int i = 1; i < 5; ++i) {
    auto single = std::static_pointer_cast<arrow::ListArray>(cols[i]);
    cols[i] =
        arrow::ListArray::FromArrays(*s.offsets({0, static_cast<int32_t>(single->value_length(0)),
                                                 static_cast<int32_t>(single->value_length(0))}),
                                     *single->values())
            .ValueOrDie();
  }
  EXPECT_EQ(read_one(s.batch(cols)).second.vertices,
            (std::vector<std::array<float, 3>>{{7, 7, 7}}));
}

TEST(MeshBatch, PartIndexAndGroupNameMetadata) {
  Shapes s;
  struct Case {
    std::string text;
    std::optional<uint64_t> part;  // none: refused
  };
  const Case cases[] = {{"+3", 3},  {"007", 7}, {"18446744073709551615", UINT64_MAX},
                        {"", {}},   {"+", {}},  {"-1", {}},
                        {"3x", {}}, {" 3", {}}, {"18446744073709551616", {}}};
  for (const auto& c : cases) {
    const auto batch =
        s.batch(s.columns(), arrow::key_value_metadata({"qvo_part_index"}, {c.text}));
    if (c.part) {
      EXPECT_EQ(read_one(batch).first, *c.part) << c.text;
    } else {
      EXPECT_EQ(refusal_of(batch), "missing qvo_part_index metadata") << c.text;
    }
  }
  EXPECT_EQ(refusal_of(s.batch(s.columns(), nullptr)), "missing qvo_part_index metadata");

  for (const std::string names : {"not json", "[1]", "{\"a\":1}", "[\"a\"] x", "[\"\xFF\"]"}) {
    const auto batch =
        s.batch(s.columns(),
                arrow::key_value_metadata({"qvo_part_index", "qvo_group_names"}, {"0", names}));
    EXPECT_TRUE(read_one(batch).second.group_names.empty()) << names;
  }
  const auto named =
      s.batch(s.columns(), arrow::key_value_metadata({"qvo_part_index", "qvo_group_names"},
                                                     {"0", " [\"a\\u00e9\", \"b\"] "}));
  EXPECT_EQ(read_one(named).second.group_names, (std::vector<std::string>{"a\xC3\xA9", "b"}));
}

TEST(MeshBatch, OtherShapesAreRefusedWithWhatWasExpected) {
  Shapes s;
  using Alter = std::function<void(std::vector<std::shared_ptr<arrow::Array>>&)>;
  const auto empty_list = [&](std::shared_ptr<arrow::Array> values) {
    return arrow::ListArray::FromArrays(*s.offsets({0}), *values).ValueOrDie();
  };
  const std::vector<std::pair<Alter, std::string>> cases = {
      {[&](auto& c) { c[1] = s.u32s({1}); }, "column faces is not ListArray"},
      {[&](auto& c) {
         c[0] = arrow::LargeListArray::FromArrays(*s.values<arrow::Int64Builder, int64_t>({0, 1}),
                                                  *s.xyz({1}, {1}, {1}))
                    .ValueOrDie();
       },
       "column vertices is not ListArray"},
      {[&](auto& c) {
         for (auto& col : c)
           col = empty_list(std::static_pointer_cast<arrow::ListArray>(col)->values());
       },
       "empty batch for column vertices"},
      {[&](auto& c) {
         c[0] = s.list_of(s.floats({1, 2, 3}));
       },
       "vertices inner is StructArray"},
      {[&](auto& c) {
         c[1] = s.list_of(s.values<arrow::Int32Builder, int32_t>({0, 1, 2}));
       },
       "faces inner is UInt32Array"},
      {[&](auto& c) { c[2] = s.list_of(s.u32s({})); }, "normals inner is StructArray"},
      {[&](auto& c) { c[3] = s.list_of(s.floats({})); }, "uvs inner is StructArray"},
      {[&](auto& c) { c[4] = s.list_of(s.floats({})); }, "face_groups inner is UInt32Array"},
      {[&](auto& c) {
         c[0] =
             s.list_of(s.structure({"x", "y", "z"}, {s.floats({1}), s.u32s({1}), s.floats({1})}));
       },
       "y is Float32Array"},
      {[&](auto& c) {
         c[2] =
             s.list_of(s.structure({"x", "y", "z"}, {s.floats({}), s.floats({}),
                                                     s.values<arrow::DoubleBuilder, double>({})}));
       },
       "z is Float32Array"},
      {[&](auto& c) {
         c[3] = s.list_of(s.structure({"u", "v"}, {s.u32s({}), s.floats({})}));
       },
       "u is Float32Array"},
      {[&](auto& c) {
         c[0] = s.list_of(s.structure({"x", "y"}, {s.floats({1}), s.floats({1})}));
       },
       "vertices struct has fewer than 3 children"},
      {[&](auto& c) { c.pop_back(); }, "batch has fewer than 5 columns"},
  };
  for (const auto& [alter, message] : cases) {
    auto cols = s.columns();
    alter(cols);
    const auto batch = s.batch(cols);
    ASSERT_TRUE(batch->ValidateFull().ok()) << message << ": " << batch->ValidateFull().ToString();
    EXPECT_EQ(refusal_of(batch), message);
  }
}

TEST(MeshBatch, ListsBeyond32BitOffsetsAreRefused) {
  EXPECT_TRUE(qvo_arrow::check_list_length("faces", 2147483647).ok());
  const arrow::Status st = qvo_arrow::check_list_length("faces", 2147483648);
  EXPECT_TRUE(st.IsCapacityError());
  EXPECT_NE(st.ToString().find("column faces holds 2147483648 list values"), std::string::npos)
      << st.ToString();
}

}  // namespace
