// Every document the writer produces reads back equal, in both layouts and
// through both entry points; generated documents cover every record, every
// parameter kind, optional values present and absent, awkward texts and
// numbers across the whole float range.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace {

using qvo_core::Document;
using qvo_json::JsonLayout;

class Generator {
 public:
  // Seeding the 64-bit Mersenne Twister with the loop's seed makes each document reproducible, so
  // the seed printed by a failing assertion rebuilds the same document.
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // Draws each member from one random stream in a fixed sequence, so reordering these calls
  // changes which document a seed produces. Half the documents keep the version "0.2" and the rest
  // get arbitrary text, so the round trip must hold for any version string. Lists get zero to
  // three parts, zero to two instances and zero to two mates.
  Document document() {
    Document d;
    d.schema_version = pick(2) ? "0.2" : text();
    for (int i = 0, n = below(4); i < n; ++i) d.parts.push_back(part());
    for (int i = 0, n = below(3); i < n; ++i) d.assembly.instances.push_back(instance());
    for (int i = 0, n = below(3); i < n; ++i) d.assembly.mates.push_back(mate());
    d.provenance = provenance();
    return d;
  }

 private:
  // Uniform integer in [0, n-1]. A loop bound of below(4) gives zero to three elements, so every
  // list the generator builds may also be empty.
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  // True with probability 1/one_in: pick(2) is a coin toss, and pick(3) holds one time in three.
  bool pick(int one_in) { return below(one_in) == 0; }

