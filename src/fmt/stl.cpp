#include "fmt/stl.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "base/input.hpp"
#include "base/interrupt.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "fmt/common.hpp"
#include "fmt/weld.hpp"

namespace qvo_fmt::stl {

static_assert(std::endian::native == std::endian::little, "STL bytes are read in place");

using qvo_core::Document;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::OsError;
using qvo_core::OutputFile;
using qvo_core::text::equals_ci;
using qvo_core::text::format_fixed6;
using qvo_core::text::kFixed6Max;
using qvo_core::text::LineCursor;
using qvo_core::text::parse_f32;
using qvo_core::text::starts_with_ci;
using qvo_core::text::WsSplitter;
using qvo_core::utf8::trim_white_space;
using qvo_geom::Mesh;

namespace {

constexpr std::size_t kHeaderSize = 84;
constexpr std::size_t kRecordSize = 50;
constexpr std::string_view kAsciiName = "ascii_import";

// What a file holds, before any report: the one solid's name and mesh, and
// what the report says about how it was read.
struct StlContent {
  std::string name;
  Mesh mesh;
  uint64_t triangles = 0;
  // ASCII: the last solid was closed by "endsolid" (a file cut short is not).
  bool ended = true;
  // Binary behind a "solid" header: the bytes after the last record.
  std::optional<uint64_t> binary_after_solid_header;
  // ASCII with several solids: how many, kept as face groups.
  std::size_t solids = 0;
};

// Long reads ask every so often whether the caller wants to stop.
constexpr uint32_t kInterruptEvery = 1 << 18;

uint32_t read_u32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// ---- reading ------------------------------------------------------------

// Why the ASCII reading stopped, at which line of the text.
struct AsciiRefusal {
  const char* at = nullptr;  // inside the line that is reported
  std::string what;
};

// 1-based number of the line holding `at`, with LF, CR LF and a lone CR
// each ending one line, as the reading splits them.
std::size_t line_number(std::string_view text, const char* at) {
  std::size_t line = 1;
  const auto end = static_cast<std::size_t>(at - text.data());
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++line;
    }
  }
  return line;
}

// One solid of an ASCII file: its name and the first face it holds.
struct Solid {
  std::string name;
  std::size_t first_face;
};

// The ASCII reading: the facets of every solid, welded, and the solids as
// face groups when there are several. On a malformed or cut-off facet it
// keeps the line that is to blame.
class AsciiReader {
 public:
  explicit AsciiReader(std::string_view text)
      : text_(text),
        lines_(text, qvo_core::text::LineEnds::lf_or_cr),
        welder_(out_.mesh.vertices, 1024) {}

  std::optional<StlContent> read();
  const AsciiRefusal& refusal() const { return refusal_; }

 private:
  bool facet(std::string_view head);
  bool corner(std::string_view key, uint32_t& index);
  bool refuse(std::string_view line, std::string what);
  void begin_solid(std::string_view key);
  void keep_solids_as_groups();

  std::string_view text_;
  LineCursor lines_;
  StlContent out_;
  VertexWelder welder_;
  std::vector<Solid> solids_;
  AsciiRefusal refusal_;
};

bool AsciiReader::refuse(std::string_view line, std::string what) {
  refusal_ = {line.data(), std::move(what)};
  return false;
}

std::string quoted(std::string_view key) {
  return "'" + qvo_core::text::quote(key) + "'";
}

// One "vertex" line's corner, welded; false when the line is malformed.
bool AsciiReader::corner(std::string_view key, uint32_t& index) {
  WsSplitter split(key);
  std::string_view piece;
  split.next(piece);  // the keyword
  float xyz[3];
  for (float& c : xyz) {
    if (!split.next(piece) || !parse_f32(piece, c)) {
      return refuse(key, "expected 'vertex' and three numbers, got " + quoted(key));
    }
  }
  index = welder_.add(xyz);
  return true;
}

