/*
 * Reads and writes the JSON section of .qvob versions 2 and 3, an object holding "document" and
 * the list "meshes". read_v2_json drives the generic record reader with kSectionSpec, passing
 * field 0 to the document reader and each element of field 1 to read_entry. write_json emits a
 * single entry. JSON read errors come out as IoError json errors.
 */
#include "io/container_json.hpp"

#include "core/json/read.hpp"
#include "io/io.hpp"

namespace qvo_io {

namespace {

using qvo_json::Field;
using qvo_json::JsonReader;
using qvo_json::Presence;
using qvo_json::RecordSpec;

// The order here fixes the indices read_entry switches on ("part" is 0, "face_groups" is 5), so
// reordering fields needs the switch changed too.
constexpr Field kEntryFields[] = {
    {"part", Presence::required},  {"vertices", Presence::required},
    {"faces", Presence::required}, {"normals", Presence::optional},
    {"uvs", Presence::optional},   {"face_groups", Presence::optional}};
constexpr RecordSpec kEntrySpec{"struct V2MeshEntry", "struct V2MeshEntry with 6 elements",
                                kEntryFields};

constexpr Field kSectionFields[] = {{"document", Presence::required},
                                    {"meshes", Presence::required}};
constexpr RecordSpec kSectionSpec{"struct V2Json", "struct V2Json with 2 elements", kSectionFields};

void read_entry(JsonReader& r, V2MeshEntry& e) {
  qvo_json::read_record(r, kEntrySpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        e.part = r.read_usize();
        break;
      case 1:
        e.vertices = r.read_usize();
        break;
      case 2:
        e.faces = r.read_usize();
        break;
      case 3:
        e.normals = r.read_usize();
        break;
      case 4:
        e.uvs = r.read_usize();
        break;
      case 5:
        e.face_groups = r.read_usize();
        break;
      default:
        break;
    }
  });
}

void write_index(qvo_json::JsonWriter& w, std::string_view key, uint64_t value) {
  w.key(key);
  w.u64(value);
}

}  // namespace

// An optional index is written only when present, so a value of 0 still comes back present;
// version 3 uses this to mark an empty list.
void write_json(qvo_json::JsonWriter& w, const V2MeshEntry& entry) {
  w.open_object();
  write_index(w, "part", entry.part);
  write_index(w, "vertices", entry.vertices);
  write_index(w, "faces", entry.faces);
  if (entry.normals) write_index(w, "normals", *entry.normals);
  if (entry.uvs) write_index(w, "uvs", *entry.uvs);
  if (entry.face_groups) write_index(w, "face_groups", *entry.face_groups);
  w.close_object();
}

V2Json read_v2_json(std::string_view bytes) {
  V2Json section;
  try {
    JsonReader r(bytes, qvo_json::InputKind::bytes);
    qvo_json::read_record(r, kSectionSpec, [&](std::size_t field) {
      if (field == 0) {
        qvo_core::read_json(r, section.document);
      } else {
        // Entries keep their written order, and the version-3 reader pairs them with stream
        // batches by position.
        r.read_list([&] { read_entry(r, section.meshes.emplace_back()); });
      }
    });
    r.finish();
  } catch (const qvo_json::JsonReadError& e) {
    throw IoError::json(e.text());
  }
  return section;
}

}  // namespace qvo_io
