#include "fmt/obj.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/input.hpp"
#include "base/interrupt.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fmt/common.hpp"

namespace qvo_fmt::obj {

using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::OsError;
using qvo_core::OutputFile;
using qvo_core::text::format_fixed6;
using qvo_core::text::kFixed6Max;
using qvo_core::text::parse_f32;
using qvo_core::text::WsSplitter;
using qvo_geom::Mesh;

namespace {

// ---- reading ------------------------------------------------------------

constexpr std::string_view kDefaultGroup = "default";

std::string out_of_range(int64_t k, std::size_t count) {
  return "index " + std::to_string(k) + " out of range (max " + std::to_string(count) + ")";
}

// "+12", "-3", "7"; nothing else, and only values that fit 32 signed bits.
bool parse_i32(std::string_view text, int32_t& out) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return false;
  if (text[0] == '+') text.remove_prefix(1);
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Which entry of a vn (or vt) list each vertex is used with, so that the
// list can be stored one per vertex. Nothing is kept until a corner names an
// entry: a file without such corners pays nothing.
template <class Value>
class CornerPairing {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;  // a corner naming no entry
  // Entries a list may hold: their indices stay below the markers.
  static constexpr std::size_t kMaxEntries = UINT32_MAX - 2;

  // Whether corners naming no entry need to be noted: once a corner of the
  // file, or of the polygon being read, has named one.
  bool noting() const { return active_ || !polygon_.empty(); }

  // The next corner of the polygon being read names entry `index`, or
  // kNone. Called for every corner from the first that names an entry.
  void corner(uint32_t index) { polygon_.push_back(index); }

  // The polygon read is `vertices`; `earlier` are the faces before it.
  void polygon(const std::vector<uint32_t>& vertices, const std::vector<Value>& values,
               const std::vector<std::array<uint32_t, 3>>& earlier, std::size_t vertex_count) {
    if (!noting()) return;
    if (!active_) start(earlier, vertex_count);
    if (used_.size() < vertex_count) used_.resize(vertex_count, kUnused);
    // The corners before the first that named one named none.
    polygon_.insert(polygon_.begin(), vertices.size() - polygon_.size(), kNone);
    for (std::size_t k = 0; k < vertices.size(); ++k) use(vertices[k], polygon_[k], values);
    polygon_.clear();
  }

  // What the reading leaves: the list in vertex order when every vertex is
  // used with a single entry; otherwise the counts of those that are not.
  struct Result {
    std::optional<std::vector<Value>> list;
    uint64_t several = 0;  // vertices used with several entries
    uint64_t none = 0;     // vertices used with none, or not used at all
  };

  Result finish(std::vector<Value> values, std::size_t vertex_count) {
    Result r;
    if (values.empty()) return r;
    if (!active_) {
      r.none = vertex_count;
      return r;
    }
    used_.resize(vertex_count, kUnused);
    for (uint32_t u : used_) {
      r.several += u == kSeveral ? 1 : 0;
      r.none += u == kNone || u == kUnused ? 1 : 0;
    }
    if (r.several + r.none > 0) return r;
    std::vector<Value> list;
    list.reserve(vertex_count);
    for (uint32_t u : used_) list.push_back(values[u]);
    r.list = std::move(list);
    return r;
  }

 private:
  static constexpr uint32_t kUnused = UINT32_MAX - 1;
  static constexpr uint32_t kSeveral = UINT32_MAX - 2;

  // The faces before the first corner that named an entry named none.
  void start(const std::vector<std::array<uint32_t, 3>>& earlier, std::size_t vertex_count) {
    active_ = true;
    used_.assign(vertex_count, kUnused);
    for (const auto& f : earlier) {
      for (uint32_t v : f) used_[v] = kNone;
    }
  }

  // Entries equal bit for bit are one: exporters repeat a normal per corner.
  void use(uint32_t vertex, uint32_t index, const std::vector<Value>& values) {
    uint32_t& u = used_[vertex];
    if (u == kUnused) {
      u = index;
    } else if (u != index && u != kSeveral) {
      const bool same = u != kNone && index != kNone &&
                        std::memcmp(values[u].data(), values[index].data(), sizeof(Value)) == 0;
      if (!same) u = kSeveral;
    }
  }

