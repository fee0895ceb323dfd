// The length-unit rule both STEP readings follow, the importer's own and the
// fallback's: millimetres, centimetres, metres and inches are kept as
// written and named; any other length unit is scaled to millimetres, and so
// is every unit of a file that mixes several; the note says what was done.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"

namespace qvo_step {

// A length unit as the file writes it.
struct WrittenUnit {
  std::string name;                     // "millimetre", "INCH", "FOOT", ...
  std::optional<double> mm;             // millimetres per unit, when readable
  std::optional<qvo_core::Unit> label;  // the model's name for it, when it has one
  bool operator==(const WrittenUnit&) const = default;
};

struct SiPrefix {
  std::string_view name;  // as the file writes it: "MILLI"
  int exponent;
};

// In the order of the standard's si_prefix enumeration.
inline constexpr std::array<SiPrefix, 16> kSiPrefixes = {{{"EXA", 18},
                                                          {"PETA", 15},
                                                          {"TERA", 12},
                                                          {"GIGA", 9},
                                                          {"MEGA", 6},
                                                          {"KILO", 3},
                                                          {"HECTO", 2},
                                                          {"DECA", 1},
                                                          {"DECI", -1},
                                                          {"CENTI", -2},
                                                          {"MILLI", -3},
                                                          {"MICRO", -6},
                                                          {"NANO", -9},
                                                          {"PICO", -12},
                                                          {"FEMTO", -15},
                                                          {"ATTO", -18}}};

// The metre under `prefix` (as written, empty for none); a prefix outside
// the table leaves its size unread.
WrittenUnit si_length_unit(std::string_view prefix);

// A unit defined by a conversion from another, `mm` millimetres long when
// that could be read.
WrittenUnit converted_length_unit(std::string name, std::optional<double> mm);

// How the parts carry a file's lengths, from the length unit of each of its
// representation contexts, given in file order.
class LengthUnitPlan {
 public:
  void add(const WrittenUnit& unit);

  // The unit the parts are in.
  qvo_core::Unit label() const;
  // True when the file mixes units: each context's lengths are then scaled
  // to millimetres by its own unit.
  bool per_context() const { return several_; }
  // The factor to the label's unit for lengths whose context is not known.
  double default_scale() const;
  // Why the lengths are not the file's own: scaled, or their unit unread.
  std::optional<std::string> note() const;
  // Millimetres per unit of the first unit whose length was read.
  std::optional<double> first_mm() const { return first_readable_mm_; }

 private:
  // Only the first few distinct units are kept to be named, so that a file
  // of many units costs no more than one.
  static constexpr std::size_t kNamed = 4;
  std::vector<WrittenUnit> named_;
  bool several_ = false;
  bool unnamed_ = false;
  std::optional<double> first_readable_mm_;
};

}  // namespace qvo_step
