#include "diff/diff.hpp"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/json/write.hpp"

namespace qvo_diff {

using qvo_core::Document;
using qvo_core::Part;
using qvo_geom::BRep;
using qvo_geom::Mesh;
using qvo_geom::Transform;

namespace {

constexpr double kTransformTolerance = 1e-9;

// Position of the first element with each key, so that a look-up finds what
// a scan from the front would.
template <class Items, class KeyOf>
std::unordered_map<std::string_view, std::size_t> first_positions(const Items& items,
                                                                  KeyOf key_of) {
  std::unordered_map<std::string_view, std::size_t> first;
  first.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) first.emplace(key_of(items[i]), i);
  return first;
}

std::string mesh_size(const Mesh& m) {
  return std::to_string(m.vertices.size()) + " verts/" + std::to_string(m.faces.size()) + " faces";
}

void compare_meshes(const Part& a, const Mesh& ma, const Mesh& mb, DiffReport& report) {
  if (ma.vertices.size() == mb.vertices.size() && ma.faces.size() == mb.faces.size()) return;
  report.topology.modified.push_back({a.id, "mesh", mesh_size(ma), mesh_size(mb)});
}

// "face:{id}" for each face of `from` whose id `other` lacks, in order of
// first appearance, each id once.
void list_faces_missing_in(const BRep& from, const std::unordered_set<std::string_view>& other,
                           std::vector<std::string>& out) {
  std::unordered_set<std::string_view> listed;
  for (const auto& f : from.faces) {
    if (other.contains(f.id) || !listed.insert(f.id).second) continue;
    out.push_back("face:" + f.id);
  }
}

std::unordered_set<std::string_view> face_ids(const BRep& r) {
  std::unordered_set<std::string_view> ids;
  ids.reserve(r.faces.size());
  for (const auto& f : r.faces) ids.insert(f.id);
  return ids;
}

void compare_breps(const BRep& ra, const BRep& rb, DiffReport& report) {
  list_faces_missing_in(rb, face_ids(ra), report.topology.added);
  list_faces_missing_in(ra, face_ids(rb), report.topology.removed);
  const auto first_in_b =
      first_positions(rb.faces, [](const auto& f) -> std::string_view { return f.id; });
  for (const auto& f : ra.faces) {
    const auto it = first_in_b.find(f.id);
    if (it == first_in_b.end()) continue;
    const auto& g = rb.faces[it->second];
    if (f.surface == g.surface) continue;
    report.topology.modified.push_back({f.id, "surface_type", qvo_geom::display_name(f.surface),
                                        qvo_geom::display_name(g.surface)});
  }
}

// Equal entry for entry, a NaN matching a NaN: the report would show the two
// as the same nulls, so a document compared with itself stays empty.
bool same_entries(const Transform& x, const Transform& y) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double p = x.m[r][c], q = y.m[r][c];
      if (!(p == q || (std::isnan(p) && std::isnan(q)))) return false;
    }
  }
  return true;
}

bool moved(const Transform& x, const Transform& y) {
  if (same_entries(x, y)) return false;
  if (x.is_identity(kTransformTolerance) && y.is_identity(kTransformTolerance)) return false;
  return !x.approx_eq(y, kTransformTolerance);
}

// Each name's instances of B in B's order. Importers give every occurrence
// the same name (CAD relationship labels, unnamed GLB nodes of one mesh),
// so the k-th instance of a name in A is paired with the k-th in B; one
// without a partner is only on its side and gives no entry.
std::unordered_map<std::string_view, std::vector<std::size_t>> positions_by_name(
    const std::vector<qvo_core::Instance>& instances) {
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;
  for (std::size_t i = 0; i < instances.size(); ++i) by_name[instances[i].name].push_back(i);
  return by_name;
}

void compare_instances(const Document& a, const Document& b, DiffReport& report) {
  const auto in_b = positions_by_name(b.assembly.instances);
  std::unordered_map<std::string_view, std::size_t> seen_in_a;
  for (const auto& i : a.assembly.instances) {
    const std::size_t k = seen_in_a[i.name]++;
    const auto named = in_b.find(i.name);
    if (named == in_b.end() || k >= named->second.size()) continue;
    const Transform& t = b.assembly.instances[named->second[k]].transform;
    if (!moved(i.transform, t)) continue;
    report.transforms.push_back({i.name,
                                 "rigid_body",
                                 {t.m[0][3] - i.transform.m[0][3], t.m[1][3] - i.transform.m[1][3],
                                  t.m[2][3] - i.transform.m[2][3]}});
  }
}

// The part matching of A to B: by identifier first, then by name among the
// parts of B not matched yet, each in A's order.
class PartMatcher {
 public:
  PartMatcher(const Document& a, const Document& b, DiffReport& report)
      : a_(a), b_(b), report_(report) {}

  void run() {
    match_by_id();
    match_by_name();
    list_unmatched();
  }

