// Engineering semantics and assembly records.
#include "core/json/read.hpp"

namespace qvo_core {

using qvo_json::Field;
using qvo_json::Presence;
using qvo_json::RecordSpec;

namespace {

// Short aliases used in every field table below. Each reader resets its output before reading, so
// a field the callback never reaches keeps whatever that reset put there.
constexpr Presence kReq = Presence::required;
constexpr Presence kDef = Presence::defaulted;
constexpr Presence kOpt = Presence::optional;

// Appends a default-constructed element, then reads the next list item into it in place through
// the matching read_json overload. The vector grows by one per item, and an empty JSON list adds
// nothing.
template <class T>
void read_record_list(JsonReader& r, std::vector<T>& out) {
  r.read_list([&] { read_json(r, out.emplace_back()); });
}

}  // namespace

// The callback receives the field's position in kFields: 0 is value and any other index is unit.
// This works only because the table has exactly two entries.
void read_json(JsonReader& r, Quantity& out) {
  static constexpr Field kFields[] = {{"value", kReq}, {"unit", kReq}};
  static constexpr RecordSpec kSpec{"struct Quantity", "struct Quantity with 2 elements", kFields};
  // Reset first so nothing from an earlier use of out survives the read.
  out = Quantity{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    if (field == 0)
      out.value = r.read_f64();
    else
      read_json(r, out.unit);
  });
}

void read_json(JsonReader& r, Material& out) {
  static constexpr Field kFields[] = {
      {"name", kReq},          {"density", kOpt},        {"elastic_modulus", kOpt},
      {"poisson_ratio", kOpt}, {"yield_strength", kOpt}, {"thermal_conductivity", kOpt}};
  static constexpr RecordSpec kSpec{"struct Material", "struct Material with 6 elements", kFields};
  // Resetting to Material{} leaves every optional property empty. Only keys the callback reaches
  // become engaged, through emplace() for the Quantity fields or direct assignment for
  // poisson_ratio.
  out = Material{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    // Case labels follow the order of kFields, so adding or moving a field means changing both.
    switch (field) {
      case 0:
        out.name = r.read_str();
        break;
      case 1:
        read_json(r, out.density.emplace());
        break;
      case 2:
        read_json(r, out.elastic_modulus.emplace());
        break;
      case 3:
        out.poisson_ratio = r.read_f64();
        break;
      case 4:
        read_json(r, out.yield_strength.emplace());
        break;
      case 5:
        read_json(r, out.thermal_conductivity.emplace());
        break;
    }
  });
}

void read_json(JsonReader& r, BoundaryCondition& out) {
  static constexpr Field kFields[] = {
      {"face_group", kReq}, {"type", kReq}, {"value", kReq}, {"direction", kOpt}};
  static constexpr RecordSpec kSpec{"struct BoundaryCondition",
                                    "struct BoundaryCondition with 4 elements", kFields};
  out = BoundaryCondition{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.face_group = r.read_str();
        break;
      case 1:
        read_json(r, out.type);
        break;
      case 2:
        read_json(r, out.value);
        break;
      case 3:
        // emplace() engages the optional before three doubles are read into the array's storage.
        r.read_f64_array(out.direction.emplace().data(), 3);
        break;
    }
  });
}

void read_json(JsonReader& r, Tolerances& out) {
  static constexpr Field kFields[] = {{"linear", kReq}, {"angular", kReq}};
  static constexpr RecordSpec kSpec{"struct Tolerances", "struct Tolerances with 2 elements",
                                    kFields};
  out = Tolerances{};
  // The ternary picks the Quantity to read into, relying on the table holding only linear and
  // angular.
  qvo_json::read_record(
      r, kSpec, [&](std::size_t field) { read_json(r, field == 0 ? out.linear : out.angular); });
}

void read_json(JsonReader& r, CoordinateSystem& out) {
  static constexpr Field kFields[] = {
      {"origin", kReq}, {"x_axis", kReq}, {"z_axis", kReq}, {"length_unit", kReq}};
  static constexpr RecordSpec kSpec{"struct CoordinateSystem",
                                    "struct CoordinateSystem with 4 elements", kFields};
  // Fields start from CoordinateSystem::defaults() rather than a value-initialised object. Origin
  // and both axes are each read as three doubles.
  out = CoordinateSystem::defaults();
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        r.read_f64_array(out.origin.data(), 3);
        break;
      case 1:
        r.read_f64_array(out.x_axis.data(), 3);
        break;
      case 2:
        r.read_f64_array(out.z_axis.data(), 3);
        break;
      case 3:
        read_json(r, out.length_unit);
        break;
    }
  });
}

void read_json(JsonReader& r, Semantics& out) {
  static constexpr Field kFields[] = {{"materials", kDef},
                                      {"boundary_conditions", kDef},
                                      {"tolerances", kOpt},
                                      {"coordinate_system", kDef}};
  static constexpr RecordSpec kSpec{"struct Semantics", "struct Semantics with 4 elements",
                                    kFields};
  // Starting from defaults() means a defaulted key that never reaches the callback keeps the value
  // defaults() gives it, for coordinate_system as for both lists. tolerances stays empty unless
  // its key is read.
  out = Semantics::defaults();
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        read_record_list(r, out.materials);
        break;
      case 1:
        read_record_list(r, out.boundary_conditions);
        break;
      case 2:
        read_json(r, out.tolerances.emplace());
        break;
      case 3:
        read_json(r, out.coordinate_system);
        break;
    }
  });
}

void read_json(JsonReader& r, Transform& out) {
  // Reads a 4-by-4 matrix row by row: read_array is given 4 rows, and each row's 4 doubles go
  // straight into m[row].
  r.read_array(4, [&](std::size_t row) { r.read_f64_array(out.m[row].data(), 4); });
}

void read_json(JsonReader& r, Instance& out) {
  static constexpr Field kFields[] = {{"part_ref", kReq}, {"name", kReq}, {"transform", kDef}};
  static constexpr RecordSpec kSpec{"struct Instance", "struct Instance with 3 elements", kFields};
  out = Instance{};
  // Identity is set before reading, so an instance with no transform key is placed untransformed.
  out.transform = Transform::identity();
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.part_ref = r.read_str();
        break;
      case 1:
        out.name = r.read_str();
        break;
      case 2:
        read_json(r, out.transform);
        break;
    }
  });
}

void read_json(JsonReader& r, Mate& out) {
  static constexpr Field kFields[] = {
      {"type", kReq}, {"parts", kReq}, {"axis", kOpt}, {"limits", kOpt}};
  static constexpr RecordSpec kSpec{"struct Mate", "struct Mate with 4 elements", kFields};
  out = Mate{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        read_json(r, out.type);
        break;
      case 1:
        // parts is filled by index from a two-element array of strings.
        r.read_array(2, [&](std::size_t i) { out.parts[i] = r.read_str(); });
        break;
      case 2:
        r.read_f64_array(out.axis.emplace().data(), 3);
        break;
      case 3:
        // limits takes two doubles, while axis above takes three.
        r.read_f64_array(out.limits.emplace().data(), 2);
        break;
    }
  });
}

void read_json(JsonReader& r, Assembly& out) {
  static constexpr Field kFields[] = {{"instances", kDef}, {"mates", kDef}};
  static constexpr RecordSpec kSpec{"struct Assembly", "struct Assembly with 2 elements", kFields};
  out = Assembly{};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    // Any index other than 0 means mates, matching the two-entry table.
    if (field == 0)
      read_record_list(r, out.instances);
    else
      read_record_list(r, out.mates);
  });
}

}  // namespace qvo_core