  bool active_ = false;
  std::vector<uint32_t> used_;     // per vertex: an entry, kNone, kUnused or kSeveral
  std::vector<uint32_t> polygon_;  // per corner of the polygon being read
};

struct ObjReader {
  Mesh mesh;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<uint32_t> face_groups;
  std::unordered_map<std::string, uint32_t> group_index;
  std::optional<uint32_t> current_group;
  std::size_t faces_before_groups = 0;
  uint64_t polygons = 0;
  uint64_t lines = 0;    // "l" elements, one polyline each
  uint64_t points = 0;   // vertex references of "p" elements, one point each
  uint64_t colored = 0;  // "v" lines with a colour after the position
  bool materials = false;
  CornerPairing<std::array<float, 3>> normal_use;
  CornerPairing<std::array<float, 2>> uv_use;
  // Scratch reused from line to line.
  std::vector<std::string_view> elements;
  std::vector<uint32_t> polygon;
  std::string name;

  void line(std::string_view text);
  void read_floats(WsSplitter& split, float* out, int n, std::string_view what);
  void read_face(WsSplitter& split);
  void read_corner_lists(const std::string_view* parts, std::size_t n);
  uint32_t resolve(std::string_view text, std::size_t count);
  void read_group(WsSplitter& split);
  void count_color(WsSplitter& split);
  void finish_groups();
};

void ObjReader::read_floats(WsSplitter& split, float* out, int n, std::string_view what) {
  std::string_view piece;
  for (int i = 0; i < n; ++i) {
    out[i] = 0.0f;
    if (!split.next(piece)) continue;
    if (!parse_f32(piece, out[i])) {
      throw FmtError::parse(std::string(what).append(qvo_core::text::quote(piece)));
    }
  }
}

uint32_t ObjReader::resolve(std::string_view text, std::size_t count) {
  auto r = parse_face_element(text, count);
  if (auto* msg = std::get_if<std::string>(&r)) throw FmtError::parse(*msg);
  return std::get<uint32_t>(r);
}

// The uv and normal a corner names, from the first corner of the file or of
// its polygon that names either.
void ObjReader::read_corner_lists(const std::string_view* parts, std::size_t n) {
  // "v/" names an empty uv, an error; "v//vn" leaves the uv out.
  if (n == 2 || (n == 3 && !parts[1].empty())) {
    uv_use.corner(resolve(parts[1], uvs.size()));
  } else if (uv_use.noting()) {
    uv_use.corner(uv_use.kNone);
  }
  if (n == 3 && !parts[2].empty()) {
    normal_use.corner(resolve(parts[2], normals.size()));
  } else if (normal_use.noting()) {
    normal_use.corner(normal_use.kNone);
  }
}

void ObjReader::read_face(WsSplitter& split) {
  elements.clear();
  std::string_view piece;
  while (split.next(piece)) elements.push_back(piece);
  if (elements.size() < 3) {
    throw FmtError::parse("face needs at least 3 vertices, got " + std::to_string(elements.size()));
  }
  polygon.clear();
  // Kept in a register: a file without vt and vn corners only tests it.
  bool noting = uv_use.noting() || normal_use.noting();
  for (std::string_view element : elements) {
    std::string_view parts[3];
    std::size_t n = 0, start = 0;
    for (;;) {
      std::size_t slash = element.find('/', start);
      if (n == 3) {
        throw FmtError::parse("invalid face element: " + qvo_core::text::quote(element));
      }
      parts[n++] = element.substr(start, slash == std::string_view::npos ? slash : slash - start);
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    const uint32_t vertex = resolve(parts[0], mesh.vertices.size());
    polygon.push_back(vertex);
    if (n > 1 || noting) {
      read_corner_lists(parts, n);
      noting = true;
    }
  }
  if (noting) {
    uv_use.polygon(polygon, uvs, mesh.faces, mesh.vertices.size());
    normal_use.polygon(polygon, normals, mesh.faces, mesh.vertices.size());
  }
  for (std::size_t i = 1; i + 1 < polygon.size(); ++i) {
    mesh.faces.push_back({polygon[0], polygon[i], polygon[i + 1]});
    if (current_group) face_groups.push_back(*current_group);
  }
  ++polygons;
}

// "v x y z r g b": three more numbers after the position are a colour (one
// more alone is a weight).
void ObjReader::count_color(WsSplitter& split) {
  std::string_view piece;
  float value = 0;
  int extra = 0;
  while (extra < 3 && split.next(piece) && parse_f32(piece, value)) ++extra;
  if (extra == 3) ++colored;
}

void ObjReader::read_group(WsSplitter& split) {
  name.clear();
  std::string_view piece;
  while (split.next(piece)) {
    if (!name.empty()) name += ' ';
    name += piece;
  }
  if (name.empty()) name = kDefaultGroup;
  if (!current_group) faces_before_groups = mesh.faces.size();
  auto [it, added] = group_index.try_emplace(name, static_cast<uint32_t>(mesh.group_names.size()));
  if (added) mesh.group_names.push_back(name);
  current_group = it->second;
}

void ObjReader::line(std::string_view raw) {
  std::string_view text = qvo_core::utf8::trim_white_space(raw);
  if (text.empty() || text[0] == '#') return;
  WsSplitter split(text);
  std::string_view keyword;
  split.next(keyword);
  if (keyword == "v") {
    if (mesh.vertices.size() >= UINT32_MAX) throw FmtError::unsupported("too many vertices");
    auto& v = mesh.vertices.emplace_back();
    read_floats(split, v.data(), 3, "bad vertex: ");
    count_color(split);
  } else if (keyword == "vn") {
    if (normals.size() >= normal_use.kMaxEntries) throw FmtError::unsupported("too many normals");
    read_floats(split, normals.emplace_back().data(), 3, "bad normal: ");
  } else if (keyword == "vt") {
    if (uvs.size() >= uv_use.kMaxEntries) throw FmtError::unsupported("too many uvs");
    read_floats(split, uvs.emplace_back().data(), 2, "bad uv: ");
  } else if (keyword == "f") {
    read_face(split);
  } else if (keyword == "g" || keyword == "o") {
    read_group(split);
  } else if (keyword == "usemtl" || keyword == "mtllib") {
    materials = true;
  } else if (keyword == "l") {
    ++lines;
  } else if (keyword == "p") {
    std::string_view piece;
    while (split.next(piece)) ++points;
  }
}

// Faces read before the first group line join the group "default", so that
// a grouped mesh has one entry per face.
void ObjReader::finish_groups() {
  if (face_groups.empty()) return;
  if (faces_before_groups > 0) {
    auto [it, added] = group_index.try_emplace(std::string(kDefaultGroup),
                                               static_cast<uint32_t>(mesh.group_names.size()));
    if (added) mesh.group_names.emplace_back(kDefaultGroup);
    face_groups.insert(face_groups.begin(), faces_before_groups, it->second);
  }
  mesh.face_groups = std::move(face_groups);
}

// What a file holds, before any report: the mesh with its normal and uv
// lists, and what the report says about how they were read.
struct ObjContent {
  Mesh mesh;
  uint64_t polygons = 0;
  uint64_t lines = 0;
  uint64_t points = 0;
  uint64_t colored = 0;
  bool materials = false;
  // The vertices that keep the vn (vt) lines from being stored one per
  // vertex, when there were any.
  CornerPairing<std::array<float, 3>>::Result normals;
  CornerPairing<std::array<float, 2>>::Result uvs;
  uint64_t normal_lines = 0;
  uint64_t uv_lines = 0;
};

// A line ending in a backslash continues on the next: the pieces are joined
// with the backslash read as a blank, so that no two values run together. A
// comment is no statement: one that ends in a backslash (a Windows folder
// named in an exporter's header) leaves the next line its own.
class Statement {
 public:
  // True when `line` ends the statement; `text` is then the whole of it.
  bool add(std::string_view line, std::string_view& text) {
    const bool continued =
        !line.empty() && line.back() == '\\' && !(joined_.empty() && is_comment(line));
    if (continued) line.remove_suffix(1);
    if (!continued && joined_.empty()) {
      text = line;
      return true;
    }
    joined_.append(line);
    if (continued) {
      joined_.push_back(' ');
      return false;
    }
    text = joined_;
    return true;
  }
  // After the statement's text has been read.
  void done() { joined_.clear(); }
  bool pending() const { return !joined_.empty(); }
  std::string_view rest() const { return joined_; }

 private:
  static bool is_comment(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
  }

  std::string joined_;
};

// Each line is checked to be UTF-8 as it is reached, so a malformed line
// before the first bad byte is the error reported.
ObjContent parse_obj(std::string_view bytes) {
  ObjReader r;
  qvo_core::text::LineCursor lines(qvo_core::text::skip_bom(bytes),
                                   qvo_core::text::LineEnds::lf_or_cr);
  Statement statement;
  std::string_view line, text;
  for (uint32_t count = 1; lines.next(line); ++count) {
    if (count % (1 << 18) == 0) qvo_core::check_interrupt();
    qvo_core::check_input_text(line, FmtError::io);
    if (!statement.add(line, text)) continue;
    r.line(text);
    statement.done();
  }
  // The last line of the file may end in a backslash.
  if (statement.pending()) r.line(statement.rest());
  r.finish_groups();
  const uint64_t normal_lines = r.normals.size(), uv_lines = r.uvs.size();
  auto normals = r.normal_use.finish(std::move(r.normals), r.mesh.vertices.size());
  auto uvs = r.uv_use.finish(std::move(r.uvs), r.mesh.vertices.size());
  r.mesh.normals = std::move(normals.list);
  r.mesh.uvs = std::move(uvs.list);
  return ObjContent{.mesh = std::move(r.mesh),
                    .polygons = r.polygons,
                    .lines = r.lines,
                    .points = r.points,
                    .colored = r.colored,
                    .materials = r.materials,
                    .normals = normals,
                    .uvs = uvs,
                    .normal_lines = normal_lines,
                    .uv_lines = uv_lines};
}

// A vn (vt) list the mesh cannot hold one per vertex is left out whole:
// writing it onto vertices it does not belong to would be worse.
template <class Result>
void record_unpaired(FidelityReport& report, const char* entity, const char* one,
                     const char* keyword, uint64_t lines, const Result& r) {
  if (lines == 0 || r.list) return;
  std::string why;
  if (r.several > 0) {
    why = std::to_string(r.several) + " vertices have corners with different " + entity;
    if (r.none > 0) why += " and " + std::to_string(r.none) + " have none";
  } else if (r.none > 0) {
    why = std::to_string(r.none) + " vertices have no corner with a " + one;
  } else {
    why = "no face uses them";
  }
  report.record(entity, r.several + r.none, EntityStatus::dropped,
                std::to_string(lines) + " " + keyword + " lines not kept: " + why +
                    "; the mesh holds one " + one + " per vertex or none");
}

FidelityReport import_report(const ObjContent& content) {
  FidelityReport report = FidelityReport::create("obj", "qvo");
  report.record("vertices", content.mesh.vertices.size(), EntityStatus::lossless);
  report.record("triangles", content.mesh.faces.size(), EntityStatus::lossless,
                "from " + std::to_string(content.polygons) + " polygons");
  if (content.materials) {
    report.record("materials", 0, EntityStatus::dropped, "mtllib/usemtl not resolved at v0");
  }
  if (content.colored > 0) {
    report.record("vertex_colors", content.colored, EntityStatus::dropped,
                  "vertex colors (v x y z r g b) not imported");
  }
  record_unpaired(report, "normals", "normal", "vn", content.normal_lines, content.normals);
  record_unpaired(report, "uvs", "uv", "vt", content.uv_lines, content.uvs);
  if (content.lines > 0) {
    report.record("lines", content.lines, EntityStatus::dropped,
                  "line elements (l) not imported: the mesh holds triangles only");
  }
  if (content.points > 0) {
    report.record("points", content.points, EntityStatus::dropped,
                  "point elements (p) not imported: the mesh holds triangles only");
  }
  return report;
}

// ---- writing ------------------------------------------------------------

class Line {
 public:
  explicit Line(OutputFile& out, std::size_t room)
      : out_(out), start_(out.reserve(room)), p_(start_) {}
  ~Line() { out_.advance(static_cast<std::size_t>(p_ - start_)); }
  Line& text(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
    return *this;
  }
  Line& num(float v) {
    p_ += format_fixed6(v, p_);
    return *this;
  }
  Line& u64(uint64_t v) {
    p_ = std::to_chars(p_, p_ + 20, v).ptr;
    return *this;
  }

 private:
  OutputFile& out_;
  char* start_;
  char* p_;
};

constexpr std::size_t kMaxNumberLine = 8 + 3 * (kFixed6Max + 1);
constexpr std::size_t kMaxFaceLine = 8 + 6 * 22;

// How far the six-decimal text of the written coordinates lands from the
// floats themselves once read back.
struct TextError {
  uint64_t changed = 0;  // coordinates that do not read back to the same float
  double largest = 0;

  void check(std::string_view text, float value) {
    float back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    if (back == value || (std::isnan(back) && std::isnan(value))) return;
    ++changed;
    const double error = std::fabs(static_cast<double>(back) - static_cast<double>(value));
    if (!(error <= largest)) largest = error;
  }
};

// What a coordinate reads back as in a float32 reader: a stored float
// itself; a placed double (within float32's range) its nearest float32, as
// the document's precision is float32's.
float as_float32(float v) {
  return v;
}
float as_float32(double v) {
  return qvo_core::text::nearest_f32(v);
}

// One line per vertex that `left_out` keeps.
template <class Point>
void write_xyz_lines(OutputFile& out, std::string_view prefix, const std::vector<Point>& points,
                     const qvo_core::LeftOut& left_out, TextError* error = nullptr) {
  char text[3][kFixed6Max];
  for (uint32_t i = 0; i < points.size(); ++i) {
    if (!left_out.keeps(i)) continue;
    const Point& p = points[i];
    std::size_t len[3];
    for (int k = 0; k < 3; ++k) {
      len[k] = format_fixed6(p[k], text[k]);
      if (error != nullptr) error->check({text[k], len[k]}, as_float32(p[k]));
    }
    Line(out, kMaxNumberLine)
        .text(prefix)
        .text({text[0], len[0]})
        .text(" ")
        .text({text[1], len[1]})
        .text(" ")
        .text({text[2], len[2]})
        .text("\n");
  }
}

// Where one copy's faces point: the numbers written before it, the
// vertices it leaves out (its kept ones numbered in order), and whether its
// placement mirrors (its winding is then reversed).
struct FaceBase {
  uint64_t v_base;
  std::optional<uint64_t> n_base;
  bool mirrored;
  const qvo_core::LeftOut* left_out;
};

void write_face(OutputFile& out, const std::array<uint32_t, 3>& f, const FaceBase& base) {
  Line line(out, kMaxFaceLine);
  line.text("f");
  const std::array<uint32_t, 3> corners =
      base.mirrored ? std::array<uint32_t, 3>{f[2], f[1], f[0]} : f;
  for (uint32_t corner : corners) {
    const uint32_t index = base.left_out->index(corner);
    line.text(" ").u64(index + base.v_base);
    if (base.n_base) line.text("//").u64(index + *base.n_base);
  }
  line.text("\n");
}

// Names written otherwise than they stand, each said once (a group line is
// written per face: looked up without making a string).
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using ChangedNames = std::unordered_set<std::string, NameHash, std::equal_to<>>;

// A line break inside a name would end the statement early and turn the rest
// of the name into statements of its own (a stray "v" shifts every later
// index), so breaks are written as blanks. A closing backslash would join
// the next line to the name; a blank after it keeps the line whole, and
// readers trim it off again.
void write_name_line(OutputFile& out, std::string_view keyword, std::string_view name,
                     ChangedNames& changed) {
  out.write(keyword);
  const bool continues = !name.empty() && name.back() == '\\';
  bool broken = false;
  for (std::string_view rest = name; !rest.empty();) {
    const std::size_t cut = std::min(qvo_core::text::find_cr_or_lf(rest), rest.size());
    out.write(rest.substr(0, cut));
    if (cut == rest.size()) break;
    out.write(" ");
    broken = true;
    rest.remove_prefix(cut + 1);
  }
  if (continues) out.write(" ");
  out.write("\n");
  if ((continues || broken) && !changed.contains(name)) changed.emplace(name);
}

void record_changed_names(FidelityReport& report, const ChangedNames& changed) {
  if (changed.empty()) return;
  report.record("names", changed.size(), EntityStatus::approximate,
                std::to_string(changed.size()) +
                    " object or group names written so that each stays on its line: line "
                    "breaks as blanks, a blank after a closing backslash");
}

void write_faces(OutputFile& out, const Mesh& mesh, const FaceBase& base, ChangedNames& changed) {
  const auto& faces = mesh.faces;
  const qvo_core::LeftOut& left_out = *base.left_out;
  if (!mesh.face_groups) {
    for (const auto& f : faces) {
      if (left_out.keeps(f)) write_face(out, f, base);
    }
    return;
  }
  const auto& groups = *mesh.face_groups;
  std::optional<uint32_t> previous;  // the group of the last face written
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (!left_out.keeps(faces[i])) continue;
    const uint32_t g = groups[i];
    if (!mesh.group_names.empty()) {
      write_name_line(
          out, "g ",
          g < mesh.group_names.size() ? std::string_view(mesh.group_names[g]) : kDefaultGroup,
          changed);
    } else if (previous != g) {
      write_name_line(out, "g ", "group_" + std::to_string(g), changed);
    }
    previous = g;
    write_face(out, faces[i], base);
  }
}

void check_face_groups(const std::vector<MeshPart>& meshes) {
  for (const auto& [part, mesh] : meshes) {
    if (mesh->face_groups && mesh->face_groups->size() != mesh->faces.size()) {
      throw FmtError::unsupported("face groups of part '" + qvo_core::text::quote(part->name) +
                                  "' hold " + std::to_string(mesh->face_groups->size()) +
                                  " entries for " + std::to_string(mesh->faces.size()) + " faces");
    }
  }
}

// Normal references are written only when they can be per-vertex: one normal
// per vertex, indexed like the vertices. Any other list is dropped whole.
bool normals_usable(const Mesh& mesh) {
  return mesh.normals && mesh.normals->size() == mesh.vertices.size();
}

// The object line of a copy: an instance is named by itself, else by its
// part, else by its place in the assembly; a part no instance places keeps
// its own name, and no line when that is empty.
void write_object_line(OutputFile& out, const MeshCopy& copy, ChangedNames& changed) {
  if (copy.instance == nullptr) {
    if (!copy.part->name.empty()) write_name_line(out, "o ", copy.part->name, changed);
  } else if (!copy.instance->name.empty()) {
    write_name_line(out, "o ", copy.instance->name, changed);
  } else if (!copy.part->name.empty()) {
    write_name_line(out, "o ", copy.part->name, changed);
  } else {
    write_name_line(out, "o ", "instance_" + std::to_string(copy.instance_index), changed);
  }
}

// The vertex and normal lines of one copy, moved by its placement: the
// coordinates in double precision, as the text holds them.
struct CopyLines {
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<float, 3>> normals;
  uint64_t beyond_float32 = 0;  // over every copy placed
};

void place_copy(const MeshCopy& copy, const qvo_core::Placement& placement, bool with_normals,
                CopyLines& lines) {
  lines.vertices.clear();
  lines.vertices.reserve(copy.mesh->vertices.size());
  for (const auto& p : copy.mesh->vertices) {
    std::array<double, 3> v = placement.point(p);
    for (double& c : v) c = qvo_geom::within_float32(c, lines.beyond_float32);
    lines.vertices.push_back(v);
  }
  lines.normals.clear();
  if (with_normals) {
    lines.normals.reserve(copy.mesh->normals->size());
    for (const auto& n : *copy.mesh->normals) {
      lines.normals.push_back(placement.normal_kept_length(n));
    }
  }
}

// Whether every normal of a kept vertex is finite.
bool finite_normals(const std::vector<std::array<float, 3>>& normals,
                    const qvo_core::LeftOut& left_out) {
  for (uint32_t i = 0; i < normals.size(); ++i) {
    const auto& n = normals[i];
    if (left_out.keeps(i) && !(std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]))) {
      return false;
    }
  }
  return true;
}