 private:
  void match(const Part& pa, const Part& pb) {
    compare_parts(pa, pb, report_);
    matched_a_.insert(pa.id);
    matched_b_.insert(pb.id);
  }

  void match_by_id() {
    const auto first_in_b =
        first_positions(b_.parts, [](const Part& p) -> std::string_view { return p.id; });
    for (const Part& pa : a_.parts) {
      const auto it = first_in_b.find(pa.id);
      if (it != first_in_b.end()) match(pa, b_.parts[it->second]);
    }
  }

  // B's parts by name in B's order; each name's cursor only moves forward,
  // since a part passed over for being matched stays matched.
  void match_by_name() {
    std::unordered_map<std::string_view, std::vector<std::size_t>> by_name;
    for (std::size_t i = 0; i < b_.parts.size(); ++i) {
      if (!matched_b_.contains(b_.parts[i].id)) by_name[b_.parts[i].name].push_back(i);
    }
    std::unordered_map<std::string_view, std::size_t> cursor;
    for (const Part& pa : a_.parts) {
      if (matched_a_.contains(pa.id)) continue;
      const auto named = by_name.find(pa.name);
      if (named == by_name.end()) continue;
      std::size_t& next = cursor[pa.name];
      const auto& candidates = named->second;
      while (next < candidates.size() && matched_b_.contains(b_.parts[candidates[next]].id)) ++next;
      if (next < candidates.size()) match(pa, b_.parts[candidates[next]]);
    }
  }

  void list_unmatched() {
    for (const Part& pb : b_.parts) {
      if (!matched_b_.contains(pb.id)) report_.topology.added.push_back("part:" + pb.id);
    }
    for (const Part& pa : a_.parts) {
      if (!matched_a_.contains(pa.id)) report_.topology.removed.push_back("part:" + pa.id);
    }
  }

  const Document& a_;
  const Document& b_;
  DiffReport& report_;
  std::unordered_set<std::string_view> matched_a_;
  std::unordered_set<std::string_view> matched_b_;
};

void diff_objects(std::string_view path, const JsonObject& x, const JsonObject& y,
                  DiffReport& report) {
  auto child = [&](const std::string& key) { return std::string(path) + "." + key; };
  // Both sorted by key: one merge walk gives x's keys in order, then the
  // keys only y has, also in order.
  std::vector<const std::pair<std::string, JsonValue>*> only_y;
  std::size_t j = 0;
  for (const auto& [key, xv] : x) {
    while (j < y.size() && y[j].first < key) only_y.push_back(&y[j++]);
    if (j < y.size() && y[j].first == key) {
      diff_json_values(child(key), xv, y[j++].second, report);
    } else {
      report.metadata.push_back({child(key), xv, JsonValue{}});
    }
  }
  while (j < y.size()) only_y.push_back(&y[j++]);
  for (const auto* entry : only_y)
    report.metadata.push_back({child(entry->first), {}, entry->second});
}

void diff_arrays(std::string_view path, const JsonArray& x, const JsonArray& y,
                 DiffReport& report) {
  const std::size_t n = std::max(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string child = std::string(path) + "[" + std::to_string(i) + "]";
    if (i < x.size() && i < y.size()) {
      diff_json_values(child, x[i], y[i], report);
    } else if (i < x.size()) {
      report.metadata.push_back({std::move(child), x[i], JsonValue{}});
    } else {
      report.metadata.push_back({std::move(child), JsonValue{}, y[i]});
    }
  }
}

}  // namespace

JsonValue semantics_value(const qvo_core::Semantics& s) {
  std::string text;
  qvo_json::JsonWriter w(text, qvo_json::JsonLayout::compact);
  qvo_core::write_json(w, s);
  return parse_json_value(text);
}

void diff_json_values(std::string_view path, const JsonValue& x, const JsonValue& y,
                      DiffReport& report) {
  if (x.object() && y.object()) return diff_objects(path, *x.object(), *y.object(), report);
  if (x.array() && y.array()) return diff_arrays(path, *x.array(), *y.array(), report);
  if (x == y) return;
  report.metadata.push_back({std::string(path), x, y});
}

void compare_parts(const Part& a, const Part& b, DiffReport& report) {
  const Mesh* ma = a.geometry.mesh();
  const Mesh* mb = b.geometry.mesh();
  const BRep* ra = a.geometry.brep();
  const BRep* rb = b.geometry.brep();
  if (ma && mb) compare_meshes(a, *ma, *mb, report);
  if (ra && rb) compare_breps(*ra, *rb, report);
  // Equal records give equal values, so the write and read are skipped.
  if (a.semantics == b.semantics) return;
  diff_json_values("parts[" + a.name + "]", semantics_value(a.semantics),
                   semantics_value(b.semantics), report);
}

DiffReport diff(const Document& a, const Document& b) {
  DiffReport report;
  PartMatcher(a, b, report).run();
  compare_instances(a, b, report);
  return report;
}

}  // namespace qvo_diff
