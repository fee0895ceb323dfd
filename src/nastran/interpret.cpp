#include "nastran/interpret.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace qvo_nastran {

using qvo_core::BcType;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_core::Quantity;
using qvo_core::Unit;

// ---- grid table -----------------------------------------------------------

void GridTable::put(int64_t id, const Coordinates& xyz, bool ps_blank) {
  ids_.push_back(id);
  xyz_.push_back(xyz);
  ps_blank_.push_back(ps_blank ? 1 : 0);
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
  std::vector<uint8_t> ps_blank;
  ids.reserve(n);
  xyz.reserve(n);
  ps_blank.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = order[i];
    if (i + 1 < n && ids_[order[i + 1]] == ids_[k]) continue;
    ids.push_back(ids_[k]);
    xyz.push_back(xyz_[k]);
    ps_blank.push_back(ps_blank_[k]);
  }
  ids_ = std::move(ids);
  xyz_ = std::move(xyz);
  ps_blank_ = std::move(ps_blank);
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

bool GridTable::holds_all(int64_t low, int64_t high) const {
  if (ids_.empty() || low < ids_.front() || high > ids_.back()) return false;
  // The ids are distinct and sorted: as many as the span means no gap.
  const uint64_t span = static_cast<uint64_t>(ids_.back()) - static_cast<uint64_t>(ids_.front());
  return span == ids_.size() - 1;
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
using Why = SkipReason::Why;

constexpr const char* kCornerFields[] = {"G1", "G2", "G3", "G4", "G5", "G6", "G7", "G8"};

class Interpreter {
 public:
  void take(const RawCard& card);
  Interpretation finish();

 private:
  struct Handler {
    std::string_view name;
    uint64_t CardCounts::*counter;
    // Null for cards that are only counted; false when the card was passed
    // over, with the reason noted.
    bool (Interpreter::*read)();
  };
  static const Handler kHandlers[];
  const Handler* handler_of(std::string_view name);

  bool grid();
  bool grid_defaults();
  void constrain_by_ps(int64_t grid, std::string_view components);
  void apply_grid_defaults();
  bool tria3() { return element(Shape::tria3, nullptr); }
  bool quad4() { return element(Shape::quad4, nullptr); }
  bool tetra4() { return element(Shape::tetra4, &CardCounts::parabolic_tetra); }
  bool hexa8() { return element(Shape::hexa8, &CardCounts::parabolic_hexa); }
  bool element(Shape shape, uint64_t CardCounts::*parabolic);
  void resolve_blank_pids();
  bool mat1() { return material(false); }
  bool mat8() { return material(true); }
  bool material(bool composite);
  std::optional<double> property_value(std::size_t index, const char* field);
  void begin_bulk();
  bool pload();
  bool spc();
  bool constrain(int64_t grid, std::size_t components, std::size_t value, const char* field);
  void fix(int64_t grid, double value);
  bool shell_property() { return property(true); }
  bool solid_property() { return property(false); }
  bool property(bool shell);
  bool layup() { return layup_property("PCOMP"); }
  bool global_ply_layup() { return layup_property("PCOMPG"); }
  bool layup_property(std::string_view card);
  void tally(std::string_view name);
  void count_skipped(std::string_view name);
  void find_missing_grids();

  // Field readers of the handlers, inline since every card goes through
  // them; a field that does not read has its reason noted.
  std::optional<int64_t> required_int(std::size_t index, const char* field) {
    const std::optional<int64_t> v = get_int(f_, index);
    if (!v) [[unlikely]]
      note_unreadable(Why::not_integer, field, index);
    return v;
  }
  std::optional<double> required_real(std::size_t index, const char* field) {
    const std::optional<double> v = get_float(f_, index);
    if (!v) [[unlikely]]
      note_unreadable(Why::not_number, field, index);
    return v;
  }
  // Nastran reads a blank coordinate as 0.0.
  std::optional<double> real_or_zero(std::size_t index, const char* field) {
    const std::optional<double> v = get_float(f_, index);
    if (v) [[likely]]
      return v;
    if (trimmed(index).empty()) return 0.0;
    note_unreadable(Why::not_number, field, index);
    return std::nullopt;
  }
  std::string_view trimmed(std::size_t index) const;
  void note_unreadable(Why why, const char* field, std::size_t index) {
    note(why, field, trimmed(index));
  }
  // Keeps the first reason of the card being read.
  void note(Why why, const char* field, std::string_view text);

  Fields f_;
  // Fixed-field lines with tabs, expanded; f_ may view into them.
  std::vector<char> expanded_;
  Interpretation out_;
  // The reason the current card was passed over; field null while none.
  struct {
    Why why;
    const char* field;
    std::string_view text;
  } skip_{};
  bool in_bulk_ = false;
  // Until the first BEGIN BULK: the lines read so far and the solution they
  // name, all of them executive or case control once that line comes.
  bool bulk_begun_ = false;
  uint64_t lines_before_bulk_ = 0;
  std::string solution_;
  // The first property of the material card being read whose field was
  // written but did not read.
  std::optional<SkipReason> unread_;
  const Handler* last_ = nullptr;
};

const Interpreter::Handler Interpreter::kHandlers[] = {
    {"GRID", &CardCounts::grid, &Interpreter::grid},
    {"GRDSET", &CardCounts::grdset, &Interpreter::grid_defaults},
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
    {"PSHELL", &CardCounts::pshell, &Interpreter::shell_property},
    {"PSOLID", &CardCounts::psolid, &Interpreter::solid_property},
    {"PCOMP", &CardCounts::pcomp, &Interpreter::layup},
    {"PCOMPG", &CardCounts::pcompg, &Interpreter::global_ply_layup},
};

// Some field from `first` on holds a grid id: the element has mid-side nodes.
bool has_midside_grid(const Fields& f, std::size_t first) {
  for (std::size_t i = first; i < f.size(); ++i) {
    const std::optional<int64_t> g = get_int(f, i);
    if (g && *g != 0) return true;
  }
  return false;
}

const Interpreter::Handler* Interpreter::handler_of(std::string_view name) {
  // Decks hold long runs of one card: the last match is tried first.
  if (last_ != nullptr && name == last_->name) return last_;
  for (const Handler& h : kHandlers) {
    if (name == h.name) return last_ = &h;
  }
  return nullptr;
}

void Interpreter::take(const RawCard& card) {
  if (!bulk_begun_) {
    // First letters first: most decks have no BEGIN BULK, and every card
    // comes here then.
    if (card.name[0] == 'B' && card.name == "BEGIN BU") return begin_bulk();
    lines_before_bulk_ += card.lines.size();
    if (card.name[0] == 'S' && solution_.empty() && card.name.starts_with("SOL ")) {
      solution_ = qvo_core::text::quote(qvo_core::utf8::trim_white_space(card.lines[0]));
    }
  }
  const Handler* h = handler_of(card.name);
  if (h == nullptr) {
    tally(card.name);
    return;
  }
  // Counted before its fields are looked at, so cards that lack required
  // fields still count.
  ++(out_.counts.*h->counter);
  if (h->read != nullptr) {
    card_fields(card, f_, expanded_);
    skip_.field = nullptr;
    if (!(this->*h->read)()) count_skipped(h->name);
  }
}

// Nastran reads bulk data only after BEGIN BULK: what came before it was
// executive and case control (SOL 101, CEND, SPC = 12), none of it cards.
void Interpreter::begin_bulk() {
  out_ = Interpretation{};
  out_.control_lines = lines_before_bulk_;
  out_.solution = std::move(solution_);
  last_ = nullptr;
  bulk_begun_ = true;
  in_bulk_ = true;
}

Interpretation Interpreter::finish() {
  out_.grids.finish();
  apply_grid_defaults();
  resolve_blank_pids();
  find_missing_grids();
  out_.bulk_unended = in_bulk_;
  return std::move(out_);
}

void Interpreter::tally(std::string_view name) {
  // The section lines are cards like any other; they only tell whether the
  // bulk data ran to its end.
  if (name == "BEGIN BU") in_bulk_ = true;
  // It ends the bulk data and holds none.
  if (name == "ENDDATA") {
    in_bulk_ = false;
    return;
  }
  auto it = out_.unsupported.find(name);
  if (it == out_.unsupported.end()) it = out_.unsupported.emplace(name, 0).first;
  ++it->second;
}

void Interpreter::count_skipped(std::string_view name) {
  auto it = out_.skipped.find(name);
  if (it == out_.skipped.end()) it = out_.skipped.emplace(name, SkippedCards{}).first;
  if (it->second.count++ == 0) {
    it->second.first = {skip_.why, skip_.field, std::string(skip_.text)};
  }
}

// A shell without its PID takes the shell property (PSHELL, PCOMP, PCOMPG)
// of its EID, as the solver reads it. Where there is no such card the deck
// names no property for it (the solver refuses it), and the shell stays with
// PID 0 rather than become a part of its own: meshers leave every PID blank
// and write no PSHELL.
void Interpreter::resolve_blank_pids() {
  if (out_.counts.blank_shell_pids == 0) return;
  for (ElementFaces& e : out_.elements.elements) {
    if (!e.pid_blank) continue;
    const auto it = out_.properties.find(e.property_id);
    if (it == out_.properties.end() || !it->second.shell) e.property_id = 0;
  }
}

// Elements are checked once every GRID card is in: a grid may follow the
// elements that use it.
void Interpreter::find_missing_grids() {
  ElementList& list = out_.elements;
  if (list.corners.empty()) return;
  // Meshers number their grids without gaps: when every corner id lies in
  // such a run, no look-up is needed.
  const auto [low, high] = std::minmax_element(list.corners.begin(), list.corners.end());
  if (out_.grids.holds_all(*low, *high)) return;
  for (ElementFaces& e : list.elements) {
    for (int64_t id : list.corners_of(e)) {
      if (out_.grids.slot(id) != GridTable::kNoSlot) continue;
      e.grids_found = false;
      if (out_.missing_grids.elements++ == 0) out_.missing_grids.first_grid = id;
      break;
    }
  }
}

std::string_view Interpreter::trimmed(std::size_t index) const {
  return index < f_.size() ? qvo_core::utf8::trim_white_space(f_[index]) : std::string_view{};
}

void Interpreter::note(Why why, const char* field, std::string_view text) {
  if (skip_.field != nullptr) return;
  if (text.empty()) why = Why::missing;
  skip_ = {why, field, text};
}

bool Interpreter::grid() {
  const std::optional<int64_t> id = required_int(0, "ID");
  if (!id) return false;
  const std::optional<double> x = real_or_zero(2, "X1");
  const std::optional<double> y = real_or_zero(3, "X2");
  const std::optional<double> z = real_or_zero(4, "X3");
  if (!x || !y || !z) return false;
  const std::string_view ps = trimmed(6);
  out_.grids.put(*id, {*x, *y, *z}, ps.empty());
  if (!ps.empty()) constrain_by_ps(*id, ps);
  const std::optional<int64_t> cp = get_int(f_, 1);
  if (cp) {
    if (*cp != 0) ++out_.counts.nonzero_cp;
  } else if (trimmed(1).empty()) {
    ++out_.counts.blank_cp;
  }
  return true;
}

// Its CP and PS stand for those a GRID leaves blank, wherever it stands in
// the deck; its CD and SEID are no more used than a GRID's.
bool Interpreter::grid_defaults() {
  out_.grid_defaults = GridDefaults{get_int(f_, 1), std::string(trimmed(6))};
  return true;
}

bool names_translation(std::string_view components) {
  return components.find_first_of("123") != std::string_view::npos;
}

// PS holds the components of a permanent constraint, as an SPC's C does.
void Interpreter::constrain_by_ps(int64_t grid, std::string_view components) {
  if (names_translation(components)) return fix(grid, 0.0);
  UnkeptConstraints& unkept = out_.rotations_only;
  if (unkept.grids++ == 0) {
    unkept.first_grid = grid;
    unkept.first_components = std::string(components);
  }
}

void Interpreter::apply_grid_defaults() {
  if (!out_.grid_defaults) return;
  const GridDefaults& d = *out_.grid_defaults;
  if (d.cp && *d.cp != 0) out_.counts.nonzero_cp += out_.counts.blank_cp;
  if (d.ps.empty()) return;
  const GridTable& grids = out_.grids;
  for (std::size_t s = 0; s < grids.size(); ++s) {
    if (grids.ps_blank_at(s)) constrain_by_ps(grids.id_at(s), d.ps);
  }
}

bool Interpreter::element(Shape shape, uint64_t CardCounts::*parabolic) {
  const std::size_t corners = corner_count(shape);
  const std::optional<int64_t> eid = required_int(0, "EID");
  if (!eid) return false;
  std::array<int64_t, 8> g{};
  for (std::size_t i = 0; i < corners; ++i) {
    const std::optional<int64_t> v = required_int(2 + i, kCornerFields[i]);
    if (!v) return false;
    g[i] = *v;
  }
  // A shell's blank PID stands for its EID; a solid's has no such default.
  const std::optional<int64_t> pid = get_int(f_, 1);
  const bool shell = shape == Shape::tria3 || shape == Shape::quad4;
  const bool pid_blank = !pid && shell && trimmed(1).empty();
  if (pid_blank) ++out_.counts.blank_shell_pids;
  ElementList& list = out_.elements;
  list.elements.push_back(
      {pid.value_or(pid_blank ? *eid : 0), shape, true, pid_blank, list.corners.size()});
  list.corners.insert(list.corners.end(), g.begin(), g.begin() + corners);
  // Only solids carry mid-side grids after their corners.
  if (parabolic != nullptr && has_midside_grid(f_, 2 + corners)) ++(out_.counts.*parabolic);
  return true;
}

// An optional property: absent when blank, and noted when written but not a
// number.
std::optional<double> Interpreter::property_value(std::size_t index, const char* field) {
  const std::optional<double> v = get_float(f_, index);
  if (v || unread_ || trimmed(index).empty()) return v;
  unread_ = SkipReason{Why::not_number, field, std::string(trimmed(index))};
  return v;
}

// Nastran derives the one of E and NU left blank from the other and G. With
// G blank too, or one of them written but not a number, nothing is derived;
// nor is a value that would not be finite (a NaN or overflowing input).
void derive_from_shear(MaterialData& m, std::optional<double> shear, bool modulus_blank,
                       bool poisson_blank) {
  if (!shear || !std::isfinite(*shear) || modulus_blank == poisson_blank) return;
  std::optional<double> derived;
  if (poisson_blank && m.modulus && *shear != 0.0) {
    derived = *m.modulus / (2.0 * *shear) - 1.0;
    if (std::isfinite(*derived)) m.poisson = derived;
  } else if (modulus_blank && m.poisson) {
    derived = 2.0 * (1.0 + *m.poisson) * *shear;
    if (std::isfinite(*derived)) m.modulus = derived;
  }
}

// With E alone Nastran takes NU (and G) as 0.0; with G alone, E and NU.
// Otherwise the rule above derives the one of E and NU left blank.
void complete_isotropic(MaterialData& m, std::optional<double> shear, bool modulus_blank,
                        bool shear_blank, bool poisson_blank) {
  if (!poisson_blank || modulus_blank == shear_blank) {
    return derive_from_shear(m, shear, modulus_blank, poisson_blank);
  }
  if (!shear_blank) {
    if (!shear) return;
    m.modulus = 0.0;
  } else if (!m.modulus) {
    return;
  }
  m.poisson = 0.0;
}

bool Interpreter::material(bool composite) {
  const std::optional<int64_t> id = required_int(0, "MID");
  if (!id) return false;
  MaterialData m;
  m.id = *id;
  unread_.reset();
  m.modulus = property_value(1, composite ? "E1" : "E");
  const std::optional<double> shear = composite ? std::nullopt : property_value(2, "G");
  m.poisson = property_value(3, composite ? "NU12" : "NU");
  m.density = property_value(composite ? 7 : 4, "RHO");
  m.composite = composite;
  if (!composite) {
    complete_isotropic(m, shear, trimmed(1).empty(), trimmed(2).empty(), trimmed(3).empty());
  }
  if (unread_) {
    SkippedCards& unread = out_.unread_values[composite ? "MAT8" : "MAT1"];
    if (unread.count++ == 0) unread.first = std::move(*unread_);
  }
  out_.materials[*id] = m;
  return true;
}

bool Interpreter::pload() {
  const std::optional<int64_t> sid = required_int(0, "SID");
  if (!sid) return false;
  const std::optional<double> p = required_real(1, "P");
  if (!p) return false;
  BcRecord r;
  r.name = "pl_" + std::to_string(*sid);
  r.type = BcType::pressure;
  r.value = Quantity{*p, Unit::Pa};
  for (std::size_t i = 2; i < 6; ++i) {
    if (const std::optional<int64_t> g = get_int(f_, i)) r.grid_ids.push_back(*g);
  }
  out_.conditions.push_back(std::move(r));
  return true;
}

bool Interpreter::spc() {
  if (!required_int(0, "SID")) return false;
  const std::optional<int64_t> g1 = required_int(1, "G1");
  if (!g1) return false;
  bool made = constrain(*g1, 2, 3, "C1");
  // A second grid, its components and value on the same card.
  if (const std::optional<int64_t> g2 = get_int(f_, 4)) made = constrain(*g2, 5, 6, "C2") || made;
  return made;
}

// A fixed displacement of `grid` when the components field holds a
// translation (1, 2 or 3); rotations alone make nothing.
bool Interpreter::constrain(int64_t grid, std::size_t components, std::size_t value,
                            const char* field) {
  if (components >= f_.size() || !names_translation(f_[components])) {
    note(Why::no_translation, field, trimmed(components));
    return false;
  }
  fix(grid, get_float(f_, value).value_or(0.0));
  return true;
}

void Interpreter::fix(int64_t grid, double value) {
  BcRecord r;
  r.name = std::to_string(grid);
  r.type = BcType::fixed_displacement;
  r.value = Quantity{value, Unit::m};
  r.grid_ids.push_back(grid);
  out_.conditions.push_back(std::move(r));
}

// PSHELL's MID1 and PSOLID's MID are both the field after the property id;
// PSHELL's MID2 comes after its thickness.
bool Interpreter::property(bool shell) {
  const std::optional<int64_t> pid = required_int(0, "PID");
  if (!pid) return false;
  PropertyCard p{shell ? "PSHELL" : "PSOLID", shell, false, get_int(f_, 1),
                 shell ? get_int(f_, 3) : std::nullopt};
  if (!shell) {
    // CORDM, IN, STRESS, ISOP and FCTN: settings of the solver.
    for (std::size_t i = 2; i < 7; ++i) {
      if (!trimmed(i).empty()) {
        ++out_.counts.psolid_settings;
        break;
      }
    }
  }
  out_.properties[*pid] = p;
  return true;
}

// Only its PID is read: it is a property card, so no material of the same id
// stands in for its plies'.
bool Interpreter::layup_property(std::string_view card) {
  const std::optional<int64_t> pid = required_int(0, "PID");
  if (!pid) return false;
  out_.properties[*pid] = PropertyCard{card, true, true, std::nullopt, std::nullopt};
  return true;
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

std::string skip_reason_text(const SkipReason& r) {
  switch (r.why) {
    case SkipReason::Why::missing:
      return r.field + " missing";
    case SkipReason::Why::not_integer:
      return r.field + " not an integer: '" + qvo_core::text::quote(r.text) + "'";
    case SkipReason::Why::not_number:
      return r.field + " not a number: '" + qvo_core::text::quote(r.text) + "'";
    case SkipReason::Why::no_translation:
      return r.field + " holds no translational component: '" + qvo_core::text::quote(r.text) + "'";
  }
  return {};
}

const SkippedCards* find_card(const std::map<std::string, SkippedCards, std::less<>>& cards,
                              std::string_view name) {
  const auto it = cards.find(name);
  return it == cards.end() ? nullptr : &it->second;
}

// Records the entries of one known card: its count, and when some of its
// cards were passed over, the entry is no longer lossless and a
// "<card>_skipped" entry follows with the count and the first reason. Cards
// kept without a value that did not read make it approximate too.
class CardEntries {
 public:
  CardEntries(FidelityReport& report, const Interpretation& content)
      : report_(report), content_(content) {}

  void record(const char* entity, uint64_t count, EntityStatus status,
              std::optional<std::string> note = std::nullopt) {
    if (count == 0) return;
    const SkippedCards* unread = find_card(content_.unread_values, entity);
    if (unread != nullptr) {
      add_note(note, std::to_string(unread->count) +
                         " kept without a value: " + skip_reason_text(unread->first));
    }
    const SkippedCards* skipped = find_card(content_.skipped, entity);
    const std::string skipped_entity = std::string(entity) + "_skipped";
    if (skipped != nullptr) {
      add_note(note, std::to_string(skipped->count) + " skipped; see " + skipped_entity);
    }
    if ((unread || skipped) && status == EntityStatus::lossless) status = EntityStatus::approximate;
    report_.record(entity, count, status, std::move(note));
    if (skipped != nullptr) {
      report_.record(skipped_entity, skipped->count, EntityStatus::dropped,
                     skip_reason_text(skipped->first));
    }
  }

  // A solid count: lossless, or approximate with the note when some of the
  // cards had mid-side nodes.
  void record_solid(const char* entity, uint64_t count, uint64_t parabolic, const char* noun) {
    if (parabolic == 0) {
      record(entity, count, EntityStatus::lossless);
    } else {
      record(entity, count, EntityStatus::approximate,
             std::to_string(parabolic) + " parabolic " + noun + " had mid-side nodes dropped");
    }
  }

 private:
  static void add_note(std::optional<std::string>& note, const std::string& more) {
    note = note ? *note + "; " + more : more;
  }

  FidelityReport& report_;
  const Interpretation& content_;
};

void record_unkept_constraints(FidelityReport& report, const UnkeptConstraints& unkept) {
  if (unkept.grids == 0) return;
  report.record("GRID_PS", unkept.grids, EntityStatus::dropped,
                std::to_string(unkept.grids) +
                    " grids' PS holds no translational component (first: grid " +
                    std::to_string(unkept.first_grid) + ", '" +
                    qvo_core::text::quote(unkept.first_components) + "'); not kept");
}

void record_solid_properties(CardEntries& cards, const CardCounts& n) {
  const char* kMaterial = "MID taken as the part's material";
  if (n.psolid_settings == 0)
    return cards.record("PSOLID", n.psolid, EntityStatus::lossless, kMaterial);
  cards.record("PSOLID", n.psolid, EntityStatus::approximate,
               std::string(kMaterial) + "; " + std::to_string(n.psolid_settings) +
                   " give CORDM, IN, STRESS, ISOP or FCTN, not kept");
}

bool is_large_field(std::string_view name) {
  return name.size() > 1 && name.back() == '*';
}

// A deck has a few dozen card names; a text that is no deck can make every
// line a name of its own.
void record_unread_cards(FidelityReport& report,
                         const std::map<std::string, uint64_t, std::less<>>& unsupported) {
  qvo_core::ListedEntries listed;
  for (const auto& [name, count] : unsupported) {
    if (!listed.list(count)) continue;
    report.record(name, count, EntityStatus::dropped,
                  is_large_field(name) ? "large-field card (16-column fields) not read"
                                       : "unsupported card type");
  }
  if (listed.rest_items() == 0) return;
  report.record("other_cards", listed.rest_count(), EntityStatus::dropped,
                std::to_string(listed.rest_items()) +
                    " more card names, unsupported or in large field; not read");
}

void record_deck_findings(FidelityReport& report, const Interpretation& content) {
  if (content.control_lines != 0) {
    const std::string named = content.solution.empty() ? "" : " (" + content.solution + ")";
    report.record("case_control", content.control_lines, EntityStatus::dropped,
                  std::to_string(content.control_lines) +
                      " lines of executive and case control before BEGIN BULK; the solution" +
                      named + " and case control are not kept");
  }
  const MissingGrids& missing = content.missing_grids;
  if (missing.elements != 0) {
    report.record("elements_missing_grids", missing.elements, EntityStatus::dropped,
                  std::to_string(missing.elements) +
                      " elements name grids without a GRID card (first: grid " +
                      std::to_string(missing.first_grid) + "); they make no triangles");
  }
  if (content.bulk_unended) {
    report.record("bulk_data_unended", 0, EntityStatus::approximate,
                  "no ENDDATA after BEGIN BULK: the deck may be cut short");
  }
}

}  // namespace

FidelityReport import_report(const Interpretation& content) {
  FidelityReport report = FidelityReport::create("nastran", "qvo");
  const CardCounts& n = content.counts;
  const char* kPointLoad = "point load type not represented";
  CardEntries cards(report, content);
  cards.record("GRID", n.grid, EntityStatus::lossless);
  record_unkept_constraints(report, content.rotations_only);
  cards.record("GRDSET", n.grdset, EntityStatus::lossless);
  cards.record("CTRIA3", n.ctria3, EntityStatus::lossless);
  cards.record("CQUAD4", n.cquad4, EntityStatus::lossless);
  cards.record_solid("CTETRA", n.ctetra, n.parabolic_tetra, "tets");
  cards.record_solid("CHEXA", n.chexa, n.parabolic_hexa, "hexes");
  cards.record("PSHELL", n.pshell, EntityStatus::approximate,
               "MID1 taken as the part's material; thickness and the other shell values not kept");
  record_solid_properties(cards, n);
  const char* kLayup =
      "composite layup (plies with their materials, thicknesses and angles) not read";
  cards.record("PCOMP", n.pcomp, EntityStatus::dropped, kLayup);
  cards.record("PCOMPG", n.pcompg, EntityStatus::dropped, kLayup);
  cards.record("MAT1", n.mat1, EntityStatus::lossless);
  cards.record("MAT8", n.mat8, EntityStatus::approximate,
               "composite material approximated as isotropic using E1/NU12/RHO");
  cards.record("PLOAD", n.pload, EntityStatus::lossless);
  cards.record("SPC", n.spc, EntityStatus::lossless);
  cards.record("FORCE", n.force, EntityStatus::dropped, kPointLoad);
  cards.record("MOMENT", n.moment, EntityStatus::dropped, kPointLoad);
  if (n.nonzero_cp != 0) {
    report.record("coordinate_system", n.nonzero_cp, EntityStatus::dropped,
                  "non-zero CP on GRID cards ignored");
  }
  record_unread_cards(report, content.unsupported);
  record_deck_findings(report, content);
  report.record("units_assumed_SI", 1, EntityStatus::lossless,
                "input assumed in SI unless unit spec present");
  return report;
}

}  // namespace qvo_nastran