// One facet after its "facet normal" line `head`. A facet short of a corner is
// blamed on the first line in it that is neither a corner nor "outer loop"
// (a misspelt "vertex" is passed over), else on the line that ends it.
bool AsciiReader::facet(std::string_view head) {
  std::array<uint32_t, 3> face{};
  std::size_t corners = 0;
  std::string_view line, last = head, stray;
  while (corners < 3) {
    if (!lines_.next(line)) {
      if (!stray.empty()) return refuse(stray, "expected 'vertex', got " + quoted(stray));
      return refuse(last, "expected 'vertex', got the end of the file");
    }
    last = line;
    std::string_view key = trim_white_space(line);
    if (starts_with_ci(key, "vertex")) {
      if (!corner(key, face[corners])) return false;
      ++corners;
    } else if (equals_ci(key, "endloop") || equals_ci(key, "endfacet")) {
      if (stray.empty()) stray = key;
      return refuse(stray, "expected 'vertex', got " + quoted(stray));
    } else if (stray.empty() && !key.empty() && !equals_ci(key, "outer loop")) {
      stray = key;
    }
  }
  out_.mesh.faces.push_back(face);
  while (lines_.next(line)) {
    if (equals_ci(trim_white_space(line), "endfacet")) break;
  }
  return true;
}

// The part is named after the first solid (the reading only starts on a
// file whose first word is "solid"); a later "solid" line opens the next
// face group.
void AsciiReader::begin_solid(std::string_view key) {
  std::string_view name = trim_white_space(key.substr(5));
  if (solids_.empty() && !name.empty()) out_.name = std::string(name);
  solids_.push_back(
      {name.empty() ? std::string(kAsciiName) : std::string(name), out_.mesh.faces.size()});
}

void AsciiReader::keep_solids_as_groups() {
  if (solids_.size() < 2) return;
  Mesh& mesh = out_.mesh;
  std::vector<uint32_t> groups(mesh.faces.size());
  for (std::size_t k = 0; k < solids_.size(); ++k) {
    const std::size_t end = k + 1 < solids_.size() ? solids_[k + 1].first_face : groups.size();
    std::fill(groups.begin() + static_cast<std::ptrdiff_t>(solids_[k].first_face),
              groups.begin() + static_cast<std::ptrdiff_t>(end), static_cast<uint32_t>(k));
    mesh.group_names.push_back(std::move(solids_[k].name));
  }
  mesh.face_groups = std::move(groups);
  out_.solids = solids_.size();
}

std::optional<StlContent> AsciiReader::read() {
  out_.name = kAsciiName;
  out_.ended = false;
  std::string_view line;
  for (uint32_t count = 1; lines_.next(line); ++count) {
    if (count % kInterruptEvery == 0) qvo_core::check_interrupt();
    std::string_view key = trim_white_space(line);
    if (key.size() < 5) continue;
    if (starts_with_ci(key, "facet normal")) {
      if (out_.mesh.faces.size() >= (UINT32_MAX - 3) / 3) {
        refuse(line, "more facets than one mesh may hold");
        return std::nullopt;
      }
      if (!facet(line)) return std::nullopt;
      out_.ended = false;
    } else if (starts_with_ci(key, "solid")) {
      // Files with several solids (one per body or per surface) are
      // common; each is read, and kept as a face group.
      begin_solid(key);
    } else if (starts_with_ci(key, "endsolid")) {
      out_.ended = true;
    }
  }
  keep_solids_as_groups();
  out_.triangles = out_.mesh.faces.size();
  return std::move(out_);
}

// The ASCII reading of the bytes: the content, or the refusal as the
// message of a Parse error ("line 3: expected 'vertex' ...").
struct AsciiReading {
  std::optional<StlContent> content;
  std::string refusal;
};

AsciiReading parse_ascii(std::string_view bytes) {
  const std::string_view text = qvo_core::text::skip_bom(bytes);
  if (auto fault = qvo_core::utf8::first_fault(text)) {
    const char* at = text.data() + fault->valid_up_to;
    return {std::nullopt, "line " + std::to_string(line_number(text, at)) + ": not valid UTF-8"};
  }
  AsciiReader reader(text);
  AsciiReading out{reader.read(), {}};
  if (!out.content) {
    const AsciiRefusal& r = reader.refusal();
    out.refusal = "line " + std::to_string(line_number(text, r.at)) + ": " + r.what;
  }
  return out;
}

uint64_t binary_size_for(uint32_t triangles) {
  return kHeaderSize + uint64_t{kRecordSize} * triangles;
}

// Binary records welded as they come, in one piece or in several.
class BinaryRecords {
 public:
  explicit BinaryRecords(uint32_t triangles)
      // A closed surface has about half as many vertices as triangles.
      : welder_(content_.mesh.vertices, triangles / 2 + 16) {
    content_.name = "binary_import";
    content_.triangles = triangles;
    auto& faces = content_.mesh.faces;
    faces.reserve(triangles);  // filled in place below rather than zeroed first
    qvo_core::memory::prefer_huge_pages(faces.data(), faces.capacity() * sizeof(faces[0]));
  }

