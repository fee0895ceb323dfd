/*
 * Reads assembly occurrences from a STEP entity table and turns them into parts placed in the
 * world. AssemblyWalk's constructor indexes the parts by name and by solid, collects every usable
 * NEXT_ASSEMBLY_USAGE_OCCURRENCE with its parent and child definitions, groups the occurrences by
 * parent, and, when there are any, reads both placement forms. run() starts a depth-first walk at
 * each root occurrence. Each step composes that occurrence's local transform onto its parent's
 * world transform and places the parts whose solids its definition lists. A path guard and a depth
 * cap stop the recursion, and every visit, placement and item index is charged to the budget.
 */
#include "step/assembly.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "step/mapping.hpp"
#include "step/products.hpp"

namespace qvo_step {

using qvo_core::ImportBudget;
using qvo_geom::Transform;

namespace {

constexpr std::string_view kCdsr = "CONTEXT_DEPENDENT_SHAPE_REPRESENTATION";

// A placement read for one occurrence, with the entities it came from.
struct Local {
  // Stays the identity when no placement is found, so an occurrence without one sits at its
  // parent's frame.
  Transform transform = Transform::identity();
  // Empty when no placement was read; walk records only non-empty identifiers in the used counts.
  std::string_view shape_placement;  // CONTEXT_DEPENDENT_SHAPE_REPRESENTATION
  std::string_view transformation;   // ITEM_DEFINED_TRANSFORMATION
};

// Placements in their plain form: the translation of every CONTEXT_DEPENDENT_SHAPE_
// REPRESENTATION whose relationship names a product definition, the last
// one read winning.
std::unordered_map<std::string_view, Local> translations_by_definition(const EntityTable& table) {
  std::unordered_map<std::string_view, Local> out;
  for_each_entity_named(table, kCdsr, 3, [&](std::string_view id, const Entity& e) {
    const auto rel_ref = ref_param(table, e, 1);
    const Entity* rel =
        rel_ref ? find_entity_named(table, *rel_ref, "SHAPE_REPRESENTATION_RELATIONSHIP") : nullptr;
    // [3] and [4] are read below, so a relationship with fewer than five parameters is skipped.
    if (rel == nullptr || rel->count < 5) return;
    const auto a = ref_param(table, *rel, 3);
    const auto b = ref_param(table, *rel, 4);
    const auto idt_ref = ref_param(table, e, 2);
    if (!a || !b || !idt_ref) return;
    const Entity* idt = find_entity_named(table, *idt_ref, "ITEM_DEFINED_TRANSFORMATION");
    const auto pl_ref = idt && idt->count >= 4 ? ref_param(table, *idt, 3) : std::nullopt;
    const auto pl = pl_ref ? get_axis2_placement(table, *pl_ref) : std::nullopt;
    if (!pl) return;
    Local local{Transform::identity(), id, *idt_ref};
    // Only the placement's location is kept, not its axes; read_local scales it by the default
    // length unit.
    for (int r = 0; r < 3; ++r) local.transform.m[r][3] = pl->location[r];
    // Both related definitions map to the same placement, so a lookup by either end finds it; a
    // later CONTEXT_DEPENDENT_SHAPE_REPRESENTATION on the same definition overwrites an earlier
    // one.
    out[*a] = local;
    out[*b] = local;
  });
  return out;
}

// Placements as writers put them: CONTEXT_DEPENDENT_SHAPE_REPRESENTATION
// (#rel, #pds), #rel a REPRESENTATION_RELATIONSHIP between two
// representations carrying REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION,
// #pds a PRODUCT_DEFINITION_SHAPE whose [2] is the occurrence.
struct WrittenPlacement {
  std::string_view shape_placement;
  std::optional<std::string_view> rep_1, rep_2;
  std::string_view transformation;
  std::string_view item_1, item_2;
};

// Keyed by the occurrence that the PRODUCT_DEFINITION_SHAPE names, not by definition, so each
// occurrence of a shared part can have its own motion.
std::unordered_map<std::string_view, WrittenPlacement> written_by_occurrence(
    const EntityTable& table) {
  std::unordered_map<std::string_view, WrittenPlacement> out;
  for_each_entity_named(table, kCdsr, 2, [&](std::string_view id, const Entity& e) {
    const auto rel_ref = ref_param(table, e, 0);
    const auto pds_ref = ref_param(table, e, 1);
    if (!rel_ref || !pds_ref) return;
    const Entity* pds = find_entity_named(table, *pds_ref, "PRODUCT_DEFINITION_SHAPE");
    const auto occurrence = pds && pds->count >= 3 ? ref_param(table, *pds, 2) : std::nullopt;
    const Entity* rrwt =
        find_entity_named(table, *rel_ref, "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION");
    const auto idt_ref = rrwt && rrwt->count >= 1 ? ref_param(table, *rrwt, 0) : std::nullopt;
    if (!occurrence || !idt_ref) return;
    const Entity* idt = find_entity_named(table, *idt_ref, "ITEM_DEFINED_TRANSFORMATION");
    // The transformation's two items are its parameters [2] and [3], so it needs at least four.
    if (idt == nullptr || idt->count < 4) return;
    const auto p1 = ref_param(table, *idt, 2);
    const auto p2 = ref_param(table, *idt, 3);
    if (!p1 || !p2) return;
    WrittenPlacement w{id, std::nullopt, std::nullopt, *idt_ref, *p1, *p2};
    // The same #rel is looked up again as a plain REPRESENTATION_RELATIONSHIP to learn the two
    // representations; when that fails, rep_1 and rep_2 stay empty and items_in_order keeps the
    // written order.
    if (const Entity* rr = find_entity_named(table, *rel_ref, "REPRESENTATION_RELATIONSHIP");
        rr != nullptr && rr->count >= 4) {
      w.rep_1 = ref_param(table, *rr, 2);
      w.rep_2 = ref_param(table, *rr, 3);
    }
    out[*occurrence] = w;
  });
  return out;
}

// world · local for rigid motions (the last row stays 0 0 0 1).
Transform compose(const Transform& world, const Transform& local) {
  Transform out = Transform::identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Only the translation column adds world's own translation. For example, identity rotations
      // with world translation (1,0,0) and local (0,2,0) give (1,2,0).
      double s = c == 3 ? world.m[r][3] : 0.0;
      for (int k = 0; k < 3; ++k) s += world.m[r][k] * local.m[k][c];
      out.m[r][c] = s;
    }
  }
  return out;
}