// Vertices and normals: lossless only when every number reads back as the
// float it was written from.
void record_written(FidelityReport& report, const char* entity, const char* numbers,
                    std::size_t count, const TextError& error) {
  if (error.changed == 0) {
    report.record(entity, count, EntityStatus::lossless);
    return;
  }
  char largest[32];
  const auto end = std::to_chars(largest, largest + sizeof largest, error.largest).ptr;
  report.record(entity, count, EntityStatus::approximate,
                std::to_string(error.changed) + " " + numbers +
                    " do not read back exactly from their six decimals; largest "
                    "error " +
                    std::string(largest, end));
}

// What OBJ leaves out of a part, said once however many copies are written.
void record_part_drops(FidelityReport& report, const Mesh& mesh) {
  if (mesh.normals && !normals_usable(mesh)) {
    report.record("normals", 0, EntityStatus::dropped,
                  "normals not exported: " + std::to_string(mesh.normals->size()) +
                      " normals for " + std::to_string(mesh.vertices.size()) +
                      " vertices (OBJ needs one per vertex)");
  }
  if (mesh.uvs) report.record("uvs", 0, EntityStatus::dropped, "uvs not exported (v0)");
}

void record_non_finite_normals(FidelityReport& report, const qvo_core::Part& part,
                               std::size_t normals, bool placed) {
  report.record("normals", normals, EntityStatus::dropped,
                "part '" + part.name + "': normals not exported: " +
                    (placed ? "some are not finite once placed" : "some are not finite"));
}

