// Solids collected from MANIFOLD_SOLID_BREP (or BREP_WITH_VOIDS, or
// FACETED_BREP) and their closed shells, and the part of the file's boundary
// representation that one solid covers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/geom.hpp"
#include "step/budget.hpp"
#include "step/mapping.hpp"
#include "step/reader.hpp"

namespace qvo_step {

enum class SolidKind : uint8_t { manifold, with_voids, faceted };

// A closed shell of a solid: its faces are those of the solid's before
// faces_end, after the shell before it; `oriented` is the
// ORIENTED_CLOSED_SHELL looked through to it, or empty.
struct SolidShell {
  std::string_view closed, oriented;
  uint32_t faces_end = 0;
};

// An ORIENTED_FACE looked through to the face at `face` of the solid's faces.
struct OrientedFaceUse {
  std::string_view id;
  uint32_t face = 0;
};

struct Solid {
  std::string name;
  // Whether the file gave the name, rather than the import.
  bool named = false;
  // The faces its shells list, oriented faces looked through.
  std::vector<std::string_view> faces;
  // The MANIFOLD_SOLID_BREP (or BREP_WITH_VOIDS, FACETED_BREP) instance it
  // came from.
  std::string_view source_id;
  SolidKind kind = SolidKind::manifold;
  std::vector<SolidShell> shells;
  std::vector<OrientedFaceUse> oriented_faces;
};

// Which faces, edges and vertices of a B-rep some part holds, by index.
struct Held {
  std::vector<uint8_t> faces, edges, vertices;

  // Everything of `brep` (as the one part of a file without solids holds
  // it), or nothing yet.
  static Held of(const qvo_geom::BRep& brep, bool all);
};

// In table order; unnamed solids are "solid_{n}" counting solids collected.
// Each solid's face list is taken from `budget`: many solids may name one
// shell.
std::vector<Solid> collect_solids(const EntityTable& table, qvo_core::ImportBudget& budget);

// Every closed shell of the table (oriented ones looked through), gathered
// as the shells of one solid: in a file without solids, the one part holds
// their faces. Each face list is taken from `budget`.
Solid loose_shells(const EntityTable& table, qvo_core::ImportBudget& budget);

// The faces listed (each once), the edges they use and those edges'
// vertices, with their parameters, in the order of `brep`.
qvo_geom::BRep filter_brep_for_faces(const qvo_geom::BRep& brep,
                                     std::span<const std::string_view> face_ids);

// filter_brep_for_faces for many solids over one B-rep: the identifiers are
// indexed once, so each solid costs time in its own size, not the B-rep's.
class BrepSplitter {
 public:
  // A face bounded by a vertex loop brings that vertex along.
  explicit BrepSplitter(const qvo_geom::BRep& brep, std::span<const LoopVertex> loop_vertices = {});
  // Takes the copied entries from `budget`; marks what it copies in `held`.
  qvo_geom::BRep filter(std::span<const std::string_view> face_ids, qvo_core::ImportBudget& budget,
                        Held* held = nullptr) const;

 private:
  // Identifier -> first index; `next` chains items that share an identifier.
  struct Index {
    std::unordered_map<std::string_view, uint32_t> first;
    std::vector<uint32_t> next;
    template <class Items>
    void build(const Items& items);
    template <class F>
    void for_each(std::string_view id, F&& f) const;
  };

  const qvo_geom::BRep& brep_;
  Index faces_, edges_, vertices_;
  std::unordered_map<uint32_t, std::vector<std::string_view>> loop_vertices_;
  // The B-rep's curve parameters by identifier, for one hash look-up per
  // edge listed rather than a search of the ordered map.
  std::unordered_map<std::string_view, const std::pair<const std::string, qvo_geom::CurveParams>*>
      curves_;
};

}  // namespace qvo_step