struct Occurrence {
  std::string_view id;
  std::string name;
  // Empty for an occurrence with no relating definition; such occurrences are grouped under the
  // empty key in children_ and are always walked as roots.
  std::optional<std::string_view> parent;  // the relating definition
  std::string_view child;                  // the related definition
};

// [1], or when that is empty the occurrence's own identifier [0], which is
// what CAD tools show for it.
std::string occurrence_name(const EntityTable& table, const Entity& e) {
  if (auto name = string_param(table, e, 1)) return std::move(*name);
  return string_param(table, e, 0).value_or("");
}

// Paths deeper than this are not followed: no real assembly comes near it,
// and the walk recurses once per level.
constexpr int kMaxAssemblyDepth = 128;

class AssemblyWalk {
 public:
  AssemblyWalk(const EntityTable& table, const ProductShapes& shapes, const LengthUnits& units,
               std::span<const std::string> part_names, const std::vector<Solid>& solids,
               ImportBudget& budget)
      : table_(table), shapes_(shapes), units_(units), budget_(budget) {
    // try_emplace keeps the first index, so of parts with the same name the earliest wins.
    for (std::size_t i = 0; i < part_names.size(); ++i) part_by_name_.try_emplace(part_names[i], i);
    // Index i of solids stands for part i only when the counts match; otherwise no solid maps to a
    // part, parts_of finds nothing, and placement falls back to product names.
    if (solids.size() == part_names.size()) {
      for (std::size_t i = 0; i < solids.size(); ++i)
        part_by_solid_.try_emplace(solids[i].source_id, i);
    }
    for_each_entity_named(
        table, "NEXT_ASSEMBLY_USAGE_OCCURRENCE", 6, [&](std::string_view id, const Entity& e) {
          const auto child = ref_param(table, e, 4);
          // Occurrences whose [1] is not a string, or which have no related definition, are left
          // out.
          if (!table.params(e)[1].is(ValueKind::String) || !child) return;
          occurrences_.push_back({id, occurrence_name(table, e), ref_param(table, e, 3), *child});
        });
    for (std::size_t i = 0; i < occurrences_.size(); ++i) {
      children_[occurrences_[i].parent.value_or(std::string_view{})].push_back(i);
      // run treats any occurrence whose parent is one of these children as nested, not as a root.
      is_child_.insert(occurrences_[i].child);
    }
    // With no occurrences the placement maps are never read, and run places nothing.
    if (!occurrences_.empty()) {
      translations_ = translations_by_definition(table);
      written_ = written_by_occurrence(table);
    }
  }

