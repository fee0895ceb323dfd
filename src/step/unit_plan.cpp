/*
 * Turns the length units a STEP file writes into WrittenUnit values and folds them, in file order,
 * into one plan for the whole file. si_length_unit and converted_length_unit build the units, and
 * LengthUnitPlan::add gathers them. label, default_scale and note only read the gathered state, so
 * they give the file's answer only after every context's unit has been added. A file whose units
 * all equal the first keeps that unit when it has a label; any other file is carried in
 * millimetres.
 */
#include "step/unit_plan.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"

namespace qvo_step {

using qvo_core::Unit;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

WrittenUnit si_length_unit(std::string_view prefix) {
  // The name is the lower-cased prefix before "metre", so "MILLI" gives "millimetre". A prefix
  // missing from the table returns here with size and label both unset.
  WrittenUnit unit{lower(prefix) + "metre", std::nullopt, std::nullopt};
  int exponent = 0;
  if (!prefix.empty()) {
    const auto* p = std::find_if(kSiPrefixes.begin(), kSiPrefixes.end(),
                                 [&](const SiPrefix& k) { return k.name == prefix; });
    if (p == kSiPrefixes.end()) return unit;
    exponent = p->exponent;
  }
  // Millimetres per unit: MILLI (-3) gives 10^0 = 1, CENTI gives 10 and KILO gives 10^6.
  unit.mm = std::pow(10.0, exponent + 3);
  if (exponent == -3) unit.label = Unit::mm;
  if (exponent == -2) unit.label = Unit::cm;
  if (exponent == 0) unit.label = Unit::m;
  return unit;
}

WrittenUnit converted_length_unit(std::string name, std::optional<double> mm) {
  WrittenUnit unit{std::move(name), mm, std::nullopt};
  if (qvo_core::text::equals_ci(unit.name, "inch")) unit.label = Unit::inch;
  return unit;
}

void LengthUnitPlan::add(const WrittenUnit& unit) {
  // Units compare by name, size and label together, so "INCH" and "inch" count as two units and
  // make the file mixed.
  several_ = several_ || !(named_.empty() || unit == named_.front());
  if (std::find(named_.begin(), named_.end(), unit) == named_.end()) {
    if (named_.size() < kNamed) {
      named_.push_back(unit);
    } else {
      unnamed_ = true;
    }
  }
  // Assigning an empty size leaves this empty, so it ends up holding the first unit whose size was
  // read.
  if (!first_readable_mm_) first_readable_mm_ = unit.mm;
}

Unit LengthUnitPlan::label() const {
  if (several_ || named_.empty() || !named_.front().label) return Unit::mm;
  return *named_.front().label;
}

double LengthUnitPlan::default_scale() const {
  if (named_.empty()) return 1.0;
  if (several_) return first_readable_mm_.value_or(1.0);
  const WrittenUnit& u = named_.front();
  return u.label || !u.mm ? 1.0 : *u.mm;
}

std::optional<std::string> LengthUnitPlan::note() const {
  if (named_.empty()) return std::nullopt;
  if (!several_) {
    const WrittenUnit& u = named_.front();
    if (u.label) return std::nullopt;
    if (u.mm) return u.name + " scaled to mm by " + qvo_core::text::shortest_plain(*u.mm);
    return "length unit " + u.name + " not read; values kept as written";
  }
  std::string scaled;
  for (const WrittenUnit& u : named_) {
    // Millimetres (factor 1) and units whose size was not read have no factor to report.
    if (!u.mm || *u.mm == 1.0) continue;
    scaled +=
        (scaled.empty() ? "" : ", ") + u.name + " by " + qvo_core::text::shortest_plain(*u.mm);
  }
  if (unnamed_) scaled += scaled.empty() ? "and others" : ", and others";
  return "mixed length units scaled to mm" + (scaled.empty() ? "" : ": " + scaled);
}

}  // namespace qvo_step
