// The document, its parts, provenance and geometry payload, and the two
// whole-input entry points.
#include "core/json/read.hpp"

namespace qvo_core {

using qvo_json::Field;
using qvo_json::InputKind;
using qvo_json::Presence;
using qvo_json::RecordSpec;

namespace {

constexpr Presence kReq = Presence::required;
constexpr Presence kDef = Presence::defaulted;
constexpr Presence kOpt = Presence::optional;

Document read_whole(std::string_view input, InputKind kind) {
  Document doc;
  qvo_json::read_all(input, kind, [&](JsonReader& r) { read_json(r, doc); });
  return doc;
}

}  // namespace

Document document_from_json_text(std::string_view text) {
  return read_whole(text, InputKind::text);
}

Document document_from_json_bytes(std::string_view bytes) {
  return read_whole(bytes, InputKind::bytes);
}

// Resetting `out` first means a reused Document loses its earlier parts and hashes, and fields
// absent from the input keep Document{}'s values.
void read_json(JsonReader& r, Document& out) {
  // An entry's position in kFields is the index the callback receives, so reordering this table
  // means renumbering the switch below.
  static constexpr Field kFields[] = {
      {"schema_version", kReq}, {"parts", kReq}, {"assembly", kDef}, {"provenance", kReq}};
  // The second text states the field count, so it has to change along with kFields.
  static constexpr RecordSpec kSpec{"struct Document", "struct Document with 4 elements", kFields};
  out = Document{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.schema_version = r.read_str();
        break;
      case 1:
        // Each list element is read in place into a freshly appended Part, whose own read_json
        // resets it before filling it.
        r.read_list([&] { read_json(r, out.parts.emplace_back()); });
        break;
      case 2:
        read_json(r, out.assembly);
        break;
      case 3:
        read_json(r, out.provenance);
        break;
    }
  });
}

void read_json(JsonReader& r, Part& out) {
  static constexpr Field kFields[] = {{"id", kReq},
                                      {"name", kReq},
                                      {"geometry", kReq},
                                      {"semantics", kDef},
                                      {"bounding_box", kOpt}};
  static constexpr RecordSpec kSpec{"struct Part", "struct Part with 5 elements", kFields};
  out = Part{};
  // This is set after the reset because "semantics" is defaulted: an input without it must yield
  // Semantics::defaults(), not a value-initialized Semantics.
  out.semantics = Semantics::defaults();
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.id = r.read_str();
        break;
      case 1:
        out.name = r.read_str();
        break;
      case 2:
        read_json(r, out.geometry);
        break;
      case 3:
        read_json(r, out.semantics);
        break;
      case 4:
        // emplace runs only when the field is present, so an absent "bounding_box" leaves the
        // optional empty.
        read_json(r, out.bounding_box.emplace());
        break;
    }
  });
}

void read_json(JsonReader& r, ToolOfOrigin& out) {
  static constexpr Field kFields[] = {{"name", kReq}, {"version", kReq}, {"timestamp_iso", kReq}};
  static constexpr RecordSpec kSpec{"struct ToolOfOrigin", "struct ToolOfOrigin with 3 elements",
                                    kFields};
  out = ToolOfOrigin{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.name = r.read_str();
        break;
      case 1:
        out.version = r.read_str();
        break;
      case 2:
        out.timestamp_iso = r.read_str();
        break;
    }
  });
}

void read_json(JsonReader& r, Provenance& out) {
  static constexpr Field kFields[] = {{"uuid", kReq},
                                      {"content_hash", kReq},
                                      {"parent_hashes", kDef},
                                      {"tool_of_origin", kOpt},
                                      {"conversion_fidelity", kOpt}};
  static constexpr RecordSpec kSpec{"struct Provenance", "struct Provenance with 5 elements",
                                    kFields};
  out = Provenance{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.uuid = r.read_str();
        break;
      case 1:
        out.content_hash = r.read_str();
        break;
      case 2:
        // An absent "parent_hashes" leaves the list empty; each element is one string, appended in
        // input order.
        r.read_list([&] { out.parent_hashes.emplace_back(r.read_str()); });
        break;
      case 3:
        read_json(r, out.tool_of_origin.emplace());
        break;
      case 4:
        read_json(r, out.conversion_fidelity.emplace());
        break;
    }
  });
}

// {"mesh": {...}} or {"brep": {...}}; the bare text "mesh" or "brep" names
// an alternative without its record.
void read_json(JsonReader& r, GeometryPayload& out) {
  // The index into this table picks the alternative: 0 builds a Mesh below and 1 a BRep.
  static constexpr std::string_view kKeys[] = {"mesh", "brep"};
  // Returns the alternative's index; for any other text, fail_at throws with the known keys, at
  // the reader's offset just past the string.
  auto alternative = [&](std::string_view text) -> std::size_t {
    for (std::size_t i = 0; i < 2; ++i)
      if (kKeys[i] == text) return i;
    r.fail_at(qvo_json::unknown_variant_message(text, kKeys), r.offset());
  };
  int c = r.peek();
  // A negative peek means the input ended before any value.
  if (c < 0) r.fail_at_end("EOF while parsing a value");
  // A bare string is still matched first, so "cube" reports an unknown variant while "mesh"
  // reports the missing record.
  if (c == '"') {
    alternative(r.read_str());
    JsonReader::fail_unplaced("invalid type: unit variant, expected newtype variant");
  }
  if (c != '{') r.fail_at_byte("expected value");
  r.open_container();
  c = r.peek();
  if (c < 0) r.fail_at_end("EOF while parsing an object");
  // An empty object names no alternative, so "{}" fails here.
  if (c == '}') r.fail_at_byte("expected value");
  if (c != '"') r.fail_at_byte("key must be a string");
  // Only the first key is read, and its value must be the chosen alternative's record.
  std::size_t which = alternative(r.read_str());
  r.read_colon();
  if (which == 0)
    read_json(r, out.value.emplace<Mesh>());
  else
    read_json(r, out.value.emplace<BRep>());
  c = r.peek();
  if (c < 0) r.fail_at_end("EOF while parsing an object");
  // A second key fails here: for {"mesh": {...}, "brep": ...} the error is reported at the comma.
  if (c != '}') r.fail_before_byte("expected value");
  // bump consumes the closing brace before close_container pairs with the open_container above.
  r.bump();
  r.close_container();
}

}  // namespace qvo_core
