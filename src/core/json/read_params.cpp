// Curve and surface parameters: kind-tagged records whose tag may stand
// anywhere in the object. The first stage reads the whole value by the
// reading rules and notes where the candidate field values lie; once the
// tag is known, the second stage converts those values from the input.
// Conversion errors carry no position of their own: the enclosing map
// places them.
//
// Only what the second stage can look at is kept, so memory stays bounded
// whatever the input: per field name its first two occurrences (a second
// one is either a duplicate or dropped), and in the array form the first
// elements plus a count of the rest.
#include <cmath>
#include <limits>

#include "core/json/read.hpp"

namespace qvo_core {

using qvo_json::Field;
using qvo_json::InputKind;
using qvo_json::JsonNumber;
using qvo_json::Presence;

namespace {

// The byte range of one value in the input.
struct Span {
  // Offsets into the reader's whole input, half open: the value occupies bytes begin to end - 1,
  // and Converter rereads exactly that substring.
  std::size_t begin = 0, end = 0;
};

// The largest variant, NurbsSurface, has six fields; array-form elements beyond the sixth are only
// counted, which is enough to report the length error.
constexpr std::size_t kMaxFields = 6;

// What the first stage hands to the second: the tag index and, for each form, where every kept
// value lies.
struct Collected {
  // Index into the record's tag table, e.g. 1 for "circle" among the curve tags.
  std::size_t tag = 0;
  bool array_form = false;
  struct Entry {
    std::string_view key;  // points into the record's static name table
    Span value;
  };
  std::vector<Entry> entries;  // object form, input order
  Span elements[kMaxFields];   // array form, after the tag
  // Counts every element after the tag, including those past kMaxFields that have no span.
  std::size_t element_count = 0;
};

// A value read by the reading rules (nesting, number range, UTF-8 of bytes
// input) without keeping it.
void read_through(JsonReader& r) {
  int c = r.peek();
  if (c < 0) r.fail_at_end("EOF while parsing a value");
  if (c == '"') {
    r.read_str();
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    r.read_number();
  } else if (c == 'n' || c == 't' || c == 'f') {
    r.read_literal();
  } else if (c == '[') {
    r.open_container();
    // Nested values go through the same function, so their contents are checked however deeply
    // they nest.
    for (bool first = true; r.next_element(first); first = false) read_through(r);
    r.close_container();
  } else if (c == '{') {
    r.open_container();
    for (bool first = true; r.next_entry(first); first = false) {
      r.read_key();
      r.read_colon();
      read_through(r);
    }
    r.close_container();
  } else {
    r.fail_at_byte("expected value");
  }
}

Span read_span(JsonReader& r) {
  // peek is called for its positioning: `begin` must be the value's first byte, so that a fresh
  // reader over the span starts on the value.
  r.peek();
  Span s{r.offset(), 0};
  read_through(r);
  s.end = r.offset();
  return s;
}

// The tag must be a JSON string; an unknown one fails with the known tags listed, at the offset
// just past the string.
std::size_t read_tag(JsonReader& r, std::span<const std::string_view> tags) {
  if (r.peek() != '"') r.fail_wrong_kind("variant identifier");
  std::string_view text = r.read_str();
  for (std::size_t i = 0; i < tags.size(); ++i)
    if (tags[i] == text) return i;
  r.fail_at(qvo_json::unknown_variant_message(text, tags), r.offset());
}

struct RecordNames {
  std::span<const std::string_view> tags;
  std::span<const std::string_view> field_names;  // of all variants
  std::string_view expecting;
};

Collected collect(JsonReader& r, const RecordNames& names) {
  Collected out;
  int c = r.peek();
  // Array form: the first element is the tag and the rest are field values by position, e.g.
  // ["circle", [0,0,0], [0,0,1], 2].
  if (c == '[') {
    out.array_form = true;
    r.open_container();
    // An empty array has no tag, so it reports the same missing `kind` as an object without one.
    if (!r.next_element(true)) r.fail_at("missing field `kind`", r.offset());
    out.tag = read_tag(r, names.tags);
    while (r.next_element(false)) {
      Span s = read_span(r);
      // Spans past kMaxFields are dropped but still counted: with eight values after the tag, six
      // spans are kept and element_count is 8.
      if (out.element_count < kMaxFields) out.elements[out.element_count] = s;
      ++out.element_count;
    }
    r.close_container();
    return out;
  }
  // Anything but an array or object fails here, naming the record's kind, e.g. "internally tagged
  // enum CurveParams".
  if (c != '{') r.fail_wrong_kind(names.expecting);
  r.open_container();
  bool tagged = false;
  // Occurrences per known field name, capped at 2; the 16 slots cover the 11 curve names and the
  // 14 surface names.
  unsigned char seen[16] = {};
  for (bool first = true; r.next_entry(first); first = false) {
    std::string_view key = r.read_key();
    if (key == "kind") {
      // A second `kind` is rejected in the first stage, since only one tag can be kept.
      if (tagged) {
        r.peek();
        r.fail_at("duplicate field `kind`", r.offset());
      }
      r.read_colon();
      out.tag = read_tag(r, names.tags);
      tagged = true;
      continue;
    }
    // A linear search in the name table; an unknown key ends with `name` equal to the table size,
    // and its value is read through but not noted.
    std::size_t name = 0;
    while (name < names.field_names.size() && names.field_names[name] != key) ++name;
    r.read_colon();
    Span s = read_span(r);
    // Keeping at most two per name lets Converter see a duplicate, while a value repeated many
    // times adds no entries: the third and later ones are read and dropped.
    if (name < names.field_names.size() && seen[name] < 2) {
      ++seen[name];
      out.entries.push_back({names.field_names[name], s});
    }
  }
  // Checked only after every entry is read, so `kind` may appear anywhere in the object, even
  // last.
  if (!tagged) r.fail_at("missing field `kind`", r.offset());
  r.close_container();
  return out;
}

// ---- Conversion of the noted values -------------------------------------

[[noreturn]] void fail(std::string message) {
  JsonReader::fail_unplaced(std::move(message));
}

// Description of the (well-formed) value at the cursor.
std::string describe_here(JsonReader& v) {
  // Strings and numbers are read so that their content can be described; other kinds are told
  // apart by their first byte alone.
  int c = v.peek();
  if (c == '"') return qvo_json::describe_text(v.read_str());
  if (c == '[') return "sequence";
  if (c == '{') return "map";
  if (c == 'n') return "null";
  if (c == 't') return "boolean `true`";
  if (c == 'f') return "boolean `false`";
  // Only numbers remain here, since every noted value was already read as well-formed.
  return qvo_json::describe_number(v.read_number());
}

[[noreturn]] void fail_type(JsonReader& v, std::string_view expecting) {
  fail("invalid type: " + describe_here(v) + ", expected " + std::string(expecting));
}

bool number_here(JsonReader& v) {
  int c = v.peek();
  return c == '-' || (c >= '0' && c <= '9');
}

// `null` reads as NaN: the writer writes every non-finite number that way.
double to_f64(JsonReader& v) {
  // Integers are widened to double, so a large one may round: 9007199254740993 reads as
  // 9007199254740992.
  if (number_here(v)) {
    JsonNumber n = v.read_number();
    switch (n.kind) {
      case JsonNumber::Kind::unsigned_int:
        return static_cast<double>(n.u);
      case JsonNumber::Kind::signed_int:
        return static_cast<double>(n.i);
      case JsonNumber::Kind::floating:
        return n.f;
    }
  }
  if (v.peek() == 'n') {
    v.read_literal();
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Strings, booleans, arrays and objects fail with their description, e.g. "invalid type: boolean
  // `true`, expected f64".
  fail_type(v, "f64");
}

// Only unsigned integers are counts: -1 fails as "invalid value" and 2.0 as "invalid type", both
// ending in "expected usize".
uint64_t to_count(JsonReader& v) {
  if (!number_here(v)) fail_type(v, "usize");
  JsonNumber n = v.read_number();
  if (n.kind == JsonNumber::Kind::unsigned_int) return n.u;
  const char* how = n.kind == JsonNumber::Kind::signed_int ? "invalid value: " : "invalid type: ";
  fail(how + qvo_json::describe_number(n) + ", expected usize");
}

// Elements of an array value, element() per element; the reader stands
// before each one.
template <class F>
void each_element(JsonReader& v, std::string_view expecting, F&& element) {
  // The first stage already read this value through, so the opening bracket is simply consumed
  // with bump.
  if (v.peek() != '[') fail_type(v, expecting);
  v.bump();
  for (bool first = true; v.next_element(first); first = false) element();
}

// Only the first three are converted; surplus elements are counted.
Point3 to_triple(JsonReader& v) {
  // n counts every element so that the length errors can report the true length: [1,2] gives
  // "invalid length 2, expected an array of length 3" and [1,2,3,4] gives "invalid length 4,
  // expected 3 elements in sequence".
  Point3 p{};
  std::size_t n = 0;
  each_element(v, "an array of length 3", [&] {
    if (n < 3)
      p[n] = to_f64(v);
    else
      v.skip_value();
    ++n;
  });
  if (n < 3) fail("invalid length " + std::to_string(n) + ", expected an array of length 3");
  if (n > 3) fail("invalid length " + std::to_string(n) + ", expected 3 elements in sequence");
  return p;
}

std::vector<double> to_numbers(JsonReader& v) {
  std::vector<double> out;
  each_element(v, "a sequence", [&] { out.push_back(to_f64(v)); });
  return out;
}

std::vector<Point3> to_triples(JsonReader& v) {
  std::vector<Point3> out;
  each_element(v, "a sequence", [&] { out.push_back(to_triple(v)); });
  return out;
}

// Rows of control points for surfaces; the rows are not required to have equal lengths.
std::vector<std::vector<Point3>> to_triple_rows(JsonReader& v) {
  std::vector<std::vector<Point3>> out;
  each_element(v, "a sequence", [&] { out.push_back(to_triples(v)); });
  return out;
}

std::vector<std::vector<double>> to_number_rows(JsonReader& v) {
  std::vector<std::vector<double>> out;
  each_element(v, "a sequence", [&] { out.push_back(to_numbers(v)); });
  return out;
}

// The variant's fields taken from the noted entries (object form) or
// elements (array form); convert(i, reader) per field given, the reader
// standing before the field's value.
struct VariantSpec {
  // The text that closes the array-form "invalid length" message.
  std::string_view length_text;
  // The variant's fields in order: index i here is the i passed to convert and the position i in
  // the array form.
  std::span<const Field> fields;
};

class Converter {
 public:
  // Keeps the whole input and its kind so that each span can be reread later; `c` is held by
  // reference and must outlive the Converter.
  Converter(const JsonReader& r, const Collected& c) : input_(r.input()), kind_(r.kind()), c_(c) {}

  void fields(const VariantSpec& spec,
              qvo_json::FunctionRef<void(std::size_t, JsonReader&)> convert) {
    const std::size_t n = spec.fields.size();
    auto given = [&](std::size_t i, Span s) {
      // A fresh reader over just the span, with the original kind, so bytes input still has its
      // texts checked as UTF-8.
      JsonReader v(input_.substr(s.begin, s.end - s.begin), kind_);
      // An optional field given as null is skipped and keeps its default, e.g. "weights": null
      // leaves weights empty.
      if (spec.fields[i].presence == Presence::optional && v.peek() == 'n') return;
      convert(i, v);
    };
    if (c_.array_form) {
      for (std::size_t i = 0; i < n; ++i) {
        // Too few elements fail at the first missing field: a circle with two values reports
        // "invalid length 2, expected struct variant CurveParams::Circle with 3 elements".
        if (i >= c_.element_count)
          fail("invalid length " + std::to_string(i) + ", expected " +
               std::string(spec.length_text));
        given(i, c_.elements[i]);
      }
      // element_count includes elements beyond kMaxFields, so the reported length is the true one.
      if (c_.element_count > n)
        fail("invalid length " + std::to_string(c_.element_count) + ", expected " +
             std::to_string(n) + " elements in sequence");
      return;
    }
    // One bit per field index; there are at most six fields, far below 64.
    uint64_t seen = 0;
    for (const Collected::Entry& entry : c_.entries) {
      std::size_t i = 0;
      while (i < n && spec.fields[i].key != entry.key) ++i;
      // Keys that belong to other variants are skipped, e.g. "radius" in a line's record.
      if (i == n) continue;
      // The second occurrence noted by collect surfaces here, after the first one has already been
      // converted.
      if (seen & (uint64_t{1} << i)) fail("duplicate field `" + std::string(entry.key) + "`");
      seen |= uint64_t{1} << i;
      given(i, entry.value);
    }
    // Missing fields are checked only after every given one has been converted, so a conversion
    // error in a present field is reported first.
    for (std::size_t i = 0; i < n; ++i) {
      if (spec.fields[i].presence == Presence::required && !(seen & (uint64_t{1} << i)))
        fail("missing field `" + std::string(spec.fields[i].key) + "`");
    }
  }

 private:
  std::string_view input_;
  InputKind kind_;
  const Collected& c_;
};

constexpr Presence kReq = Presence::required;
constexpr Presence kOpt = Presence::optional;

// Each table's order gives the field index the converters below switch on, and the position of
// each value in the array form.
constexpr Field kLineFields[] = {{"point", kReq}, {"direction", kReq}};
constexpr Field kCircleFields[] = {{"center", kReq}, {"axis", kReq}, {"radius", kReq}};
constexpr Field kEllipseFields[] = {
    {"center", kReq}, {"axis", kReq}, {"semi_major", kReq}, {"semi_minor", kReq}};
constexpr Field kNurbsCurveFields[] = {
    {"degree", kReq}, {"control_points", kReq}, {"knots", kReq}, {"weights", kOpt}};
constexpr Field kPlaneFields[] = {{"origin", kReq}, {"normal", kReq}};
constexpr Field kCylinderFields[] = {{"origin", kReq}, {"axis", kReq}, {"radius", kReq}};
constexpr Field kConeFields[] = {
    {"origin", kReq}, {"axis", kReq}, {"radius", kReq}, {"half_angle", kReq}};
constexpr Field kSphereFields[] = {{"center", kReq}, {"radius", kReq}};
constexpr Field kTorusFields[] = {
    {"center", kReq}, {"axis", kReq}, {"major_radius", kReq}, {"minor_radius", kReq}};
constexpr Field kNurbsSurfaceFields[] = {{"degree_u", kReq},       {"degree_v", kReq},
                                         {"control_points", kReq}, {"knots_u", kReq},
                                         {"knots_v", kReq},        {"weights", kOpt}};

CurveParams convert_curve(const JsonReader& r, const Collected& c) {
  Converter conv(r, c);
  CurveParams out;
  // c.tag follows kCurveTags: 0 is line, 1 circle and 2 ellipse, while 3, nurbs_curve, falls to
  // the default case.
  switch (c.tag) {
    case 0: {
      CurveParams::Line v;
      conv.fields(
          {"struct variant CurveParams::Line with 2 elements", kLineFields},
          [&](std::size_t i, JsonReader& x) { (i == 0 ? v.point : v.direction) = to_triple(x); });
      out.value = v;
      break;
    }
    case 1: {
      CurveParams::Circle v;
      conv.fields({"struct variant CurveParams::Circle with 3 elements", kCircleFields},
                  [&](std::size_t i, JsonReader& x) {
                    if (i == 0) v.center = to_triple(x);
                    if (i == 1) v.axis = to_triple(x);
                    if (i == 2) v.radius = to_f64(x);
                  });
      out.value = v;
      break;
    }
    case 2: {
      CurveParams::Ellipse v;
      conv.fields({"struct variant CurveParams::Ellipse with 4 elements", kEllipseFields},
                  [&](std::size_t i, JsonReader& x) {
                    if (i == 0) v.center = to_triple(x);
                    if (i == 1) v.axis = to_triple(x);
                    if (i == 2) v.semi_major = to_f64(x);
                    if (i == 3) v.semi_minor = to_f64(x);
                  });
      out.value = v;
      break;
    }
    default: {
      CurveParams::NurbsCurve v;
      conv.fields({"struct variant CurveParams::NurbsCurve with 4 elements", kNurbsCurveFields},
                  [&](std::size_t i, JsonReader& x) {
                    if (i == 0) v.degree = to_count(x);
                    if (i == 1) v.control_points = to_triples(x);
                    if (i == 2) v.knots = to_numbers(x);
                    // weights ends up engaged only when "weights" is given and is not null.
                    if (i == 3) v.weights = to_numbers(x);
                  });
      out.value = std::move(v);
      break;
    }
  }
  return out;
}

SurfaceParams convert_surface(const JsonReader& r, const Collected& c) {
  Converter conv(r, c);
  SurfaceParams out;
  // c.tag follows kSurfaceTags, with 5, nurbs_surface, handled by the default case.
  switch (c.tag) {
    case 0: {
      SurfaceParams::Plane v;
      conv.fields(
          {"struct variant SurfaceParams::Plane with 2 elements", kPlaneFields},
          [&](std::size_t i, JsonReader& x) { (i == 0 ? v.origin : v.normal) = to_triple(x); });
      out.value = v;
      break;
    }
    case 1: {
      SurfaceParams::Cylinder v;
      conv.fields({"struct variant SurfaceParams::Cylinder with 3 elements", kCylinderFields},
                  [&](std::size_t i, JsonReader& x) {
                    if (i == 0) v.origin = to_triple(x);
                    if (i == 1) v.axis = to_triple(x);
                    if (i == 2) v.radius = to_f64(x);
                  });
      out.value = v;
      break;
    }
    case 2: {
      SurfaceParams::Cone v;
      conv.fields({"struct variant SurfaceParams::Cone with 4 elements", kConeFields},
                  [&](std::size_t i, JsonReader& x) {
                    if (i == 0) v.origin = to_triple(x);
                    if (i == 1) v.axis = to_triple(x);
                    if (i == 2) v.radius = to_f64(x);
                    if (i == 3) v.half_angle = to_f64(x);
                  });
      out.value = v;
      break;
    }
    case 3: {
      SurfaceParams::Sphere v;
      conv.fields({"struct variant SurfaceParams::Sphere with 2 elements", kSphereFields},
                  [&](std::size_t i, JsonReader& x) {
                    if (i == 0) v.center = to_triple(x);
                    if (i == 1) v.radius = to_f64(x);
                  });
      out.value = v;
      break;
    }
    case 4: {
      SurfaceParams::Torus v;
      conv.fields({"struct variant SurfaceParams::Torus with 4 elements", kTorusFields},
                  [&](std::size_t i, JsonReader& x) {
                    if (i == 0) v.center = to_triple(x);
                    if (i == 1) v.axis = to_triple(x);
                    if (i == 2) v.major_radius = to_f64(x);
                    if (i == 3) v.minor_radius = to_f64(x);
                  });
      out.value = v;
      break;
    }
    default: {
      SurfaceParams::NurbsSurface v;
      conv.fields(
          {"struct variant SurfaceParams::NurbsSurface with 6 elements", kNurbsSurfaceFields},
          [&](std::size_t i, JsonReader& x) {
            if (i == 0) v.degree_u = to_count(x);
            if (i == 1) v.degree_v = to_count(x);
            if (i == 2) v.control_points = to_triple_rows(x);
            if (i == 3) v.knots_u = to_numbers(x);
            if (i == 4) v.knots_v = to_numbers(x);
            if (i == 5) v.weights = to_number_rows(x);
          });
      out.value = std::move(v);
      break;
    }
  }
  return out;
}

// The order of these tags is the tag index, and so sets the case numbers in convert_curve; the two
// must stay in step.
constexpr std::string_view kCurveTags[] = {"line", "circle", "ellipse", "nurbs_curve"};
// Every field name of every curve variant, each listed once; collect notes values only under these
// names.
constexpr std::string_view kCurveFieldNames[] = {
    "point",      "direction", "center",         "axis",  "radius", "semi_major",
    "semi_minor", "degree",    "control_points", "knots", "weights"};
constexpr std::string_view kSurfaceTags[] = {"plane",  "cylinder", "cone",
                                             "sphere", "torus",    "nurbs_surface"};
// The surface variants' names, 14 of them, which fit within the 16 slots of collect's counters.
constexpr std::string_view kSurfaceFieldNames[] = {
    "origin",         "normal",       "axis",         "radius",   "half_angle",
    "center",         "major_radius", "minor_radius", "degree_u", "degree_v",
    "control_points", "knots_u",      "knots_v",      "weights"};

}  // namespace

void read_json(JsonReader& r, CurveParams& out) {
  static constexpr RecordNames kNames{kCurveTags, kCurveFieldNames,
                                      "internally tagged enum CurveParams"};
  // The first stage consumes the whole value from r, and the second rereads parts of r's input, so
  // that input must stay alive across both calls.
  Collected c = collect(r, kNames);
  // Assigned only after conversion succeeds, so a failure leaves `out` as it was.
  out = convert_curve(r, c);
}

void read_json(JsonReader& r, SurfaceParams& out) {
  static constexpr RecordNames kNames{kSurfaceTags, kSurfaceFieldNames,
                                      "internally tagged enum SurfaceParams"};
  Collected c = collect(r, kNames);
  out = convert_surface(r, c);
}

}  // namespace qvo_core