  // Finite doubles: small integers, decimal-looking values, and arbitrary
  // bit patterns (subnormals and extremes included).
  double f64() {
    // Cases 0 to 2 take one draw each and cases 3 and 4 fall to the default, so two draws in five
    // use raw bit patterns. Case 0 gives the integers -1000 to 999. Case 2 yields both signed
    // zeros, which compare equal as doubles, so only the byte-for-byte rewrite check notices a
    // lost sign.
    switch (below(5)) {
      case 0:
        return below(2000) - 1000;
      case 1:
        return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
      case 2:
        return pick(2) ? -0.0 : 0.0;
      default: {
        // Redraws until finite. An infinity would be written as null and read back as NaN, so it
        // could not come back equal; non-finite values have their own test below.
        for (;;) {
          double v = std::bit_cast<double>(std::uniform_int_distribution<uint64_t>()(rng_));
          if (std::isfinite(v)) return v;
        }
      }
    }
  }
  float f32() {
    // One draw in three is a moderate value in [-100, 100). The rest are raw bit patterns, retried
    // until finite for the same reason as in f64, which puts subnormal and extreme floats through
    // the float formatting.
    if (pick(3)) return std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng_);
    for (;;) {
      float v = std::bit_cast<float>(std::uniform_int_distribution<uint32_t>()(rng_));
      if (std::isfinite(v)) return v;
    }
  }
  qvo_core::Point3 point() { return {f64(), f64(), f64()}; }

  // Concatenates zero to five pieces from a table of quotes, backslashes, control bytes, JSON
  // punctuation and bytes above 0x7F. Names, ids and map keys may therefore be empty, repeat, or
  // hold characters the writer has to escape.
  std::string text() {
    static const char* kPieces[] = {"a",
                                    "part",
                                    "\"",
                                    "\\",
                                    "/",
                                    "\t",
                                    "\n",
                                    "\r",
                                    "\b",
                                    "\f",
                                    "" /* NUL */,
                                    "\x01",
                                    "\x1f",
                                    "\x7f",
                                    "\xC3\xA9",
                                    "\xE2\x82\xAC",
                                    "\xF0\x9F\x98\x80",
                                    " ",
                                    "{}[],:"};
    std::string out;
    for (int i = 0, n = below(6); i < n; ++i) {
      int k = below(static_cast<int>(std::size(kPieces)));
      // Index 10 is the NUL entry. Appending a C string stops at its first NUL, so appending the
      // empty literal would add nothing, and the byte is pushed directly instead.
      if (k == 10)
        out.push_back('\0');
      else
        out += kPieces[k];
    }
    return out;
  }

  // Face indices run up to 9 and include the largest uint32 value whatever the vertex count, so
  // the round trip must not depend on indices naming real vertices. Normals, when present, match
  // the vertex count and face groups match the face count, while uvs get an unrelated count of
  // zero to two.
  qvo_core::Mesh mesh() {
    qvo_core::Mesh m;
    int nv = below(6);
    for (int i = 0; i < nv; ++i) m.vertices.push_back({f32(), f32(), f32()});
    for (int i = 0, n = below(5); i < n; ++i)
      m.faces.push_back({static_cast<uint32_t>(below(10)), 4294967295u, static_cast<uint32_t>(i)});
    if (pick(2)) {
      auto& normals = m.normals.emplace();
      for (int i = 0; i < nv; ++i) normals.push_back({f32(), f32(), f32()});
    }
    if (pick(2)) {
      auto& uvs = m.uvs.emplace();
      for (int i = 0, n = below(3); i < n; ++i) uvs.push_back({f32(), f32()});
    }
    if (pick(2)) {
      auto& groups = m.face_groups.emplace();
      for (std::size_t i = 0; i < m.faces.size(); ++i) groups.push_back(below(3));
    }
    for (int i = 0, n = below(3); i < n; ++i) m.group_names.push_back(text());
    return m;
  }

  qvo_core::CurveParams curve() {
    using C = qvo_core::CurveParams;
    switch (below(4)) {
      case 0:
        return {C::Line{point(), point()}};
      case 1:
        return {C::Circle{point(), point(), f64()}};
      case 2:
        return {C::Ellipse{point(), point(), f64(), f64()}};
      default: {
        C::NurbsCurve n;
        // One NURBS curve in three gets the largest uint64 degree, 18446744073709551615, which no
        // double holds exactly. It would not read back equal if the integer passed through a
        // double on the way.
        n.degree = pick(3) ? std::numeric_limits<uint64_t>::max() : below(5);
        for (int i = 0, k = below(4); i < k; ++i) n.control_points.push_back(point());
        for (int i = 0, k = below(6); i < k; ++i) n.knots.push_back(f64());
        if (pick(2)) {
          auto& w = n.weights.emplace();
          for (int i = 0, k = below(4); i < k; ++i) w.push_back(f64());
        }
        return {n};
      }
    }
  }

  qvo_core::SurfaceParams surface() {
    using S = qvo_core::SurfaceParams;
    switch (below(6)) {
      case 0:
        return {S::Plane{point(), point()}};
      case 1:
        return {S::Cylinder{point(), point(), f64()}};
      case 2:
        return {S::Cone{point(), point(), f64(), f64()}};
      case 3:
        return {S::Sphere{point(), f64()}};
      case 4:
        return {S::Torus{point(), point(), f64(), f64()}};
      default: {
        S::NurbsSurface n;
        n.degree_u = below(4);
        n.degree_v = below(4);
        // Rows of control points and weights are drawn independently and may be ragged or empty,
        // so these surfaces need not have a shape a real surface could use.
        for (int i = 0, rows = below(3); i < rows; ++i) {
          auto& row = n.control_points.emplace_back();
          for (int j = 0, k = below(3); j < k; ++j) row.push_back(point());
        }
        for (int i = 0, k = below(4); i < k; ++i) n.knots_u.push_back(f64());
        for (int i = 0, k = below(4); i < k; ++i) n.knots_v.push_back(f64());
        if (pick(2)) {
          auto& w = n.weights.emplace();
          for (int i = 0, rows = below(3); i < rows; ++i) {
            auto& row = w.emplace_back();
            for (int j = 0, k = below(3); j < k; ++j) row.push_back(f64());
          }
        }
        return {n};
      }
    }
  }

  // Map keys come from text(), so a repeated key overwrites its earlier entry and a map may end up
  // with fewer entries than draws. Edge and face records name ids that need not exist anywhere
  // else in the BRep.
  qvo_core::BRep brep() {
    qvo_core::BRep b;
    for (int i = 0, n = below(3); i < n; ++i) b.vertices.push_back({text(), point()});
    // below(5) here and below(8) for faces match the five curve kinds and eight surface kinds
    // whose spellings the write tests list.
    for (int i = 0, n = below(3); i < n; ++i)
      b.edges.push_back({text(), static_cast<qvo_core::CurveType>(below(5)), {text(), text()}});
    for (int i = 0, n = below(3); i < n; ++i) {
      qvo_core::BrepFace f{text(), static_cast<qvo_core::SurfaceType>(below(8)), {}};
      for (int j = 0, k = below(3); j < k; ++j) f.edges.push_back(text());
      b.faces.push_back(f);
    }
    for (int i = 0, n = below(4); i < n; ++i) b.surface_params[text()] = surface();
    for (int i = 0, n = below(4); i < n; ++i) b.curve_params[text()] = curve();
    return b;
  }

  // below(14) spans the fourteen units whose spellings the write tests list. The value may be any
  // finite double from f64, signed zeros included.
  qvo_core::Quantity quantity() { return {f64(), static_cast<qvo_core::Unit>(below(14))}; }
  std::optional<qvo_core::Quantity> maybe_quantity() {
    if (pick(2)) return std::nullopt;
    return quantity();
  }

  // One semantics record in three keeps the defaults untouched. The others start from the defaults
  // and may add materials and boundary conditions or replace the tolerances and the coordinate
  // system, each optional member being set half the time.
  qvo_core::Semantics semantics() {
    qvo_core::Semantics s = qvo_core::Semantics::defaults();
    if (pick(3)) return s;
    for (int i = 0, n = below(3); i < n; ++i) {
      qvo_core::Material m;
      m.name = text();
      m.density = maybe_quantity();
      m.elastic_modulus = maybe_quantity();
      if (pick(2)) m.poisson_ratio = f64();
      m.yield_strength = maybe_quantity();
      m.thermal_conductivity = maybe_quantity();
      s.materials.push_back(m);
    }
    for (int i = 0, n = below(3); i < n; ++i) {
      qvo_core::BoundaryCondition bc{text(), static_cast<qvo_core::BcType>(below(4)), quantity(),
                                     std::nullopt};
      if (pick(2)) bc.direction = point();
      s.boundary_conditions.push_back(bc);
    }
    if (pick(2)) s.tolerances = qvo_core::Tolerances{quantity(), quantity()};
    if (pick(2))
      s.coordinate_system = {point(), point(), point(), static_cast<qvo_core::Unit>(below(14))};
    return s;
  }

  qvo_core::Part part() {
    qvo_core::Part p;
    p.id = text();
    p.name = text();
    if (pick(2))
      p.geometry.value = mesh();
    else
      p.geometry.value = brep();
    p.semantics = semantics();
    if (pick(2)) p.bounding_box = qvo_core::BoundingBox{point(), point()};
    return p;
  }

  qvo_core::Instance instance() {
    // Half the instances keep the identity. The others overwrite all sixteen entries, so a
    // transform need not be a rigid motion.
    qvo_core::Instance in{text(), text(), qvo_core::Transform::identity()};
    if (pick(2))
      for (auto& row : in.transform.m)
        for (double& v : row) v = f64();
    return in;
  }

  qvo_core::Mate mate() {
    qvo_core::Mate m;
    m.type = static_cast<qvo_core::MateType>(below(3));
    m.parts = {text(), text()};
    if (pick(2)) m.axis = point();
    if (pick(2)) m.limits = std::array<double, 2>{f64(), f64()};
    return m;
  }

  qvo_core::Provenance provenance() {
    qvo_core::Provenance p;
    p.uuid = text();
    p.content_hash = text();
    for (int i = 0, n = below(3); i < n; ++i) p.parent_hashes.push_back(text());
    if (pick(2)) p.tool_of_origin = qvo_core::ToolOfOrigin{text(), text(), text()};
    if (pick(2)) p.conversion_fidelity = static_cast<qvo_core::Fidelity>(below(3));
    return p;
  }

  std::mt19937_64 rng_;
};

