// The .qvob container: version 3 written and read, versions 1 and 2 read,
// and the header checks in their order.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <thread>

#include "core/json/write.hpp"
#include "io/container_json.hpp"
#include "support.hpp"

namespace {

using namespace qvo_io_test;
using qvo_io::IoError;
using Kind = qvo_io::IoError::Kind;

std::string compact(const Document& doc) {
  return qvo_core::document_to_json(doc, qvo_json::JsonLayout::compact);
}

// The document as a version-3 writer puts it in the JSON section.
Document emptied(Document doc) {
  for (auto& part : doc.parts) {
    if (Mesh* m = part.geometry.mesh()) {
      Mesh names_only;
      names_only.group_names = m->group_names;
      *m = names_only;
    }
  }
  return doc;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

void expect_parse_error(std::string_view file, const std::string& message) {
  const IoError e = io_error_of([&] { qvo_io::from_binary(file); });
  EXPECT_EQ(e.kind(), Kind::Parse) << message;
  EXPECT_EQ(e.text(), "parse error: " + message);
}

TEST(Container, ThreePartsRoundTripWithEachMeshOnItsPart) {
  const Document doc = three_part_document();
  const std::string file = qvo_io::to_binary(doc);
  EXPECT_EQ(qvo_io::from_binary(file), doc);
}

TEST(Container, StreamIsReadAtAnyAddress) {
  const Document doc = three_part_document();
  const std::string file = qvo_io::to_binary(doc);
  std::string shifted(file.size() + 16, '\0');
  for (std::size_t shift = 0; shift < 16; ++shift) {
    shifted.replace(shift, file.size(), file);
    EXPECT_EQ(qvo_io::from_binary(std::string_view(shifted).substr(shift, file.size())), doc)
        << shift;
  }
}

TEST(Container, Version3JsonSectionIsWhereTheHeaderPutsIt) {
  const Document doc = three_part_document();
  const V3Parts parts = split_v3(qvo_io::to_binary(doc));
  std::string file("QVOB\x03\0\0\0", 8);
  put_le(file, 40, 8);
  put_le(file, parts.json.size(), 8);
  file += std::string(16, '\x7F') + parts.json + parts.stream;
  EXPECT_EQ(qvo_io::from_binary(file), doc);
}

TEST(Container, Version3Layout) {
  const Document doc = three_part_document();
  const std::string file = qvo_io::to_binary(doc);
  ASSERT_GT(file.size(), 24u);
  EXPECT_EQ(file.substr(0, 8), std::string("QVOB\x03\0\0\0", 8));
  EXPECT_EQ(get_le(file, 8, 8), 24u);
  const V3Parts parts = split_v3(file);
  EXPECT_EQ(parts.json, "{\"document\":" + compact(emptied(doc)) +
                            ",\"meshes\":[{\"part\":0,\"vertices\":0,\"faces\":0},"
                            "{\"part\":2,\"vertices\":0,\"faces\":0}]}");
  // The JSON keeps the stored box of the full mesh and the content hash.
  EXPECT_NE(parts.json.find(doc.provenance.content_hash), std::string::npos);
  EXPECT_FALSE(parts.stream.empty());
}

TEST(Container, DocumentWithoutMeshesIsHeaderAndJsonOnly) {
  const Document doc = brep_only_document();
  const std::string file = qvo_io::to_binary(doc);
  const V3Parts parts = split_v3(file);
  EXPECT_EQ(parts.json, "{\"document\":" + compact(doc) + ",\"meshes\":[]}");
  EXPECT_EQ(file.size(), 24 + parts.json.size());
  EXPECT_EQ(qvo_io::from_binary(file), doc);
}

// The stream writes absent and empty lists alike; the mesh entry names the
// lists that are present but empty, so each comes back as it was. A file
// written before the entries named them reads them absent, as it did.
TEST(Container, EmptyOptionalListsReadBackPresentAndAbsentOnesAbsent) {
  Mesh m = grouped_mesh();
  m.normals = std::vector<std::array<float, 3>>{};
  m.uvs = std::vector<std::array<float, 2>>{};
  m.face_groups = std::vector<uint32_t>{};
  std::vector<Part> parts;
  parts.push_back(Part::create("p", {m}));
  parts.push_back(Part::create("empty", {Mesh{}}));
  Mesh only_uvs = full_mesh();
  only_uvs.normals.reset();
  only_uvs.uvs->clear();
  parts.push_back(Part::create("uvs", {only_uvs}));
  const Document doc = Document::create(std::move(parts));

  const std::string file = qvo_io::to_binary(doc);
  EXPECT_EQ(qvo_io::from_binary(file), doc);
  const V3Parts v3 = split_v3(file);
  const std::string head = "{\"document\":" + compact(emptied(doc)) + ",\"meshes\":";
  EXPECT_EQ(v3.json, head +
                         "[{\"part\":0,\"vertices\":0,\"faces\":0,\"normals\":0,\"uvs\":0,"
                         "\"face_groups\":0},{\"part\":1,\"vertices\":0,\"faces\":0},"
                         "{\"part\":2,\"vertices\":0,\"faces\":0,\"uvs\":0}]}");

  const Document before =
      qvo_io::from_binary(make_v3(head + "[[0,0,0],[1,0,0],[2,0,0]]}", v3.stream));
  const Mesh& got = *before.parts[0].geometry.mesh();
  EXPECT_EQ(got.vertices, m.vertices);
  EXPECT_FALSE(got.normals || got.uvs || got.face_groups);
  EXPECT_EQ(*before.parts[1].geometry.mesh(), Mesh{});
  EXPECT_FALSE(before.parts[2].geometry.mesh()->uvs);
  // An entry naming a list the stream fills keeps the stream's values.
  const Document named =
      qvo_io::from_binary(make_v3(head + "[[0,0,0],[1,0,0],[2,0,0,7,7,7]]}", v3.stream));
  const Mesh& third = *named.parts[2].geometry.mesh();
  EXPECT_EQ(third.face_groups, only_uvs.face_groups);
  EXPECT_EQ(third.normals, (std::vector<std::array<float, 3>>{}));
}

TEST(Container, HeaderChecksInOrder) {
  const std::string v3 = qvo_io::to_binary(brep_only_document());
  std::string huge_offset = v3;
  for (int k = 8; k < 16; ++k) huge_offset[k] = '\xFF';
  huge_offset.replace(16, 8, bytes({2, 0, 0, 0, 0, 0, 0, 0}));
  std::string beyond = v3;
  std::string length;
  put_le(length, v3.size() - 23, 8);
  beyond.replace(16, 8, length);

  struct Case {
    std::string file;
    std::string message;
  };
  const Case cases[] = {
      {"", "binary too short"},
      {std::string("QVOB\x03\0\0\0", 8), "binary too short"},
      {"QVOB\x03"
       "abcd",
       "v3 header too short"},
      {"QVOX\x03"
       "abcdefgh",
       "bad magic bytes"},
      {std::string("QVOB\0abcd", 9), "unsupported binary version 0, expected 1, 2, or 3"},
      {"QVOB\xFF"
       "abcd",
       "unsupported binary version 255, expected 1, 2, or 3"},
      {huge_offset, "json offset+len overflow"},
      {beyond, "json section beyond file"},
      {"QVOB\x02" + std::string(26, '\0'), "v2 header too short"},
      {"QVOB\x01" + bytes({5, 0, 0, 0}) + "{}", "payload truncated"},
  };
  for (const auto& c : cases) expect_parse_error(c.file, c.message);
}

// The magic is checked whatever road the bytes take: in memory, and from a
// file whose stream is in the writer's own form (read without holding the
// file whole).
TEST(Container, BadMagicIsRefusedInMemoryAndFromFiles) {
  std::string file = qvo_io::to_binary(three_part_document());
  file.replace(0, 4, "QVOX");
  expect_parse_error(file, "bad magic bytes");
  ScratchDir dir;
  for (const char* name : {"bad.qvob", "BAD.Qvob"}) {
    write_file(dir / name, file);
    const IoError e = io_error_of([&] { qvo_io::load(dir / name); });
    EXPECT_EQ(e.kind(), Kind::Parse) << name;
    EXPECT_EQ(e.text(), "parse error: bad magic bytes") << name;
  }
}

TEST(Container, JsonSectionFailuresAreJsonKind) {
  const IoError bad =
      io_error_of([] { qvo_io::from_binary(qvo_io_test::make_v3("{\"meshes\":[]}", "")); });
  EXPECT_EQ(bad.kind(), Kind::Json);
  EXPECT_EQ(bad.text(), "missing field `document` at line 1 column 13");

  const std::string doc = compact(brep_only_document());
  const std::string twice = "{\"document\":" + doc + ",\"meshes\":[{\"part\":0,\"part\":0}]}";
  const IoError dup = io_error_of([&] { qvo_io::from_binary(make_v3(twice, "")); });
  EXPECT_EQ(dup.kind(), Kind::Json);
  EXPECT_TRUE(dup.text().starts_with("duplicate field `part`")) << dup.text();

  const std::string short_entry = "{\"document\":" + doc + ",\"meshes\":[[0,0]]}";
  const IoError len = io_error_of([&] { qvo_io::from_binary(make_v3(short_entry, "")); });
  EXPECT_TRUE(
      len.text().starts_with("invalid length 2, expected struct V2MeshEntry with 6 elements"))
      << len.text();
}

TEST(Container, Version3StreamFailures) {
  const Document doc = three_part_document();
  const V3Parts parts = split_v3(qvo_io::to_binary(doc));

  // Entries but nothing after the JSON: the meshes would be lost silently.
  expect_parse_error(make_v3(parts.json, ""), "mesh stream missing");

  const IoError garbage =
      io_error_of([&] { qvo_io::from_binary(make_v3(parts.json, "not arrow at all")); });
  EXPECT_EQ(garbage.kind(), Kind::Parse);
  EXPECT_TRUE(garbage.text().starts_with("parse error: Arrow IPC reader: ")) << garbage.text();

  // Cuts of the stream are refused, never a crash. A cut between two
  // messages leaves a shorter valid stream (the end marker is optional),
  // which holds fewer batches than the entries name.
  std::size_t truncated = 0;
  for (std::size_t cut = 4; cut < parts.stream.size(); cut += 4) {
    const std::string file = make_v3(parts.json, parts.stream.substr(0, cut));
    try {
      // Only the end-of-stream marker may be cut off.
      EXPECT_EQ(qvo_io::from_binary(file), doc) << cut;
      EXPECT_GE(cut + 8, parts.stream.size()) << cut;
    } catch (const IoError& e) {
      EXPECT_EQ(e.kind(), Kind::Parse) << cut;
      if (e.text() == "parse error: mesh stream truncated") {
        ++truncated;
      } else {
        EXPECT_TRUE(e.text().starts_with("parse error: Arrow IPC read")) << cut << ": " << e.text();
      }
    }
  }
  // After the schema message and after the first of the two batches.
  EXPECT_EQ(truncated, 2u);
}

TEST(Container, Version3Placement) {
  const Document doc = three_part_document();
  const V3Parts parts = split_v3(qvo_io::to_binary(doc));
  const std::string head = "{\"document\":" + compact(emptied(doc)) + ",\"meshes\":";

  // An entry naming the part count is out of bounds.
  expect_parse_error(make_v3(head + "[{\"part\":3,\"vertices\":0,\"faces\":0}]}", parts.stream),
                     "mesh part index out of bounds");

  // Entries decide the parts, whatever the stream says; entries in array form.
  const Document swapped =
      qvo_io::from_binary(make_v3(head + "[[2,0,0],[0,0,0,null]]}", parts.stream));
  Mesh first = *doc.parts[0].geometry.mesh();
  Mesh third = *doc.parts[2].geometry.mesh();
  std::swap(first.group_names, third.group_names);  // group names stay with the part's JSON
  EXPECT_EQ(*swapped.parts[2].geometry.mesh(), first);
  EXPECT_EQ(*swapped.parts[0].geometry.mesh(), third);

  // A batch without an entry goes to the stream schema's part index, which
  // is that of the first mesh written; the later batch replaces the earlier.
  const Document fewer = qvo_io::from_binary(make_v3(head + "[]}", parts.stream));
  Mesh expected = *doc.parts[2].geometry.mesh();
  expected.group_names = doc.parts[0].geometry.mesh()->group_names;
  EXPECT_EQ(*fewer.parts[0].geometry.mesh(), expected);
  EXPECT_EQ(*fewer.parts[2].geometry.mesh(), *emptied(doc).parts[2].geometry.mesh());

  // A mesh placed on a B-rep part has no group names.
  const Document on_brep_doc =
      qvo_io::from_binary(make_v3(head + "[[1,0,0],[2,0,0]]}", parts.stream));
  Mesh on_brep = *doc.parts[0].geometry.mesh();
  on_brep.group_names.clear();
  EXPECT_EQ(*on_brep_doc.parts[1].geometry.mesh(), on_brep);

  // More entries than batches: the stream lost meshes.
  expect_parse_error(make_v3(head + "[[1,0,0],[2,0,0],[0,0,0]]}", parts.stream),
                     "mesh stream truncated");
}

TEST(Container, Version1ReadsTheWholeDocumentFromJson) {
  const Document doc = three_part_document();
  const std::string json = compact(doc);
  std::string file = "QVOB\x01";
  put_le(file, json.size(), 4);
  file += json;
  EXPECT_EQ(qvo_io::from_binary(file), doc);
  EXPECT_EQ(qvo_io::from_binary(file + "trailing bytes are not read"), doc);

  std::string broken = "QVOB\x01";
  put_le(broken, 3, 4);
  broken += "{]}";
  const IoError e = io_error_of([&] { qvo_io::from_binary(broken); });
  EXPECT_EQ(e.kind(), Kind::Json);
}

// ---- version 2: aligned buffers named by index ----

class V2File {
 public:
  // Adds a buffer at the next 64-byte boundary; returns its index.
  template <class T>
  uint64_t add(const std::vector<T>& values) {
    std::string data(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    return add_bytes(data);
  }
  uint64_t add_bytes(const std::string& data) {
    table_.push_back({0, data.size()});
    data_.push_back(data);
    return table_.size() - 1;
  }
  // Overrides a table row as a hostile file would.
  void set_row(uint64_t index, uint64_t offset, uint64_t length) {
    table_[index] = {offset, length};
    fixed_.push_back(index);
  }

  std::string build(const std::string& json) const {
    std::string out("QVOB\x02\0\0\0", 8);
    const std::size_t table_end = 32 + 16 * table_.size();
    put_le(out, table_end, 8);
    put_le(out, json.size(), 8);
    put_le(out, table_.size(), 4);
    put_le(out, 0, 4);
    std::string body = json;
    std::vector<std::pair<uint64_t, uint64_t>> rows = table_;
    for (std::size_t i = 0; i < data_.size(); ++i) {
      while ((table_end + body.size()) % 64 != 0) body.push_back('\0');
      if (std::find(fixed_.begin(), fixed_.end(), i) == fixed_.end()) {
        rows[i] = {table_end + body.size(), data_[i].size()};
      }
      body += data_[i];
    }
    for (const auto& [offset, length] : rows) {
      put_le(out, offset, 8);
      put_le(out, length, 8);
    }
    return out + body;
  }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> table_;
  std::vector<std::string> data_;
  std::vector<uint64_t> fixed_;
};

struct V2Sample {
  Document doc = three_part_document();
  V2File file;
  std::string head = "{\"document\":" + compact(emptied(doc)) + ",\"meshes\":";
  uint64_t vertices, faces, normals, uvs, groups;

  V2Sample() {
    const Mesh& m = *doc.parts[0].geometry.mesh();
    vertices = file.add(m.vertices);
    faces = file.add(m.faces);
    normals = file.add(*m.normals);
    uvs = file.add(*m.uvs);
    groups = file.add(*m.face_groups);
  }
  std::string entry(uint64_t part, uint64_t v, uint64_t f) const {
    return "{\"part\":" + std::to_string(part) + ",\"vertices\":" + std::to_string(v) +
           ",\"faces\":" + std::to_string(f) + "}";
  }
  std::string full_entry() const {
    return "{\"faces\":" + std::to_string(faces) +
           ",\"part\":0,\"vertices\":" + std::to_string(vertices) +
           ",\"normals\":" + std::to_string(normals) + ",\"uvs\":" + std::to_string(uvs) +
           ",\"face_groups\":" + std::to_string(groups) + ",\"unknown\":[{\"x\":1}]}";
  }
};

TEST(Container, Version2ReadsMeshesFromBuffers) {
  V2Sample s;
  const Document back = qvo_io::from_binary(s.file.build(s.head + "[" + s.full_entry() + "]}"));
  EXPECT_EQ(back.parts[0], s.doc.parts[0]);
  EXPECT_EQ(back.parts[1], s.doc.parts[1]);
  EXPECT_EQ(back.parts[2], emptied(s.doc).parts[2]);  // no entry: JSON geometry stays

  // Optional indices given as null are absent; a B-rep part gets no group names.
  const std::string entry = "{\"part\":1,\"vertices\":" + std::to_string(s.vertices) +
                            ",\"faces\":" + std::to_string(s.faces) + ",\"normals\":null}";
  const Document on_brep = qvo_io::from_binary(s.file.build(s.head + "[" + entry + "]}"));
  const Mesh& m = *on_brep.parts[1].geometry.mesh();
  EXPECT_EQ(m.vertices, s.doc.parts[0].geometry.mesh()->vertices);
  EXPECT_FALSE(m.normals);
  EXPECT_TRUE(m.group_names.empty());
}

TEST(Container, Version2BufferChecksInOrder) {
  struct Case {
    std::string name;
    std::function<std::string(V2Sample&)> make;
    std::string message;
  };
  const auto with_entry = [](V2Sample& s, const std::string& entry) {
    return s.file.build(s.head + "[" + entry + "]}");
  };
  const std::vector<Case> cases = {
      {"index past table", [&](V2Sample& s) { return with_entry(s, s.entry(0, 5, s.faces)); },
       "buffer index 5 out of range"},
      {"offset 100",
       [&](V2Sample& s) {
         s.file.set_row(s.vertices, 100, 12);
         return with_entry(s, s.entry(0, s.vertices, s.faces));
       },
       "buffer offset 100 not 64-byte aligned"},
      {"offset+len overflow",
       [&](V2Sample& s) {
         s.file.set_row(s.vertices, 64, UINT64_MAX - 10);
         return with_entry(s, s.entry(0, s.vertices, s.faces));
       },
       "buffer offset+len overflow"},
      {"past the file",
       [&](V2Sample& s) {
         s.file.set_row(s.faces, 1 << 20, 12);
         return with_entry(s, s.entry(0, s.vertices, s.faces));
       },
       "buffer 1 out of file range"},
      {"vertices 16 bytes",
       [&](V2Sample& s) {
         const uint64_t b = s.file.add_bytes(std::string(16, '\0'));
         return with_entry(s, s.entry(0, b, s.faces));
       },
       "f32 buffer length not multiple of 3 for vec3"},
      {"vertices 18 bytes",
       [&](V2Sample& s) {
         const uint64_t b = s.file.add_bytes(std::string(18, '\0'));
         return with_entry(s, s.entry(0, b, s.faces));
       },
       "buffer length not multiple of 4"},
      {"faces 16 bytes",
       [&](V2Sample& s) {
         const uint64_t b = s.file.add_bytes(std::string(16, '\0'));
         return with_entry(s, s.entry(0, s.vertices, b));
       },
       "u32 buffer length not multiple of 3 for face"},
      {"uvs 12 bytes",
       [&](V2Sample& s) {
         const uint64_t b = s.file.add_bytes(std::string(12, '\0'));
         return with_entry(
             s, "{\"part\":0,\"vertices\":0,\"faces\":1,\"uvs\":" + std::to_string(b) + "}");
       },
       "f32 buffer length not multiple of 2 for vec2"},
      {"normals before part check",
       [&](V2Sample& s) {
         return with_entry(s, "{\"part\":7,\"vertices\":0,\"faces\":1,\"normals\":9}");
       },
       "buffer index 9 out of range"},
      {"part index", [&](V2Sample& s) { return with_entry(s, s.entry(3, s.vertices, s.faces)); },
       "mesh part index out of bounds"},
  };
  for (const auto& c : cases) {
    V2Sample s;
    SCOPED_TRACE(c.name);
    expect_parse_error(c.make(s), c.message);
  }

  // A table longer than the file is refused before the JSON is read.
  V2Sample s;
  std::string file = s.file.build(s.head + "[]}");
  file.replace(24, 4, bytes({0, 0, 0, 1}));
  expect_parse_error(file, "buffer table truncated");
}

TEST(Container, MeshEntryWriterOmitsAbsentIndices) {
  std::string out;
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  w.open_array();
  w.element();
  qvo_io::V2MeshEntry plain;
  plain.part = 4;
  qvo_io::write_json(w, plain);
  w.element();
  qvo_io::write_json(w, qvo_io::V2MeshEntry{1, 2, 3, 4, 5, 18446744073709551615u});
  w.close_array();
  EXPECT_EQ(out,
            "[{\"part\":4,\"vertices\":0,\"faces\":0},"
            "{\"part\":1,\"vertices\":2,\"faces\":3,\"normals\":4,\"uvs\":5,"
            "\"face_groups\":18446744073709551615}]");
}

}  // namespace

// save streams the container into the file as it is made; the bytes are
// those of to_binary, for meshes and for a document without any.
TEST(Container, SavedFileHoldsExactlyTheInMemoryBytes) {
  ScratchDir dir;
  for (const Document& doc : {three_part_document(), brep_only_document()}) {
    const std::string path = dir / "doc.qvob";
    qvo_io::save(doc, path);
    EXPECT_EQ(read_file(path), qvo_io::to_binary(doc));
  }
}

namespace {

// Meshes of more vertices than one gathered piece of a column (their columns
// are placed ahead in the file), NaN payloads among the coordinates.
Document large_mesh_document() {
  std::vector<Part> parts;
  for (const std::size_t count : {40'000u, 16'384u, 16'383u}) {
    Mesh m;
    for (std::size_t i = 0; i < count; ++i) {
      const auto f = static_cast<float>(i);
      m.vertices.push_back({f, -f, 0.5f * f});
    }
    m.vertices[count / 2][1] = std::bit_cast<float>(0x7FA00001u);
    m.normals = std::vector<std::array<float, 3>>(count, {0.f, 0.f, 1.f});
    m.uvs = std::vector<std::array<float, 2>>(count, {0.25f, 0.75f});
    m.faces = {{0, 1, 2}};
    parts.push_back(Part::create("big" + std::to_string(count), {std::move(m)}));
  }
  return Document::create(std::move(parts));
}

}  // namespace

// Large meshes give the same bytes whether the file is a regular one (the
// columns placed where they lie) or a FIFO (written strictly in order).
TEST(Container, LargeMeshesSaveTheInMemoryBytesToFilesAndFifos) {
  const Document doc = large_mesh_document();
  const std::string expected = qvo_io::to_binary(doc);
  ScratchDir dir;
  const std::string path = dir / "big.qvob";
  qvo_io::save(doc, path);
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(qvo_io::to_binary(qvo_io::load(path)), expected);

  const std::string fifo = dir / "pipe.qvob";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = read_file(fifo); });
  qvo_io::save(doc, fifo);
  reader.join();
  EXPECT_EQ(received, expected);
}

namespace {

// A container cut short after the reader has opened it: refused with a
// parse error wherever the cut falls, never a crash (the reader takes the
// file's size when it starts and must cope with less).
TEST(Container, FileCutAfterOpeningIsRefused) {
  const Document doc = three_part_document();
  const std::string file = qvo_io::to_binary(doc);
  ScratchDir dir;
  const std::string path = dir / "cut.qvob";
  for (std::size_t cut = 0; cut < file.size(); cut += 13) {
    write_file(path, file);
    qvo_core::ReadFile open(path);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    try {
      const Document read = qvo_io::read_binary_file(open, {});
      // Only the end-of-stream marker may go.
      EXPECT_EQ(read, doc) << cut;
      EXPECT_GE(cut + 8, file.size()) << cut;
    } catch (const IoError& e) {
      EXPECT_EQ(e.kind(), Kind::Parse) << cut << ": " << e.text();
    }
  }
}

}  // namespace
