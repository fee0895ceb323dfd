#include "nastran/interpret.hpp"

#include <algorithm>
#include <numeric>

namespace qvo_nastran {

using qvo_core::BcType;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::Quantity;
using qvo_core::Unit;

// ---- grid table -----------------------------------------------------------

void GridTable::put(int64_t id, const Coordinates& xyz) {
  ids_.push_back(id);
  xyz_.push_back(xyz);
}

void GridTable::finish() {
  const std::size_t n = ids_.size();
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so that among equal ids the last card sorts last and wins.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return ids_[a] < ids_[b]; });
  std::vector<int64_t> ids;
  std::vector<Coordinates> xyz;
  ids.reserve(n);
  xyz.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = order[i];
    if (i + 1 < n && ids_[order[i + 1]] == ids_[k]) continue;
    ids.push_back(ids_[k]);
    xyz.push_back(xyz_[k]);
  }
  ids_ = std::move(ids);
  xyz_ = std::move(xyz);
  dense_.clear();
  if (ids_.empty() || ids_.size() >= UINT32_MAX) return;
  // Meshers number grids 1..n; a direct index then replaces the search.
  const uint64_t span = static_cast<uint64_t>(ids_.back()) - static_cast<uint64_t>(ids_.front());
  if (span >= 4 * uint64_t{ids_.size()} + 1024) return;
  base_ = ids_.front();
  dense_.assign(span + 1, UINT32_MAX);
  for (std::size_t s = 0; s < ids_.size(); ++s) {
    dense_[static_cast<uint64_t>(ids_[s]) - static_cast<uint64_t>(base_)] =
        static_cast<uint32_t>(s);
  }
}

std::size_t GridTable::slot(int64_t id) const {
  if (!dense_.empty()) {
    const uint64_t off = static_cast<uint64_t>(id) - static_cast<uint64_t>(base_);
    if (off >= dense_.size() || dense_[off] == UINT32_MAX) return kNoSlot;
    return dense_[off];
  }
  const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (it == ids_.end() || *it != id) return kNoSlot;
  return static_cast<std::size_t>(it - ids_.begin());
}

const Coordinates* GridTable::find(int64_t id) const {
  const std::size_t s = slot(id);
  return s == kNoSlot ? nullptr : &xyz_[s];
}

// ---- shapes -----------------------------------------------------------------

namespace {

using Tri = std::array<uint8_t, 3>;

constexpr Tri kTria3[] = {{0, 1, 2}};
constexpr Tri kQuad4[] = {{0, 1, 2}, {0, 2, 3}};
constexpr Tri kTetra4[] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
constexpr Tri kHexa8[] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {0, 4, 5}, {0, 5, 1},
                          {1, 5, 6}, {1, 6, 2}, {2, 6, 7}, {2, 7, 3}, {3, 7, 4}, {3, 4, 0}};

}  // namespace

std::size_t corner_count(Shape shape) {
  switch (shape) {
    case Shape::tria3:
      return 3;
    case Shape::quad4:
    case Shape::tetra4:
      return 4;
    case Shape::hexa8:
      return 8;
  }
  return 0;
}

std::span<const std::array<uint8_t, 3>> triangle_table(Shape shape) {
  switch (shape) {
    case Shape::tria3:
      return kTria3;
    case Shape::quad4:
      return kQuad4;
    case Shape::tetra4:
      return kTetra4;
    case Shape::hexa8:
      return kHexa8;
  }
  return {};
}

std::vector<std::array<int64_t, 3>> ElementList::triangles_of(const ElementFaces& e) const {
  const std::span<const int64_t> g = corners_of(e);
  std::vector<std::array<int64_t, 3>> out;
  for (const Tri& t : triangle_table(e.shape)) out.push_back({g[t[0]], g[t[1]], g[t[2]]});
  return out;
}

// ---- card handlers ----------------------------------------------------------

namespace {

using Fields = std::vector<std::string_view>;

class Interpreter {
 public:
  void take(const RawCard& card);
  Interpretation finish() {
    out_.grids.finish();
    return std::move(out_);
  }