  void add(const char* records, uint32_t count) {
    constexpr uint32_t kAhead = 16;
    auto& faces = content_.mesh.faces;
    const char* rec = records;
    for (uint32_t i = 0; i < count; ++i, rec += kRecordSize) {
      if (++seen_ % kInterruptEvery == 0) qvo_core::check_interrupt();
      if (i + kAhead < count) {
        const char* later = rec + kAhead * kRecordSize;
        welder_.prefetch(later + 12);
        welder_.prefetch(later + 24);
        welder_.prefetch(later + 36);
      }
      const uint32_t a = welder_.add(rec + 12);
      const uint32_t b = welder_.add(rec + 24);
      const uint32_t c = welder_.add(rec + 36);
      faces.push_back({a, b, c});
    }
  }

  StlContent finish() { return std::move(content_); }

 private:
  StlContent content_;
  VertexWelder welder_;
  uint64_t seen_ = 0;
};

// The triangle count of a binary header, refused when the welder cannot
// index that many corners.
uint32_t binary_triangle_count(const char* header) {
  const uint32_t n = read_u32(header + 80);
  if (uint64_t{n} * 3 >= VertexWelder::kEmpty) {
    throw FmtError::unsupported("binary STL has too many triangles: " + std::to_string(n));
  }
  return n;
}

StlContent parse_binary(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) throw FmtError::parse("binary STL too short");
  const uint32_t n = read_u32(bytes.data() + 80);
  const uint64_t needed = binary_size_for(n);
  if (bytes.size() < needed) {
    throw FmtError::parse("binary STL truncated: expected " + std::to_string(needed) +
                          " bytes, got " + std::to_string(bytes.size()));
  }
  BinaryRecords records(binary_triangle_count(bytes.data()));
  records.add(bytes.data() + kHeaderSize, n);
  return records.finish();
}

// A binary file whose header does not begin with "solid" and whose records
// are all there, read a piece at a time: the one case where the whole-file
// reading is sure to read exactly these records (it ignores what follows
// them), so the file need not be in memory at once. Anything else, and a
// file that shrinks meanwhile, is left to the whole-file reading.
std::optional<StlContent> read_plain_binary(qvo_core::ReadFile& file, std::string_view head) {
  if (head.size() < kHeaderSize || head.starts_with("solid")) return std::nullopt;
  const uint32_t n = read_u32(head.data() + 80);
  if (file.size() < binary_size_for(n)) return std::nullopt;
  BinaryRecords records(binary_triangle_count(head.data()));
  constexpr uint32_t kPiece = 16384;  // records, 800 KiB
  const auto piece = std::make_unique_for_overwrite<char[]>(kPiece * kRecordSize);
  for (uint32_t done = 0; done < n;) {
    const uint32_t here = std::min(kPiece, n - done);
    if (!file.read_at(binary_size_for(done), piece.get(), here * kRecordSize)) return std::nullopt;
    records.add(piece.get(), here);
    done += here;
  }
  return records.finish();
}

// A file that starts with "solid" (after white space, in any case, behind a
// byte-order mark) may be ASCII.
bool starts_like_ascii(std::string_view bytes) {
  std::string_view text = qvo_core::text::skip_bom(bytes);
  const std::size_t start = text.find_first_not_of(" \t\r\n\v\f");
  return start != std::string_view::npos && starts_with_ci(text.substr(start), "solid");
}

// Binary exporters often begin the 80-byte header with "solid". When such a
// file reads as text without a single facet, the header's triangle count
// decides: records that fit make it binary (bytes after them ignored), a
// count that misses by less than one record means a binary file cut short.
std::optional<StlContent> binary_behind_solid_header(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return std::nullopt;
  const uint32_t n = read_u32(bytes.data() + 80);
  if (n == 0) return std::nullopt;
  const uint64_t needed = binary_size_for(n);
  if (needed <= bytes.size()) {
    StlContent out = parse_binary(bytes);
    out.binary_after_solid_header = bytes.size() - needed;
    return out;
  }
  if (needed - bytes.size() < kRecordSize) {
    throw FmtError::parse("binary STL truncated: expected " + std::to_string(needed) +
                          " bytes, got " + std::to_string(bytes.size()));
  }
  return std::nullopt;
}

// Text never holds a NUL byte, while binary records nearly always do (zero
// attribute counts, zero coordinates, header padding). It decides whose
// refusal a file that neither reading accepts gets: a typo in a text file
// is reported at its line, not as a binary size.
bool holds_no_nul(std::string_view bytes) {
  return bytes.find('\0') == std::string_view::npos;
}

