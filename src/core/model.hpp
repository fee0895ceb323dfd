// The neutral engineering document: parts, assembly, semantics, provenance
// and the fidelity reports of conversions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/text.hpp"
#include "core/geom.hpp"

namespace qvo_core {

using qvo_geom::BoundingBox;
using qvo_geom::BRep;
using qvo_geom::BrepEdge;
using qvo_geom::BrepFace;
using qvo_geom::BrepVertex;
using qvo_geom::CurveParams;
using qvo_geom::CurveType;
using qvo_geom::Mesh;
using qvo_geom::Point3;
using qvo_geom::SurfaceParams;
using qvo_geom::SurfaceType;
using qvo_geom::Transform;

enum class Fidelity { lossless, approximate, degraded };
enum class EntityStatus { lossless, approximate, degraded, dropped };

struct EntityFidelity {
  std::string entity;
  uint64_t count = 0;
  EntityStatus status = EntityStatus::lossless;
  std::optional<std::string> note;
  bool operator==(const EntityFidelity&) const = default;
};

struct FidelityReport {
  std::string source_format;
  std::string target_format;
  Fidelity overall = Fidelity::lossless;
  std::vector<EntityFidelity> entities;

  static FidelityReport create(std::string_view source_format, std::string_view target_format);
  void record(std::string entity, uint64_t count, EntityStatus status,
              std::optional<std::string> note = std::nullopt);
  bool operator==(const FidelityReport&) const = default;
};

// The entry of a mesh export whose placed coordinates did not fit float32
// (held by qvo_geom::to_float32); none when all did.
void record_beyond_float32(FidelityReport& report, uint64_t coordinates);

// Entries that a file can multiply (one per name it declares, one per part):
// the first `limit` items get entries of their own, the rest are summed into
// one entry, so that the report keeps a bounded size.
class ListedEntries {
 public:
  static constexpr std::size_t kDefaultLimit = 32;

  ListedEntries() = default;
  explicit ListedEntries(std::size_t limit) : limit_(limit) {}
  // True while the item gets an entry of its own; otherwise it is counted
  // among the rest, with its `count` added to theirs.
  bool list(uint64_t count) {
    if (listed_ < limit_) {
      ++listed_;
      return true;
    }
    ++rest_items_;
    rest_count_ += count;
    return false;
  }
  uint64_t rest_items() const { return rest_items_; }
  uint64_t rest_count() const { return rest_count_; }

 private:
  std::size_t limit_ = kDefaultLimit;
  std::size_t listed_ = 0;
  uint64_t rest_items_ = 0;
  uint64_t rest_count_ = 0;
};

namespace units {
enum class Unit { mm, cm, m, inch, deg, rad, kg, Pa, MPa, GPa, kg_m3, K, W_mK, one };

struct Quantity {
  double value = 0.0;
  Unit unit = Unit::mm;
  bool operator==(const Quantity&) const = default;
};
}  // namespace units
using units::Quantity;
using units::Unit;

struct Material {
  std::string name;
  std::optional<Quantity> density;
  std::optional<Quantity> elastic_modulus;
  std::optional<double> poisson_ratio;
  std::optional<Quantity> yield_strength;
  std::optional<Quantity> thermal_conductivity;
  bool operator==(const Material&) const = default;
};

enum class BcType { pressure, fixed_displacement, heat_flux, convection };

struct BoundaryCondition {
  std::string face_group;
  BcType type = BcType::pressure;
  Quantity value;
  std::optional<Point3> direction;
  bool operator==(const BoundaryCondition&) const = default;
};

struct Tolerances {
  Quantity linear;
  Quantity angular;
  bool operator==(const Tolerances&) const = default;
};

struct CoordinateSystem {
  Point3 origin{0.0, 0.0, 0.0};
  Point3 x_axis{1.0, 0.0, 0.0};
  Point3 z_axis{0.0, 0.0, 1.0};
  Unit length_unit = Unit::mm;

  static CoordinateSystem defaults();
  bool operator==(const CoordinateSystem&) const = default;
};

struct Semantics {
  std::vector<Material> materials;
  std::vector<BoundaryCondition> boundary_conditions;
  std::optional<Tolerances> tolerances;
  CoordinateSystem coordinate_system;

  static Semantics defaults();
  bool operator==(const Semantics&) const = default;
};

struct GeometryPayload {
  std::variant<Mesh, BRep> value;

  const Mesh* mesh() const { return std::get_if<Mesh>(&value); }
  Mesh* mesh() { return std::get_if<Mesh>(&value); }
  const BRep* brep() const { return std::get_if<BRep>(&value); }
  BRep* brep() { return std::get_if<BRep>(&value); }
  BoundingBox bounding_box() const;
  bool operator==(const GeometryPayload&) const = default;
};

struct Part {
  std::string id;
  std::string name;
  GeometryPayload geometry;
  Semantics semantics;
  std::optional<BoundingBox> bounding_box;

  static Part create(std::string name, GeometryPayload geometry);
  bool operator==(const Part&) const = default;
};

struct Instance {
  std::string part_ref;
  std::string name;
  Transform transform = Transform::identity();
  bool operator==(const Instance&) const = default;
};

enum class MateType { fixed, revolute, prismatic };

struct Mate {
  MateType type = MateType::fixed;
  std::array<std::string, 2> parts;
  std::optional<Point3> axis;
  std::optional<std::array<double, 2>> limits;
  bool operator==(const Mate&) const = default;
};

struct Assembly {
  std::vector<Instance> instances;
  std::vector<Mate> mates;
  bool operator==(const Assembly&) const = default;
};

struct ToolOfOrigin {
  std::string name;
  std::string version;
  std::string timestamp_iso;
  bool operator==(const ToolOfOrigin&) const = default;
};

struct Provenance {
  std::string uuid;
  std::string content_hash;
  std::vector<std::string> parent_hashes;
  std::optional<ToolOfOrigin> tool_of_origin;
  std::optional<Fidelity> conversion_fidelity;
  bool operator==(const Provenance&) const = default;
};

struct Document {
  std::string schema_version;
  std::vector<Part> parts;
  Assembly assembly;
  Provenance provenance;

  static Document create(std::vector<Part> parts);
  std::string compute_content_hash() const;
  void refresh_content_hash();
  bool operator==(const Document&) const = default;
};

// The version every importer of this library names in its tool of origin.
inline constexpr std::string_view kImporterVersion = "1.0.2";

// The schema version every new document carries, and every version a stored
// document may carry.
inline constexpr std::string_view kSchemaVersion = "0.2";
inline constexpr std::string_view kReadableSchemaVersions[] = {"0.1", "0.2"};

// Names the importer `tool_name` as `doc`'s tool of origin, with
// kImporterVersion and `timestamp` (the UTC time now unless given).
void stamp_tool_of_origin(Document& doc, std::string_view tool_name,
                          std::string timestamp = text::utc_timestamp_now());

// A random version-4 UUID, 36 lowercase characters. Throws qvo_core::Error
// when the OS random source fails.
std::string new_uuid();

// BLAKE3 (default mode, 32-byte digest) of `bytes` as 64 lowercase hex digits.
std::string blake3_hex(std::string_view bytes);

}  // namespace qvo_core