 private:
  struct Handler {
    std::string_view name;
    uint64_t CardCounts::*counter;
    // Null for cards that are only counted.
    void (Interpreter::*read)();
  };
  static const Handler kHandlers[];

  void grid();
  void tria3() { element(Shape::tria3, nullptr); }
  void quad4() { element(Shape::quad4, nullptr); }
  void tetra4() { element(Shape::tetra4, &CardCounts::parabolic_tetra); }
  void hexa8() { element(Shape::hexa8, &CardCounts::parabolic_hexa); }
  void element(Shape shape, uint64_t CardCounts::*parabolic);
  void mat1() { material(false); }
  void mat8() { material(true); }
  void material(bool composite);
  void pload();
  void spc();
  void tally(std::string_view name);

  Fields f_;
  Interpretation out_;
};

const Interpreter::Handler Interpreter::kHandlers[] = {
    {"GRID", &CardCounts::grid, &Interpreter::grid},
    {"CTRIA3", &CardCounts::ctria3, &Interpreter::tria3},
    {"CQUAD4", &CardCounts::cquad4, &Interpreter::quad4},
    {"CTETRA", &CardCounts::ctetra, &Interpreter::tetra4},
    {"CHEXA", &CardCounts::chexa, &Interpreter::hexa8},
    {"MAT1", &CardCounts::mat1, &Interpreter::mat1},
    {"MAT8", &CardCounts::mat8, &Interpreter::mat8},
    {"PLOAD", &CardCounts::pload, &Interpreter::pload},
    {"SPC", &CardCounts::spc, &Interpreter::spc},
    {"FORCE", &CardCounts::force, nullptr},
    {"MOMENT", &CardCounts::moment, nullptr},
};

// Some field from `first` on holds a grid id: the element has mid-side nodes.
bool has_midside_grid(const Fields& f, std::size_t first) {
  for (std::size_t i = first; i < f.size(); ++i) {
    const std::optional<int64_t> g = get_int(f, i);
    if (g && *g != 0) return true;
  }
  return false;
}

void Interpreter::take(const RawCard& card) {
  for (const Handler& h : kHandlers) {
    if (card.name != h.name) continue;
    // Counted before its fields are looked at, so cards that lack required
    // fields still count.
    ++(out_.counts.*h.counter);
    if (h.read != nullptr) {
      card_fields(card, f_);
      (this->*h.read)();
    }
    return;
  }
  tally(card.name);
}

void Interpreter::tally(std::string_view name) {
  auto it = out_.unsupported.find(name);
  if (it == out_.unsupported.end()) it = out_.unsupported.emplace(name, 0).first;
  ++it->second;
}

void Interpreter::grid() {
  const std::optional<int64_t> id = get_int(f_, 0);
  const std::optional<int64_t> cp = get_int(f_, 1);
  const std::optional<double> x = get_float(f_, 2);
  const std::optional<double> y = get_float(f_, 3);
  const std::optional<double> z = get_float(f_, 4);
  if (!id || !x || !y || !z) return;
  out_.grids.put(*id, {*x, *y, *z});
  if (cp && *cp != 0) ++out_.counts.nonzero_cp;
}

void Interpreter::element(Shape shape, uint64_t CardCounts::*parabolic) {
  const std::size_t corners = corner_count(shape);
  if (!get_int(f_, 0)) return;
  std::array<int64_t, 8> g{};
  for (std::size_t i = 0; i < corners; ++i) {
    const std::optional<int64_t> v = get_int(f_, 2 + i);
    if (!v) return;
    g[i] = *v;
  }
  ElementList& list = out_.elements;
  list.elements.push_back({get_int(f_, 1).value_or(0), shape, list.corners.size()});
  list.corners.insert(list.corners.end(), g.begin(), g.begin() + corners);
  // Only solids carry mid-side grids after their corners.
  if (parabolic != nullptr && has_midside_grid(f_, 2 + corners)) ++(out_.counts.*parabolic);
}

void Interpreter::material(bool composite) {
  const std::optional<int64_t> id = get_int(f_, 0);
  if (!id) return;
  MaterialData m;
  m.id = *id;
  m.modulus = get_float(f_, 1);
  m.poisson = get_float(f_, 3);
  m.density = get_float(f_, composite ? 7 : 4);
  m.composite = composite;
  out_.materials[*id] = m;
}

void Interpreter::pload() {
  const std::optional<int64_t> sid = get_int(f_, 0);
  const std::optional<double> p = get_float(f_, 1);
  if (!sid || !p) return;
  BcRecord r;
  r.name = "pl_" + std::to_string(*sid);
  r.type = BcType::pressure;
  r.value = Quantity{*p, Unit::Pa};
  for (std::size_t i = 2; i < 6; ++i) {
    if (const std::optional<int64_t> g = get_int(f_, i)) r.grid_ids.push_back(*g);
  }
  out_.conditions.push_back(std::move(r));
}

void Interpreter::spc() {
  const std::optional<int64_t> sid = get_int(f_, 0);
  const std::optional<int64_t> g = get_int(f_, 1);
  if (!sid || !g) return;
  if (f_.size() < 3 || f_[2].find_first_of("123") == std::string_view::npos) return;
  BcRecord r;
  r.name = std::to_string(*g);
  r.type = BcType::fixed_displacement;
  r.value = Quantity{get_float(f_, 3).value_or(0.0), Unit::m};
  r.grid_ids.push_back(*g);
  out_.conditions.push_back(std::move(r));
}

}  // namespace