// The binary reading, whose Parse refusal gives way to the ASCII one's for
// a file that is text.
StlContent binary_unless_text(std::string_view bytes, const AsciiReading& ascii) {
  try {
    return parse_binary(bytes);
  } catch (const FmtError& binary_error) {
    if (binary_error.kind() != FmtErrorKind::Parse || !holds_no_nul(bytes)) throw;
    throw FmtError::parse(ascii.refusal);
  }
}

StlContent parse_stl(std::string_view bytes) {
  if (bytes.starts_with("solid")) {
    AsciiReading ascii = parse_ascii(bytes);
    if (ascii.content && ascii.content->triangles > 0) return std::move(*ascii.content);
    if (auto binary = binary_behind_solid_header(bytes)) return std::move(*binary);
    if (ascii.content) return std::move(*ascii.content);
    return binary_unless_text(bytes, ascii);
  }
  try {
    return parse_binary(bytes);
  } catch (const FmtError& binary_error) {
    // Text that a real tool wrote with a blank, a byte-order mark or another
    // letter case before "solid" is ASCII all the same.
    if (binary_error.kind() != FmtErrorKind::Parse || !starts_like_ascii(bytes)) throw;
    AsciiReading ascii = parse_ascii(bytes);
    if (ascii.content) return std::move(*ascii.content);
    if (holds_no_nul(bytes)) throw FmtError::parse(ascii.refusal);
    throw;
  }
}

// The note of "triangles": how the file was read, when that is worth saying.
std::optional<std::string> triangles_note(const StlContent& content) {
  std::string note;
  if (!content.ended) {
    note = "no endsolid after the last facet: the file may be cut short";
  } else if (content.binary_after_solid_header) {
    note = "read as binary: the header begins with \"solid\"";
    if (*content.binary_after_solid_header > 0) {
      note += "; " + std::to_string(*content.binary_after_solid_header) +
              " bytes after the last record ignored";
    }
  }
  if (content.solids > 1) {
    if (!note.empty()) note += "; ";
    note += std::to_string(content.solids) + " solids kept as face groups";
  }
  if (note.empty()) return std::nullopt;
  return note;
}

FidelityReport import_report(const StlContent& content) {
  FidelityReport report = FidelityReport::create("stl", "qvo");
  const uint64_t raw = content.triangles * 3;
  const uint64_t distinct = content.mesh.vertices.size();
  report.record("triangles", content.triangles,
                content.ended ? EntityStatus::lossless : EntityStatus::approximate,
                triangles_note(content));
  if (raw != distinct) {
    report.record("vertex_dedup", 0, EntityStatus::lossless,
                  "deduplicated " + std::to_string(raw) + " raw vertices to " +
                      std::to_string(distinct) + " unique");
  }
  report.record("vertices", distinct, EntityStatus::lossless);
  return report;
}

// ---- writing ------------------------------------------------------------

using Vec3 = std::array<float, 3>;

// Where the single-precision cross product overflows (corners far apart
// near float32's range), the same normal from double precision, whose
// products of float32 differences cannot.
Vec3 wide_facet_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  double e1[3], e2[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = double{b[k]} - a[k];
    e2[k] = double{c[k]} - a[k];
  }
  const double nx = e1[1] * e2[2] - e1[2] * e2[1];
  const double ny = e1[2] * e2[0] - e1[0] * e2[2];
  const double nz = e1[0] * e2[1] - e1[1] * e2[0];
  const double len = std::sqrt((nx * nx + ny * ny) + nz * nz);
  if (!(len > 0)) return {0.0f, 0.0f, 0.0f};
  return {static_cast<float>(nx / len), static_cast<float>(ny / len), static_cast<float>(nz / len)};
}

// Corners that may lie far apart (`kFar`: some coordinate at or beyond
// 2^30) can overflow the single-precision arithmetic, which is then redone
// in double precision; nearer ones cannot, and pay nothing for the check.
template <bool kFar>
Vec3 facet_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const float e1x = b[0] - a[0], e1y = b[1] - a[1], e1z = b[2] - a[2];
  const float e2x = c[0] - a[0], e2y = c[1] - a[1], e2z = c[2] - a[2];
  float nx = e1y * e2z - e1z * e2y;
  float ny = e1z * e2x - e1x * e2z;
  float nz = e1x * e2y - e1y * e2x;
  const float len = std::sqrt((nx * nx + ny * ny) + nz * nz);
  // An infinite length, or NaN from infinity less infinity, is an overflow.
  if (kFar && !(len <= std::numeric_limits<float>::max())) return wide_facet_normal(a, b, c);
  if (len > 1e-12f) return {nx / len, ny / len, nz / len};
  return {0.0f, 0.0f, 0.0f};
}