  Placed run() {
    for (std::size_t i = 0; i < occurrences_.size(); ++i) {
      const auto& parent = occurrences_[i].parent;
      // A root is an occurrence with no parent, or whose parent is not the child of any
      // occurrence.
      if (parent && is_child_.contains(*parent)) continue;
      walk(i, Transform::identity(), "", 0);
    }
    // The sets hold distinct identifiers, so an occurrence reached along several paths counts
    // once.
    out_.occurrences_used = used_occurrences_.size();
    out_.shape_placements_used = used_shape_placements_.size();
    out_.transformations_used = used_transformations_.size();
    // out_ is moved from, so a walk is run once.
    return std::move(out_);
  }

 private:
  // Places the occurrence's parts under `world`, then its own occurrences';
  // true when it placed any.
  bool walk(std::size_t at, const Transform& world, const std::string& prefix, int depth) {
    const Occurrence& occ = occurrences_[at];
    // Path names grow with the depth: their bytes are charged with the visit.
    budget_.take(1 + prefix.size() + occ.name.size());
    const Local& local = local_of(at);
    const Transform here = compose(world, local.transform);
    // Nested names join with slashes, e.g. "top/sub/bolt".
    const std::string name = depth == 0 ? occ.name : prefix + "/" + occ.name;
    const std::vector<std::size_t>& own = parts_of(occ.child);
    for (std::size_t k = 0; k < own.size(); ++k) {
      // The first part takes the occurrence's name; later ones get "__2", "__3" and so on.
      place(own[k], k == 0 ? name : name + "__" + std::to_string(k + 1), here);
    }
    bool placed = !own.empty();
    const auto sub = children_.find(occ.child);
    const bool nested = sub != children_.end();
    // path_ holds the definitions of the occurrences above this one, so a definition that contains
    // itself stops here instead of recursing without end; the depth cap bounds recursion for long
    // chains.
    if (nested && depth + 1 < kMaxAssemblyDepth && !on_path(occ.child)) {
      path_.push_back(occ.child);
      // walk is called before the ||, so every child is walked even after an earlier one has
      // placed parts.
      for (std::size_t c : sub->second) placed = walk(c, here, name, depth + 1) || placed;
      path_.pop_back();
    }
    // Only a leaf with no parts of its own falls back to a part named after its product.
    if (!placed && !nested) placed = place_by_product_name(occ, name, here);
    // An occurrence that placed nothing, anywhere below it, leaves the used counts unchanged.
    if (placed) {
      used_occurrences_.insert(occ.id);
      if (!local.shape_placement.empty()) used_shape_placements_.insert(local.shape_placement);
      if (!local.transformation.empty()) used_transformations_.insert(local.transformation);
    }
    return placed;
  }

  void place(std::size_t part, std::string name, const Transform& world) {
    budget_.take(1 + name.size());
    out_.placements.push_back(PlacedPart{part, std::move(name), world});
  }

