// Checks of one document against a named profile: every problem found
// becomes a finding, in the order the checks are made; nothing is changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/model.hpp"

namespace qvo_validate {

enum class ValidateErrorKind { UnknownProfile };

class ValidateError : public qvo_core::KindError<ValidateErrorKind> {
 public:
  // "unknown profile: {}" with the name as lower-cased, quoted as input is.
  static ValidateError unknown_profile(std::string_view lowered_name);

 private:
  using KindError::KindError;
};

// Strictness grows in this order; comparisons rely on it.
enum class ProfileKind { mech, cfd, fea, strict };

struct Profile {
  ProfileKind kind = ProfileKind::mech;

  // The name lower-cased as Python's str.lower() does, then one of "mech",
  // "cfd", "fea", "strict"; anything else throws ValidateError.
  static Profile from_str(std::string_view name);
  bool at_least(ProfileKind k) const { return kind >= k; }
};

enum class Severity { error, warning };
const char* severity_text(Severity s);

struct Finding {
  std::string check;
  Severity severity = Severity::error;
  std::string message;
  std::optional<std::string> part;
  bool operator==(const Finding&) const = default;
};

std::vector<Finding> validate(const qvo_core::Document& doc, Profile profile);

// Checks 7 and 8 from one edge count: whether some undirected edge is used by
// more than two triangles, and whether some is used by exactly one. Works on
// index pairs only, so indices beyond the vertex list are fine.
struct EdgeUse {
  bool manifold = true;
  bool watertight = false;
};
EdgeUse edge_use(const qvo_geom::Mesh& mesh);

}  // namespace qvo_validate