class TextLine {
 public:
  explicit TextLine(char* out) : start_(out), p_(out) {}
  TextLine& text(std::string_view s) {
    std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
    return *this;
  }
  TextLine& num(float v) {
    p_ += format_fixed6(v, p_);
    return *this;
  }
  TextLine& xyz(const Vec3& v) { return num(v[0]).text(" ").num(v[1]).text(" ").num(v[2]); }
  std::size_t size() const { return static_cast<std::size_t>(p_ - start_); }

 private:
  char* start_;
  char* p_;
};

// Longest ASCII facet: seven lines of at most 3 numbers of kFixed6Max bytes.
constexpr std::size_t kMaxFacetText = 7 * (32 + 3 * kFixed6Max);

void write_ascii_facet(OutputFile& out, const Vec3& n, const Vec3& a, const Vec3& b,
                       const Vec3& c) {
  TextLine t(out.reserve(kMaxFacetText));
  t.text("  facet normal ").xyz(n).text("\n    outer loop\n");
  t.text("      vertex ").xyz(a).text("\n");
  t.text("      vertex ").xyz(b).text("\n");
  t.text("      vertex ").xyz(c).text("\n    endloop\n  endfacet\n");
  out.advance(t.size());
}

void write_binary_facet(OutputFile& out, const Vec3& n, const Vec3& a, const Vec3& b,
                        const Vec3& c) {
  char* p = out.reserve(kRecordSize);
  std::memcpy(p, n.data(), 12);
  std::memcpy(p + 12, a.data(), 12);
  std::memcpy(p + 24, b.data(), 12);
  std::memcpy(p + 36, c.data(), 12);
  p[48] = 0;
  p[49] = 0;
  out.advance(kRecordSize);
}

template <bool kFar>
void write_facet(OutputFile& out, bool ascii, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = facet_normal<kFar>(a, b, c);
  if (ascii) {
    write_ascii_facet(out, n, a, b, c);
  } else {
    write_binary_facet(out, n, a, b, c);
  }
}

// The facets of `faces` over the corners `v`, reversed where the placement
// mirrors; without vertices left out, as most meshes are, no face is looked
// up.
template <bool kFar>
void write_facets(OutputFile& out, bool ascii, const Mesh& mesh, const std::vector<Vec3>& v,
                  const qvo_core::LeftOut& left_out, bool mirrors) {
  const bool all = left_out.none();
  for (const auto& f : mesh.faces) {
    if (!all && !left_out.keeps(f)) continue;
    if (mirrors) {
      write_facet<kFar>(out, ascii, v[f[2]], v[f[1]], v[f[0]]);
    } else {
      write_facet<kFar>(out, ascii, v[f[0]], v[f[1]], v[f[2]]);
    }
  }
}

// Reused from copy to copy.
struct CopyScratch {
  std::vector<Vec3> placed;
  qvo_core::Float32Narrowing narrowing;
};

// A placed copy's corners are its part's vertices placed once, into
// `placed`; a mirrored copy is written with its winding reversed, so that its
// facet normals still point out of the surface. Triangles that use a
// vertex left out are not written.
void write_copy(OutputFile& out, const MeshCopy& copy, const qvo_core::LeftOut& left_out,
                bool ascii, CopyScratch& scratch) {
  const Mesh& mesh = *copy.mesh;
  const std::vector<Vec3>* v = &mesh.vertices;
  bool mirrors = false;
  bool far = !left_out.small_coordinates();
  if (copy.instance != nullptr) {
    const qvo_core::Placement placement(copy.instance->transform);
    if (!placement.is_identity()) {
      scratch.narrowing.narrow(mesh, placement, left_out, scratch.placed);
      v = &scratch.placed;
      mirrors = placement.mirrors();
      far = true;
    }
  }
  if (far) {
    write_facets<true>(out, ascii, mesh, *v, left_out, mirrors);
  } else {
    write_facets<false>(out, ascii, mesh, *v, left_out, mirrors);
  }
}

// The copies to write, each with the vertices it leaves out.
struct StlCopies {
  std::vector<const qvo_core::LeftOut*> left_out;  // per copy
  uint64_t triangles = 0;                          // written
  uint64_t vertices_left_out = 0;
  uint64_t triangles_left_out = 0;
};