// 300 seeds, each in both layouts, give 600 round trips. Each must pass three checks: the text
// reader rebuilds the document, the byte reader agrees, and rewriting what was read reproduces the
// exact bytes. The first failure stops the test and prints its seed.
TEST(ReadRoundTrip, GeneratedDocumentsReadBackEqual) {
  for (uint32_t seed = 0; seed < 300; ++seed) {
    Document doc = Generator(seed).document();
    for (JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
      std::string text = qvo_core::document_to_json(doc, layout);
      Document from_text = qvo_core::document_from_json_text(text);
      ASSERT_EQ(from_text, doc) << "seed " << seed << "\n" << text;
      ASSERT_EQ(qvo_core::document_from_json_bytes(text), doc) << "seed " << seed;
      // Reading keeps the content hash: the same bytes are written again.
      ASSERT_EQ(qvo_core::document_to_json(from_text, layout), text) << "seed " << seed;
    }
  }
}

TEST(ReadRoundTrip, DocumentMadeByCreateKeepsItsHash) {
  qvo_core::Mesh m;
  // 3.4028235e38f is the largest finite float, 1e-45f rounds to the smallest subnormal, and -0.0f
  // keeps its sign. Values such as 0.1f and 229939.47f need shortest float formatting to read back
  // exactly.
  m.vertices = {{0.1f, 0.2f, 0.3f}, {229939.47f, -1e-7f, 3.4028235e38f}, {1e-45f, 0, -0.0f}};
  m.faces = {{0, 1, 2}};
  // The hash check relies on create having stored the value compute_content_hash gives, and on
  // reading changing nothing the hash covers.
  Document doc = Document::create({qvo_core::Part::create("p", {m})});
  Document back =
      qvo_core::document_from_json_text(qvo_core::document_to_json(doc, JsonLayout::indented));
  EXPECT_EQ(back, doc);
  EXPECT_EQ(back.compute_content_hash(), doc.provenance.content_hash);
}