// Numbering across the file, what has been said once per part, and what
// the copies left out.
struct ObjWriter {
  ObjWriter(OutputFile& o, FidelityReport& r) : out(o), report(r) {}

  OutputFile& out;
  FidelityReport& report;
  uint64_t v_written = 0;
  uint64_t n_written = 0;
  // Per part reported: whether its stored normals can be written.
  std::unordered_map<const qvo_core::Part*, bool> parts;
  LeftOutOfCopies left_out;
  uint64_t vertices_left_out = 0;
  uint64_t triangles_left_out = 0;
  ChangedNames changed_names;
  CopyLines moved;

  void copy(const MeshCopy& c);
  bool part_normals(const MeshCopy& c, const qvo_core::LeftOut& l);
  void finish() {
    record_changed_names(report, changed_names);
    qvo_core::record_beyond_float32(report, moved.beyond_float32);
    qvo_core::record_left_out(report, vertices_left_out, triangles_left_out);
  }
};

// Said once per part, the first time a copy of it is written.
bool ObjWriter::part_normals(const MeshCopy& c, const qvo_core::LeftOut& l) {
  auto it = parts.find(c.part);
  if (it != parts.end()) return it->second;
  const Mesh& mesh = *c.mesh;
  record_part_drops(report, mesh);
  bool usable = normals_usable(mesh);
  if (usable && !finite_normals(*mesh.normals, l)) {
    record_non_finite_normals(report, *c.part, mesh.normals->size(), false);
    usable = false;
  }
  parts.emplace(c.part, usable);
  return usable;
}