StlCopies plan_copies(const std::vector<MeshCopy>& copies, LeftOutOfCopies& left_out) {
  StlCopies plan;
  plan.left_out.reserve(copies.size());
  for (const auto& copy : copies) {
    const qvo_core::LeftOut& l = left_out.of(copy);
    plan.left_out.push_back(&l);
    plan.triangles += copy.mesh->faces.size() - l.triangles();
    plan.vertices_left_out += l.vertices();
    plan.triangles_left_out += l.triangles();
  }
  return plan;
}

// Returns what narrowing the placed copies did.
qvo_core::NarrowingCounts write_stl(OutputFile& out, const std::vector<MeshCopy>& copies,
                                    const StlCopies& plan, bool ascii) {
  if (ascii) {
    out.write("solid qvo_export\n");
  } else {
    char header[kHeaderSize] = "qvo-fmt binary STL export";
    const auto triangles = static_cast<uint32_t>(plan.triangles);
    std::memcpy(header + 80, &triangles, 4);
    out.write(std::string_view(header, kHeaderSize));
  }
  CopyScratch scratch;
  for (std::size_t k = 0; k < copies.size(); ++k) {
    write_copy(out, copies[k], *plan.left_out[k], ascii, scratch);
  }
  if (ascii) out.write("endsolid qvo_export\n");
  return scratch.narrowing.counts();
}

void record_dropped(FidelityReport& report, const std::vector<MeshPart>& meshes) {
  for (const auto& [part, mesh] : meshes) {
    if (mesh->normals) {
      report.record("normals", 0, EntityStatus::dropped, "per-vertex normals not supported in STL");
    }
    if (mesh->uvs) {
      report.record("uvs", 0, EntityStatus::dropped, "texture coordinates not supported in STL");
    }
    if (mesh->face_groups) {
      report.record("face_groups", 0, EntityStatus::dropped, "face groups not supported in STL");
    }
  }
}

}  // namespace

namespace {

std::pair<Document, FidelityReport> stl_document(StlContent content) {
  FidelityReport report = import_report(content);
  std::vector<qvo_core::Part> parts;
  parts.push_back(qvo_core::Part::create(std::move(content.name),
                                         qvo_core::GeometryPayload{std::move(content.mesh)}));
  return {fresh_doc(std::move(parts), "qvo-fmt STL importer"), std::move(report)};
}

}  // namespace

std::pair<Document, FidelityReport> import_stl_bytes(std::string_view bytes) {
  return stl_document(parse_stl(bytes));
}

std::pair<Document, FidelityReport> import_stl(const std::string& path) {
  std::optional<qvo_core::Bytes> bytes;
  try {
    qvo_core::ReadFile file(path);
    char head[kHeaderSize];
    const std::size_t got = file.read_up_to(head, sizeof head);
    if (auto content = read_plain_binary(file, {head, got})) {
      return stl_document(std::move(*content));
    }
    bytes = file.read_rest({head, got});
  } catch (const qvo_core::OsError& e) {
    throw FmtError::io(e.text());
  }
  return import_stl_bytes(bytes->view());
}

FidelityReport export_stl(const Document& doc, const std::string& path, bool ascii) {
  const std::vector<MeshPart> meshes = doc_meshes(doc);
  check_face_indices(meshes);
  const MeshCopies copies = mesh_copies(doc, meshes);
  LeftOutOfCopies left_out;
  const StlCopies plan = plan_copies(copies.copies, left_out);
  if (plan.triangles > UINT32_MAX) {
    throw FmtError::unsupported("too many triangles for STL: " + std::to_string(plan.triangles));
  }
  FidelityReport report = FidelityReport::create("qvo", "stl");
  record_instances(report, copies);
  record_dropped(report, meshes);
  qvo_core::record_semantics_left_out(report, doc.parts, "STL");
  qvo_core::NarrowingCounts narrowed;
  try {
    OutputFile out(path);
    narrowed = write_stl(out, copies.copies, plan, ascii);
    out.commit();
  } catch (const OsError& e) {
    throw FmtError::io(e.text());
  }
  qvo_core::record_narrowing(report, narrowed);
  qvo_core::record_left_out(report, plan.vertices_left_out, plan.triangles_left_out);
  report.record("triangles", plan.triangles, EntityStatus::lossless);
  return report;
}

}  // namespace qvo_fmt::stl