  // An occurrence whose product gives no shape: the first part named like
  // that product.
  bool place_by_product_name(const Occurrence& occ, const std::string& name,
                             const Transform& world) {
    const std::optional<ProductName> product = product_name_of(table_, occ.child, budget_);
    // Falls back to the occurrence's own name when the child definition has no product name.
    const auto it = part_by_name_.find(product ? product->name : occ.name);
    if (it == part_by_name_.end()) return false;
    place(it->second, name, world);
    // The product is recorded only when its name, not the occurrence's, chose the part.
    if (product) out_.naming_products.push_back(product->product);
    return true;
  }

  bool on_path(std::string_view definition) const {
    return std::find(path_.begin(), path_.end(), definition) != path_.end();
  }

  // The parts of the solids among the definition's representations, in the
  // order of the parts.
  const std::vector<std::size_t>& parts_of(std::string_view definition) {
    // Results are cached per definition; a definition that lists no known solid caches an empty
    // list.
    auto [it, fresh] = parts_of_.try_emplace(definition);
    if (!fresh) return it->second;
    std::vector<std::size_t>& out = it->second;
    for (std::string_view rep : shapes_.representations_of(definition, budget_)) {
      const auto items = shapes_.items_of(rep);
      budget_.take(1 + items.size());
      for (const StepValue& item : items) {
        if (!item.is(ValueKind::Ref)) continue;
        if (const auto p = part_by_solid_.find(item.raw()); p != part_by_solid_.end()) {
          out.push_back(p->second);
        }
      }
    }
    // Sorting and removing duplicates gives the parts in part-index order, each once, whatever
    // order the representations listed them in.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  const Local& local_of(std::size_t at) {
    // Cached per occurrence index. References into an unordered_map survive later insertions, so
    // the returned reference stays valid across the recursion.
    auto [it, fresh] = locals_.try_emplace(at);
    if (fresh) it->second = read_local(occurrences_[at]);
    return it->second;
  }

  Local read_local(const Occurrence& occ) {
    Local local;
    // The plain translation, found by child definition, comes first; a readable written placement
    // for this occurrence then replaces it whole.
    if (const auto t = translations_.find(occ.child); t != translations_.end()) {
      local = t->second;
      for (int r = 0; r < 3; ++r) local.transform.m[r][3] *= units_.default_scale();
    }
    const auto w = written_.find(occ.id);
    if (w == written_.end()) return local;
    const Paired p = items_in_order(occ, w->second);
    if (const auto m =
            item_defined_motion(table_, p.child_item, p.parent_item, units_.scale_of(p.child_rep),
                                units_.scale_of(p.parent_rep))) {
      local = Local{*m, w->second.shape_placement, w->second.transformation};
    }
    return local;
  }

  // (the child's item, the parent's item) of the transformation. Which of
  // the two representations is the child's is read from the occurrence's
  // definitions, not from the order they are written in; each item is then
  // paired with the representation that lists it. When that settles
  // nothing, the first item belongs to the first representation.
  struct Paired {
    std::string_view child_item, parent_item;
    std::optional<std::string_view> child_rep, parent_rep;
  };

  Paired items_in_order(const Occurrence& occ, const WrittenPlacement& w) {
    const std::string_view a = w.item_1, b = w.item_2;
    // Without both representations, item_1 is taken as the child's.
    if (!w.rep_1 || !w.rep_2) return {a, b, std::nullopt, std::nullopt};
    const bool first_is_child = child_is_first(occ, *w.rep_1, *w.rep_2);
    const std::string_view child = first_is_child ? *w.rep_1 : *w.rep_2;
    const std::string_view parent = first_is_child ? *w.rep_2 : *w.rep_1;
    const bool forward = holds(child, a) && holds(parent, b);
    const bool backward = holds(child, b) && holds(parent, a);
    // The pairing decides only when exactly one direction fits. If both or neither do, the item
    // order follows the representation order: item_1 is the child's exactly when rep_1 is.
    const bool a_is_child = forward != backward ? forward : first_is_child;
    return a_is_child ? Paired{a, b, child, parent} : Paired{b, a, child, parent};
  }

