// Products and the shapes that represent them: from a product definition to
// its representations and what they hold, and back from a solid to the
// product whose shape holds it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "step/budget.hpp"
#include "step/reader.hpp"
#include "step/solids.hpp"

namespace qvo_step {

using Ids = std::vector<std::string_view>;

// PRODUCT_DEFINITION_SHAPE -> SHAPE_DEFINITION_REPRESENTATION -> its
// representation, and the representations one SHAPE_REPRESENTATION_
// RELATIONSHIP without transformation relates to it.
class ProductShapes {
 public:
  explicit ProductShapes(const EntityTable& table);

  // The representations of the definition's shapes in file order, each
  // followed by those related to it; the walk is taken from `budget`.
  Ids representations_of(std::string_view definition, qvo_core::ImportBudget& budget) const;

  // The representation's items: [1] of its first entity that has a list
  // there; empty when there is none.
  std::span<const StepValue> items_of(std::string_view representation) const;

  // (definition, representation) for every SHAPE_DEFINITION_REPRESENTATION
  // whose shape names a definition, in file order.
  struct Assignment {
    std::string_view definition;
    std::string_view representation;
  };
  const std::vector<Assignment>& assignments() const { return assignments_; }

  // The representations related to `representation` without transformation.
  const Ids& related_to(std::string_view representation) const;

 private:
  void index(const EntityTable::Instance& inst);
  static const Ids& lookup(const std::unordered_map<std::string_view, Ids>& index,
                           std::string_view key);

  const EntityTable& table_;
  std::unordered_map<std::string_view, Ids> shapes_;  // definition -> shapes
  std::unordered_map<std::string_view, Ids> reps_;    // shape -> representations
  std::unordered_map<std::string_view, Ids> related_;
  std::unordered_map<std::string_view, std::string_view> definition_of_shape_;
  std::vector<Assignment> assignments_;
};

// The definition's PRODUCT (through its formation), when its name is a
// string that is not empty: its instance identifier and its name.
struct ProductName {
  std::string_view product;
  std::string name;
};
std::optional<ProductName> product_name_of(const EntityTable& table, std::string_view definition,
                                           qvo_core::ImportBudget& budget);

// Where a solid sits: the definition whose shape holds it and the
// representation listing it among its items.
struct Holder {
  std::string_view definition;
  std::string_view representation;
};

// One entry per solid of `solids`: its holder, the first found through the
// assignments in file order (each representation, then those related to it).
std::vector<std::optional<Holder>> holders_of(const ProductShapes& shapes,
                                              const std::vector<Solid>& solids,
                                              qvo_core::ImportBudget& budget);

// Solids without a name of their own take the name of the product holding
// them: Name, Name__2, Name__3 for several of one product, in the order of
// `solids`. Adds to `naming` each PRODUCT whose name a solid's name is.
void name_solids_after_products(const EntityTable& table,
                                const std::vector<std::optional<Holder>>& holders,
                                std::vector<Solid>& solids, qvo_core::ImportBudget& budget,
                                std::unordered_set<std::string_view>& naming);

}  // namespace qvo_step
