/*
 * Indexes the table's product-to-shape chain once, in the ProductShapes constructor, and then
 * answers lookups against that index: from a product definition to its representations and their
 * items, and from a solid back to the representation listing it and the definition owning that.
 * holders_of claims each solid for the first assignment that reaches it.
 * name_solids_after_products then names unnamed solids from those holders through product_name_of.
 * Every walk charges its steps to the caller's ImportBudget, and the index keeps a reference to
 * the table, so the table must outlive it.
 */
#include "step/products.hpp"

#include <algorithm>

#include "step/mapping.hpp"

namespace qvo_step {

using qvo_core::ImportBudget;

namespace {

// A relationship written with a transformation places one shape in another;
// only the others say that two representations show the same shape.
bool moves(std::span<const Entity> entities) {
  // Every entity of the instance is checked, so a complex instance that combines a relationship
  // with the transformation subtype counts as placing as a whole.
  return std::any_of(entities.begin(), entities.end(), [](const Entity& e) {
    return e.name == "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION";
  });
}

}  // namespace

ProductShapes::ProductShapes(const EntityTable& table) : table_(table) {
  std::vector<std::pair<std::string_view, std::string_view>> shape_reps;
  for (const auto& inst : table.instances()) {
    const auto entities = table.entities_of(inst);
    const bool placing = moves(entities);
    for (const Entity& e : entities) {
      // Three parameters are required so that [2], the definition, can be read; the instance id
      // becomes the shape key that reps_ and definition_of_shape_ use.
      if (e.name == "PRODUCT_DEFINITION_SHAPE" && e.count >= 3) {
        if (auto d = ref_param(table, e, 2)) {
          shapes_[*d].push_back(inst.id);
          // try_emplace keeps the first definition when one complex instance holds several such
          // entities.
          definition_of_shape_.try_emplace(inst.id, *d);
        }
      } else if (e.name == "SHAPE_DEFINITION_REPRESENTATION" && e.count >= 2) {
        const auto pds = ref_param(table, e, 0);
        const auto rep = ref_param(table, e, 1);
        // This continue moves on to the next entity of the same instance, not to the next
        // instance.
        if (!pds || !rep) continue;
        reps_[*pds].push_back(*rep);
        shape_reps.emplace_back(*pds, *rep);
      } else if (e.name == "SHAPE_REPRESENTATION_RELATIONSHIP" && !placing && e.count >= 4) {
        const auto a = ref_param(table, e, 2);
        const auto b = ref_param(table, e, 3);
        if (!a || !b) continue;
        related_[*a].push_back(*b);
        // Stored both ways, so related_to answers from either side; [2] and [3] are the
        // relationship's two representations.
        related_[*b].push_back(*a);
      }
    }
  }
  // Matched only after the whole table is indexed, so a SHAPE_DEFINITION_REPRESENTATION written
  // before its PRODUCT_DEFINITION_SHAPE still yields an assignment, in file order.
  for (const auto& [pds, rep] : shape_reps) {
    const auto it = definition_of_shape_.find(pds);
    // A SHAPE_DEFINITION_REPRESENTATION whose [0] names no PRODUCT_DEFINITION_SHAPE gives no
    // assignment.
    if (it != definition_of_shape_.end()) assignments_.push_back({it->second, rep});
  }
}

const Ids& ProductShapes::lookup(const std::unordered_map<std::string_view, Ids>& index,
                                 std::string_view key) {
  // A missing key returns this shared empty list, so callers can keep the reference and iterate it
  // without a check.
  static const Ids none;
  const auto it = index.find(key);
  return it == index.end() ? none : it->second;
}

const Ids& ProductShapes::related_to(std::string_view representation) const {
  return lookup(related_, representation);
}

Ids ProductShapes::representations_of(std::string_view definition, ImportBudget& budget) const {
  Ids out;
  for (std::string_view pds : lookup(shapes_, definition)) {
    for (std::string_view rep : lookup(reps_, pds)) {
      const Ids& others = related_to(rep);
      // One step per representation plus one per related one; a representation reached through two
      // shapes is listed twice.
      budget.take(1 + others.size());
      out.push_back(rep);
      out.insert(out.end(), others.begin(), others.end());
    }
  }
  return out;
}

std::span<const StepValue> ProductShapes::items_of(std::string_view representation) const {
  // Each entity of a complex instance is tried in order, and the first with a list at [1] wins.
  for (const Entity& e : table_.find(representation)) {
    const StepValue* items = param(table_, e, 1);
    if (items != nullptr && items->is(ValueKind::List)) return table_.list(*items);
  }
  return {};
}

std::optional<ProductName> product_name_of(const EntityTable& table, std::string_view definition,
                                           ImportBudget& budget) {
  const Entity* pd = find_entity_named(table, definition, "PRODUCT_DEFINITION");
  // [2] of PRODUCT_DEFINITION is its formation; a missing entity or too few parameters give
  // nothing.
  const auto formation = pd && pd->count >= 3 ? ref_param(table, *pd, 2) : std::nullopt;
  if (!formation) return std::nullopt;
  for (const Entity& f : table.find(*formation)) {
    // One step per entity of the formation instance, skipped ones included.
    budget.take(1);
    if (f.name != "PRODUCT_DEFINITION_FORMATION" &&
        f.name != "PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE") {
      continue;
    }
    const auto product_ref = f.count >= 3 ? ref_param(table, f, 2) : std::nullopt;
    if (!product_ref) continue;
    const Entity* product = find_entity_named(table, *product_ref, "PRODUCT");
    // A formation pointing at an instance without a PRODUCT ends the search with nothing, while a
    // PRODUCT with too few parameters or no non-empty string name lets the next entity be tried.
    if (product == nullptr) return std::nullopt;
    if (product->count < 2) continue;
    if (auto name = string_param(table, *product, 1)) {
      return ProductName{*product_ref, std::move(*name)};
    }
  }
  return std::nullopt;
}

std::vector<std::optional<Holder>> holders_of(const ProductShapes& shapes,
                                              const std::vector<Solid>& solids,
                                              ImportBudget& budget) {
  std::vector<std::optional<Holder>> out(solids.size());
  if (solids.empty()) return out;
  std::unordered_map<std::string_view, std::size_t> solid_at;
  // With duplicate source ids only the first solid is indexed, so later ones never get a holder.
  for (std::size_t i = 0; i < solids.size(); ++i) solid_at.try_emplace(solids[i].source_id, i);
  auto claim = [&](std::string_view definition, std::string_view rep) {
    const auto items = shapes.items_of(rep);
    budget.take(1 + items.size());
    for (const StepValue& item : items) {
      if (!item.is(ValueKind::Ref)) continue;
      const auto it = solid_at.find(item.raw());
      // The first claim wins: later assignments and related representations never replace a holder
      // already set.
      if (it != solid_at.end() && !out[it->second]) out[it->second] = Holder{definition, rep};
    }
  };
  for (const auto& a : shapes.assignments()) {
    claim(a.definition, a.representation);
    // The representation itself is searched before those related to it, in the same order as
    // representations_of.
    for (std::string_view other : shapes.related_to(a.representation)) claim(a.definition, other);
  }
  return out;
}

void name_solids_after_products(const EntityTable& table,
                                const std::vector<std::optional<Holder>>& holders,
                                std::vector<Solid>& solids, ImportBudget& budget,
                                std::unordered_set<std::string_view>& naming) {
  // Cached per definition, absence included, so product_name_of runs once per definition however
  // many solids share it.
  std::unordered_map<std::string_view, std::optional<ProductName>> names;
  std::unordered_map<std::string_view, std::size_t> unnamed_seen;
  // Solids past the end of holders are left untouched.
  for (std::size_t i = 0; i < solids.size() && i < holders.size(); ++i) {
    if (!holders[i]) continue;
    const std::string_view definition = holders[i]->definition;
    auto [it, fresh] = names.try_emplace(definition);
    if (fresh) it->second = product_name_of(table, definition, budget);
    const std::optional<ProductName>& product = it->second;
    if (!product) continue;
    Solid& s = solids[i];
    if (s.named) {
      // A solid that already has a name keeps it and does not advance the numbering; its product
      // counts as naming only when the two names match exactly.
      if (s.name == product->name) naming.insert(product->product);
      continue;
    }
    const std::size_t n = ++unnamed_seen[definition];
    // Numbered per definition in the order of solids: three unnamed solids of a definition whose
    // product is Bracket become Bracket, Bracket__2 and Bracket__3.
    s.name = n == 1 ? product->name : product->name + "__" + std::to_string(n);
    naming.insert(product->product);
  }
}

}  // namespace qvo_step