void ObjWriter::copy(const MeshCopy& c) {
  const Mesh& mesh = *c.mesh;
  const qvo_core::LeftOut& l = left_out.of(c);
  bool with_normals = part_normals(c, left_out.of_part(mesh));
  write_object_line(out, c, changed_names);
  bool mirrored = false;
  TextError error, normal_error;
  const std::vector<std::array<float, 3>>* normals = with_normals ? &*mesh.normals : nullptr;
  const qvo_core::Placement placement(c.instance != nullptr ? c.instance->transform
                                                            : qvo_geom::Transform::identity());
  if (placement.is_identity()) {
    write_xyz_lines(out, "v ", mesh.vertices, l, &error);
  } else {
    place_copy(c, placement, with_normals, moved);
    mirrored = placement.mirrors();
    if (with_normals && !finite_normals(moved.normals, l)) {
      record_non_finite_normals(report, *c.part, moved.normals.size(), true);
      with_normals = false;
    }
    normals = with_normals ? &moved.normals : nullptr;
    write_xyz_lines(out, "v ", moved.vertices, l, &error);
  }
  std::optional<uint64_t> n_base;
  if (normals != nullptr) {
    write_xyz_lines(out, "vn ", *normals, l, &normal_error);
    n_base = n_written + 1;
  }
  write_faces(out, mesh, FaceBase{v_written + 1, n_base, mirrored, &l}, changed_names);
  const uint64_t kept_vertices = mesh.vertices.size() - l.vertices();
  report.record("triangles", mesh.faces.size() - l.triangles(), EntityStatus::lossless);
  record_written(report, "vertices", "coordinates", kept_vertices, error);
  v_written += kept_vertices;
  if (n_base) {
    record_written(report, "normals", "normal components", kept_vertices, normal_error);
    n_written += kept_vertices;
  }
  vertices_left_out += l.vertices();
  triangles_left_out += l.triangles();
}

}  // namespace