// Non-finite numbers are written as null and read back as NaN, so such a
// document can be saved, loaded and saved again with the same bytes.
TEST(ReadRoundTrip, NonFiniteNumbersSurviveAsNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  qvo_core::Mesh m;
  m.vertices = {
      {std::numeric_limits<float>::quiet_NaN(), 1.0f, -std::numeric_limits<float>::infinity()}};
  qvo_core::BRep b;
  b.vertices.push_back({"v", {inf, 0, 0}});
  b.curve_params["e"] = {qvo_core::CurveParams::Circle{{0, 0, 0}, {0, 0, 1}, inf}};
  // The fields are degree_u, degree_v, control points, knots_u, knots_v and weights. This puts
  // infinities and a NaN into the control points, knots_u and weights of a NURBS surface.
  b.surface_params["f"] = {qvo_core::SurfaceParams::NurbsSurface{
      1, 1, {{{-inf, 0, 0}}}, {inf}, {0}, std::vector<std::vector<double>>{{std::nan("")}}}};
  Document doc =
      Document::create({qvo_core::Part::create("mesh", {m}), qvo_core::Part::create("brep", {b})});
  qvo_core::Instance in{"p", "i", qvo_core::Transform::identity()};
  in.transform.m[0][3] = -inf;
  doc.assembly.instances.push_back(in);
  doc.parts[0].semantics.materials.push_back({"steel",
                                              qvo_core::Quantity{inf, qvo_core::Unit::kg_m3},
                                              std::nullopt, inf, std::nullopt, std::nullopt});
  for (JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
    std::string text = qvo_core::document_to_json(doc, layout);
    Document back = qvo_core::document_from_json_text(text);
    // Only a few entries are checked directly. The byte comparison at the end of the loop covers
    // the others, since those non-finite inputs must again be written as null.
    EXPECT_TRUE(std::isnan(back.parts[0].geometry.mesh()->vertices[0][0]));
    EXPECT_TRUE(std::isnan(back.parts[0].semantics.materials[0].density->value));
    // The optional bare number reads its null as absent.
    EXPECT_FALSE(back.parts[0].semantics.materials[0].poisson_ratio);
    auto& circle = std::get<qvo_core::CurveParams::Circle>(
        back.parts[1].geometry.brep()->curve_params.at("e").value);
    EXPECT_TRUE(std::isnan(circle.radius));
    EXPECT_TRUE(std::isnan(back.assembly.instances[0].transform.m[0][3]));
    // Reading turned the null ratio into an absent one, and an absent ratio omits its key, as the
    // write tests show. Restoring a non-finite value brings the null back so the bytes can match.
    back.parts[0].semantics.materials[0].poisson_ratio = inf;  // written as null either way
    EXPECT_EQ(qvo_core::document_to_json(back, layout), text);
  }
}

// A document written by another JSON writer: Python's
//   json.dumps(doc, ensure_ascii=True, indent=4)
// escapes every non-ASCII character (surrogate pairs above U+FFFF) and
// indents by four.
TEST(ReadRoundTrip, DocumentWrittenByPythonJson) {
  // The text has no assembly and the part has no semantics, so both readers must accept a document
  // without them.
  const char* text = R"({
    "schema_version": "0.2",
    "parts": [
        {
            "id": "p\u00e9",
            "name": "\ud83d\ude00 \"q\" \\ \t\u0001\u007f/",
            "geometry": {
                "mesh": {
                    "vertices": [
                        [
                            0.1,
                            -2.5e-08,
                            1e+16
                        ]
                    ],
                    "faces": [
                        [
                            0,
                            0,
                            0
                        ]
                    ],
                    "group_names": [
                        "\u2028"
                    ]
                }
            }
        }
    ],
    "provenance": {
        "uuid": "u",
        "content_hash": "h",
        "parent_hashes": [
            "\u00fc"
        ]
    }
})";
  // Both entry points have one function type, so the braced list holds two function pointers and
  // the same checks run against each.
  for (auto read : {qvo_core::document_from_json_text, qvo_core::document_from_json_bytes}) {
    Document d = read(text);
    ASSERT_EQ(d.parts.size(), 1u);
    EXPECT_EQ(d.parts[0].id, "p\xC3\xA9");
    EXPECT_EQ(d.parts[0].name, "\xF0\x9F\x98\x80 \"q\" \\ \t\x01\x7f/");
    const qvo_core::Mesh& m = *d.parts[0].geometry.mesh();
    // Exponent forms such as -2.5e-08 and 1e+16 must parse and narrow to exactly the float the
    // matching C++ literal names.
    EXPECT_EQ(m.vertices[0], (std::array<float, 3>{0.1f, -2.5e-08f, 1e+16f}));
    EXPECT_EQ(m.group_names[0], "\xE2\x80\xA8");
    EXPECT_EQ(d.provenance.parent_hashes[0], "\xC3\xBC");
  }
}

}  // namespace