  bool child_is_first(const Occurrence& occ, std::string_view rep_1, std::string_view rep_2) {
    const Ids child = shapes_.representations_of(occ.child, budget_);
    const bool one = contains(child, rep_1), two = contains(child, rep_2);
    // If exactly one representation belongs to the child definition, that settles it.
    if (one != two) return one;
    if (occ.parent) {
      const Ids parent = shapes_.representations_of(*occ.parent, budget_);
      const bool p1 = contains(parent, rep_1), p2 = contains(parent, rep_2);
      // A representation of the parent is not the child's, so rep_2 being the parent's makes rep_1
      // the child's.
      if (p1 != p2) return p2;
    }
    return true;
  }

  static bool contains(const Ids& ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }

  // Whether the representation lists the item; each representation's items
  // are indexed once.
  bool holds(std::string_view rep, std::string_view item) {
    // Each representation's reference items are indexed once and charged to the budget on first
    // use.
    auto [it, fresh] = items_.try_emplace(rep);
    if (fresh) {
      const auto items = shapes_.items_of(rep);
      budget_.take(1 + items.size());
      for (const StepValue& v : items) {
        if (v.is(ValueKind::Ref)) it->second.insert(v.raw());
      }
    }
    return it->second.contains(item);
  }

  const EntityTable& table_;
  const ProductShapes& shapes_;
  const LengthUnits& units_;
  ImportBudget& budget_;
  // Part index by part name and by solid source identifier.
  std::unordered_map<std::string_view, std::size_t> part_by_name_, part_by_solid_;
  std::vector<Occurrence> occurrences_;
  // Occurrence indices by parent definition.
  std::unordered_map<std::string_view, std::vector<std::size_t>> children_;
  std::unordered_set<std::string_view> is_child_;
  std::unordered_map<std::string_view, Local> translations_;
  std::unordered_map<std::string_view, WrittenPlacement> written_;
  std::unordered_map<std::size_t, Local> locals_;
  std::unordered_map<std::string_view, std::vector<std::size_t>> parts_of_;
  std::unordered_map<std::string_view, std::unordered_set<std::string_view>> items_;
  // Definitions on the current walk path, innermost last.
  std::vector<std::string_view> path_;
  std::unordered_set<std::string_view> used_occurrences_, used_shape_placements_,
      used_transformations_;
  Placed out_;
};

}  // namespace

std::optional<Transform> item_defined_motion(const EntityTable& table,
                                             std::string_view from_placement,
                                             std::string_view to_placement, double from_scale,
                                             double to_scale) {
  auto f = get_axis2_placement(table, from_placement);
  auto t = get_axis2_placement(table, to_placement);
  // Nothing when either placement cannot be read as a frame.
  if (!f || !t) return std::nullopt;
  for (int k = 0; k < 3; ++k) {
    // Locations are scaled before the motion is built, so a translation mixes two units correctly.
    f->location[k] *= from_scale;
    t->location[k] *= to_scale;
  }
  // R = Rt·Rfᵀ, translation = ot - R·of.
  const Point3 fa[3] = {f->x, f->y, f->z};
  const Point3 ta[3] = {t->x, t->y, t->z};
  Transform m = Transform::identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += ta[k][r] * fa[k][c];
      m.m[r][c] = s;
    }
  }
  for (int r = 0; r < 3; ++r) {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) s += m.m[r][c] * f->location[c];
    // For example, from a frame at the origin to one at (5,0,0) with the same axes: R is the
    // identity and the translation is (5,0,0).
    m.m[r][3] = t->location[r] - s;
  }
  return m;
}

Placed place_occurrences(const EntityTable& table, const ProductShapes& shapes,
                         const LengthUnits& units, std::span<const std::string> part_names,
                         const std::vector<Solid>& solids, ImportBudget& budget) {
  // The walk lives only for this call; all its caches and budget charges belong to one import.
  return AssemblyWalk(table, shapes, units, part_names, solids, budget).run();
}

}  // namespace qvo_step