Interpretation interpret_cards(const std::vector<RawCard>& cards) {
  Interpreter in;
  for (const RawCard& card : cards) in.take(card);
  return in.finish();
}

Interpretation interpret_text(std::string_view text) {
  Interpreter in;
  CardCursor cursor(text);
  const RawCard* card;
  while (cursor.next(card)) in.take(*card);
  return in.finish();
}

// ---- report -----------------------------------------------------------------

namespace {

void record_if(FidelityReport& report, const char* entity, uint64_t count, EntityStatus status,
               std::optional<std::string> note = std::nullopt) {
  if (count != 0) report.record(entity, count, status, std::move(note));
}

// A solid count: lossless, or approximate with the note when some of the
// cards had mid-side nodes.
void record_solid(FidelityReport& report, const char* entity, uint64_t count, uint64_t parabolic,
                  const char* noun) {
  if (parabolic == 0) {
    record_if(report, entity, count, EntityStatus::lossless);
  } else {
    record_if(report, entity, count, EntityStatus::approximate,
              std::to_string(parabolic) + " parabolic " + noun + " had mid-side nodes dropped");
  }
}

}  // namespace

FidelityReport import_report(const Interpretation& content) {
  FidelityReport report = FidelityReport::create("nastran", "qvo");
  const CardCounts& n = content.counts;
  const char* kPointLoad = "point load type not represented";
  record_if(report, "GRID", n.grid, EntityStatus::lossless);
  record_if(report, "CTRIA3", n.ctria3, EntityStatus::lossless);
  record_if(report, "CQUAD4", n.cquad4, EntityStatus::lossless);
  record_solid(report, "CTETRA", n.ctetra, n.parabolic_tetra, "tets");
  record_solid(report, "CHEXA", n.chexa, n.parabolic_hexa, "hexes");
  record_if(report, "MAT1", n.mat1, EntityStatus::lossless);
  record_if(report, "MAT8", n.mat8, EntityStatus::approximate,
            "composite material approximated as isotropic using E1/NU12/RHO");
  record_if(report, "PLOAD", n.pload, EntityStatus::lossless);
  record_if(report, "SPC", n.spc, EntityStatus::lossless);
  record_if(report, "FORCE", n.force, EntityStatus::dropped, kPointLoad);
  record_if(report, "MOMENT", n.moment, EntityStatus::dropped, kPointLoad);
  record_if(report, "coordinate_system", n.nonzero_cp, EntityStatus::dropped,
            "non-zero CP on GRID cards ignored");
  for (const auto& [name, count] : content.unsupported) {
    report.record(name, count, EntityStatus::dropped, "unsupported card type");
  }
  report.record("units_assumed_SI", 1, EntityStatus::lossless,
                "input assumed in SI unless unit spec present");
  return report;
}

}  // namespace qvo_nastran
