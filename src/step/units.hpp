// The file's length unit, from the units its representation contexts assign
// (GLOBAL_UNIT_ASSIGNED_CONTEXT). Millimetres, centimetres, metres and
// inches are kept as written and named; any other length unit is scaled to
// millimetres, and so is every unit of a file that mixes several.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/geom.hpp"
#include "core/model.hpp"
#include "step/reader.hpp"

namespace qvo_step {

class LengthUnits {
 public:
  explicit LengthUnits(const EntityTable& table);

  // The unit the parts are in.
  qvo_core::Unit label() const { return label_; }
  // The factor from lengths written in `representation`'s context (or, for
  // none, the file's) to the label's unit.
  double scale_of(std::optional<std::string_view> representation) const;
  double default_scale() const { return default_scale_; }
  // Why the lengths are not the file's own: scaled, or their unit unread.
  const std::optional<std::string>& note() const { return note_; }

 private:
  const EntityTable& table_;
  qvo_core::Unit label_ = qvo_core::Unit::mm;
  double default_scale_ = 1.0;
  bool per_context_ = false;
  std::unordered_map<std::string_view, double> scale_by_context_;
  std::optional<std::string> note_;
};

// Lengths, coordinates and radii multiplied by `factor`; directions, angles
// and knots stay.
void scale_brep(qvo_geom::BRep& brep, double factor);

}  // namespace qvo_step
