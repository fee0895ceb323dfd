// One edge count for the manifold and watertight checks, in flat arrays:
// a node-based map over millions of edges costs several times the mesh.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "validate/validate.hpp"

namespace qvo_validate {

namespace {

using qvo_geom::Mesh;

// Folds the use count of one undirected edge into the result.
void count_edge(EdgeUse& use, bool& open, std::size_t uses) {
  if (uses > 2) use.manifold = false;
  if (uses == 1) open = true;
}

// Counts runs of equal values in a sorted range.
template <class It>
void count_runs(It first, It last, EdgeUse& use, bool& open) {
  while (first != last) {
    const It run_end = std::find_if(first, last, [&](auto v) { return v != *first; });
    count_edge(use, open, static_cast<std::size_t>(run_end - first));
    first = run_end;
  }
}

template <class F>
void for_each_side(const Mesh& mesh, F on_side) {
  for (const auto& f : mesh.faces) {
    on_side(std::min(f[0], f[1]), std::max(f[0], f[1]));
    on_side(std::min(f[1], f[2]), std::max(f[1], f[2]));
    on_side(std::min(f[2], f[0]), std::max(f[2], f[0]));
  }
}

// Indices within the vertex list: the larger end of each edge, bucketed by
// the smaller end (a counting sort), then each small bucket sorted.
EdgeUse use_by_buckets(const Mesh& mesh) {
  std::vector<std::size_t> bucket_end(mesh.vertices.size() + 1, 0);
  for_each_side(mesh, [&](uint32_t lo, uint32_t) { ++bucket_end[lo + 1]; });
  for (std::size_t v = 1; v < bucket_end.size(); ++v) bucket_end[v] += bucket_end[v - 1];
  // Filling from each bucket's end leaves bucket_end[v] at bucket v's start.
  std::rotate(bucket_end.begin(), bucket_end.begin() + 1, bucket_end.end());
  std::vector<uint32_t> far_ends(mesh.faces.size() * 3);
  for_each_side(mesh, [&](uint32_t lo, uint32_t hi) { far_ends[--bucket_end[lo]] = hi; });
  bucket_end.back() = far_ends.size();
  EdgeUse use;
  bool open = false;
  for (std::size_t v = 0; v + 1 < bucket_end.size(); ++v) {
    const auto first = far_ends.begin() + static_cast<std::ptrdiff_t>(bucket_end[v]);
    const auto last = far_ends.begin() + static_cast<std::ptrdiff_t>(bucket_end[v + 1]);
    std::sort(first, last);
    count_runs(first, last, use, open);
  }
  use.watertight = !mesh.faces.empty() && !open;
  return use;
}

// Any index at all: the edges as sorted 64-bit keys.
EdgeUse use_by_sorting(const Mesh& mesh) {
  std::vector<uint64_t> keys;
  keys.reserve(mesh.faces.size() * 3);
  for_each_side(mesh, [&](uint32_t lo, uint32_t hi) { keys.push_back(uint64_t{lo} << 32 | hi); });
  std::sort(keys.begin(), keys.end());
  EdgeUse use;
  bool open = false;
  count_runs(keys.begin(), keys.end(), use, open);
  use.watertight = !mesh.faces.empty() && !open;
  return use;
}

bool indices_in_range(const Mesh& mesh) {
  const std::size_t n = mesh.vertices.size();
  return std::all_of(mesh.faces.begin(), mesh.faces.end(),
                     [n](const auto& f) { return f[0] < n && f[1] < n && f[2] < n; });
}

}  // namespace

EdgeUse edge_use(const Mesh& mesh) {
  return indices_in_range(mesh) ? use_by_buckets(mesh) : use_by_sorting(mesh);
}

}  // namespace qvo_validate