std::variant<uint32_t, std::string> parse_face_element(std::string_view text, std::size_t count) {
  int32_t k = 0;
  if (!parse_i32(text, k)) return "bad index: " + qvo_core::text::quote(text);
  if (k == 0) return std::string("OBJ indices are 1-based, got 0");
  if (k > 0) {
    if (static_cast<std::size_t>(k) > count) return out_of_range(k, count);
    return static_cast<uint32_t>(k - 1);
  }
  const uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(k));
  if (back > count) return out_of_range(k, count);
  return static_cast<uint32_t>(count - back);
}

std::pair<Document, FidelityReport> import_obj_bytes(std::string_view bytes) {
  ObjContent content = parse_obj(bytes);
  FidelityReport report = import_report(content);
  std::string part_name =
      content.mesh.group_names.empty() ? "obj_import" : content.mesh.group_names.front();
  std::vector<qvo_core::Part> parts;
  parts.push_back(qvo_core::Part::create(std::move(part_name),
                                         qvo_core::GeometryPayload{std::move(content.mesh)}));
  return {fresh_doc(std::move(parts), "qvo-fmt OBJ importer"), std::move(report)};
}

std::pair<Document, FidelityReport> import_obj(const std::string& path) {
  const qvo_core::Bytes bytes = qvo_core::read_input_bytes(path, FmtError::io);
  return import_obj_bytes(bytes.view());
}

FidelityReport export_obj(const Document& doc, const std::string& path) {
  const std::vector<MeshPart> meshes = doc_meshes(doc);
  check_face_indices(meshes);
  check_face_groups(meshes);
  const MeshCopies copies = mesh_copies(doc, meshes);
  FidelityReport report = FidelityReport::create("qvo", "obj");
  record_instances(report, copies);
  try {
    OutputFile out(path);
    ObjWriter writer(out, report);
    for (const auto& c : copies.copies) writer.copy(c);
    writer.finish();
    out.commit();
  } catch (const OsError& e) {
    throw FmtError::io(e.text());
  }
  qvo_core::record_semantics_left_out(report, doc.parts, "OBJ");
  return report;
}

}  // namespace qvo_fmt::obj
