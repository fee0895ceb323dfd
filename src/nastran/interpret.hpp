// The second stage of the Nastran importer: the cards it knows turned into
// plain tables (grids, elements as triangles, materials, boundary
// conditions) with every card counted, and the card-level report entries
// made from those counts afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.hpp"
#include "nastran/cards.hpp"

namespace qvo_nastran {

using Coordinates = std::array<double, 3>;

// Grid id to coordinates, a later card of the same id replacing the earlier.
// Filled with put(), then finish() sorts it by id once; look-ups come after.
class GridTable {
 public:
  static constexpr std::size_t kNoSlot = SIZE_MAX;

  // `ps_blank`: the card left its PS field blank, so GRDSET's applies.
  void put(int64_t id, const Coordinates& xyz, bool ps_blank);
  void finish();

  std::size_t size() const { return ids_.size(); }
  // Slots count from 0 in ascending grid id.
  std::size_t slot(int64_t id) const;
  int64_t id_at(std::size_t slot) const { return ids_[slot]; }
  const Coordinates& at(std::size_t slot) const { return xyz_[slot]; }
  bool ps_blank_at(std::size_t slot) const { return ps_blank_[slot] != 0; }
  const Coordinates* find(int64_t id) const;
  // Every id from `low` to `high` has its grid.
  bool holds_all(int64_t low, int64_t high) const;

 private:
  std::vector<int64_t> ids_;
  std::vector<Coordinates> xyz_;
  std::vector<uint8_t> ps_blank_;
  // Slot by id - base_ when the ids are dense enough; empty otherwise.
  std::vector<uint32_t> dense_;
  int64_t base_ = 0;
};

enum class Shape : uint8_t { tria3, quad4, tetra4, hexa8 };

std::size_t corner_count(Shape shape);
// The triangles of a shape as corner positions (0 is G1), in their order.
std::span<const std::array<uint8_t, 3>> triangle_table(Shape shape);

struct ElementFaces {
  int64_t property_id = 0;
  Shape shape = Shape::tria3;
  // False when a corner names a grid that no GRID card gave: such an element
  // makes no triangles. Set once the whole deck is read.
  bool grids_found = true;
  // A shell that left its PID blank: it is its EID when a shell property of
  // that id exists, else 0. Set once the whole deck is read.
  bool pid_blank = false;
  // Where its grid ids start in ElementList::corners.
  std::size_t first_corner = 0;
};

// Elements in card order. Their corner grids sit in one array, so a large
// mesh costs no allocation per element; the triangles follow from the shape.
struct ElementList {
  std::vector<ElementFaces> elements;
  std::vector<int64_t> corners;

  std::span<const int64_t> corners_of(const ElementFaces& e) const {
    return {corners.data() + e.first_corner, corner_count(e.shape)};
  }
  // The element's triangles as triples of grid ids.
  std::vector<std::array<int64_t, 3>> triangles_of(const ElementFaces& e) const;
};

struct MaterialData {
  int64_t id = 0;
  std::optional<double> modulus;
  std::optional<double> poisson;
  std::optional<double> density;
  bool composite = false;
};

struct BcRecord {
  std::string name;
  qvo_core::BcType type = qvo_core::BcType::pressure;
  qvo_core::Quantity value;
  std::vector<int64_t> grid_ids;
};

struct CardCounts {
  uint64_t grid = 0, grdset = 0, ctria3 = 0, cquad4 = 0, ctetra = 0, chexa = 0, pshell = 0,
           psolid = 0, pcomp = 0, pcompg = 0, mat1 = 0, mat8 = 0, pload = 0, spc = 0, force = 0,
           moment = 0;
  uint64_t nonzero_cp = 0, parabolic_tetra = 0, parabolic_hexa = 0;
  // GRID cards with a blank CP: GRDSET's CP is theirs.
  uint64_t blank_cp = 0;
  // PSOLID cards giving more than their material id.
  uint64_t psolid_settings = 0;
  // Shell elements whose PID is blank.
  uint64_t blank_shell_pids = 0;
};

// The defaults GRDSET gives the GRID fields left blank.
struct GridDefaults {
  std::optional<int64_t> cp;
  std::string ps;
};

// What a property card names: PSHELL's MID1 and MID2, PSOLID's MID. A
// composite layup (PCOMP, PCOMPG) names its plies' materials, which are not
// read: it names none here.
struct PropertyCard {
  // The card's name.
  std::string_view card;
  bool shell = false;
  bool layup = false;
  std::optional<int64_t> mid;
  std::optional<int64_t> mid2;
};

// Grids whose PS constrains rotations only, which no condition carries.
struct UnkeptConstraints {
  uint64_t grids = 0;
  int64_t first_grid = 0;
  std::string first_components;
};

// Why a handler passed over a card: a required field that is missing or
// does not read, or an SPC component naming no translation.
struct SkipReason {
  enum class Why : uint8_t { missing, not_integer, not_number, no_translation };
  Why why = Why::missing;
  std::string field;  // "X2", "G3", "C1", ...
  std::string text;   // the field as written, trimmed; empty when missing
};

// Cards of one name that their handler read but could not use.
struct SkippedCards {
  uint64_t count = 0;
  SkipReason first;
};

// Elements whose corners name grids that no GRID card gave.
struct MissingGrids {
  uint64_t elements = 0;
  int64_t first_grid = 0;
};

struct Interpretation {
  GridTable grids;
  ElementList elements;
  std::map<int64_t, MaterialData> materials;
  // Property id to its PSHELL, PSOLID, PCOMP or PCOMPG, a later card
  // replacing the earlier.
  std::map<int64_t, PropertyCard> properties;
  std::optional<GridDefaults> grid_defaults;
  UnkeptConstraints rotations_only;
  std::vector<BcRecord> conditions;
  // Unrecognised card names and how often each occurred; a large-field card
  // under its name with the star.
  std::map<std::string, uint64_t, std::less<>> unsupported;
  CardCounts counts;
  // By card name; only names with skipped cards appear.
  std::map<std::string, SkippedCards, std::less<>> skipped;
  MissingGrids missing_grids;
  // By card name: material cards kept without a property whose field was
  // written but did not read as a number; the reason is the first one.
  std::map<std::string, SkippedCards, std::less<>> unread_values;
  // BEGIN BULK was read and no ENDDATA came after it.
  bool bulk_unended = false;
  // The lines before BEGIN BULK, executive and case control, and the first
  // of them that names the solution ("SOL 101"); none without BEGIN BULK.
  uint64_t control_lines = 0;
  std::string solution;
};

Interpretation interpret_cards(const std::vector<RawCard>& cards);
// The same from the text directly, one card at a time, never holding the
// whole card list.
Interpretation interpret_text(std::string_view text);

// The card entries, in a fixed order, each followed by its "_skipped" entry
// when some of its cards were passed over; then the unsupported and
// large-field cards by name (a few dozen names, then one entry for the
// rest), the control lines before the bulk data, the elements without their
// grids, a bulk section without its end and the units assumption. The parts
// add their own entries after these.
qvo_core::FidelityReport import_report(const Interpretation& content);

}  // namespace qvo_nastran
