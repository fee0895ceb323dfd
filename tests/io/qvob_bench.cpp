// Times .qvob save and load of a generated grid mesh, for bench/bench_qvob.py:
//   qvob_bench <triangles> <path> <repeats>
// Prints one JSON object of best-of-repeats seconds.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "io/io.hpp"

namespace {

using Clock = std::chrono::steady_clock;

qvo_core::Mesh grid_mesh(uint64_t triangles) {
  const auto side = static_cast<uint32_t>(std::ceil(std::sqrt(double(triangles) / 2.0))) + 1;
  qvo_core::Mesh m;
  m.vertices.reserve(uint64_t{side} * side);
  std::vector<std::array<float, 3>> normals;
  for (uint32_t j = 0; j < side; ++j) {
    for (uint32_t i = 0; i < side; ++i) {
      const float x = float(i) * 0.01f, y = float(j) * 0.01f;
      m.vertices.push_back({x, y, std::sin(x) * std::cos(y)});
      normals.push_back({0.f, 0.f, 1.f});
    }
  }
  for (uint32_t j = 0; j + 1 < side && m.faces.size() < triangles; ++j) {
    for (uint32_t i = 0; i + 1 < side && m.faces.size() < triangles; ++i) {
      const uint32_t a = j * side + i, b = a + 1, c = a + side, d = c + 1;
      m.faces.push_back({a, b, d});
      if (m.faces.size() < triangles) m.faces.push_back({a, d, c});
    }
  }
  m.normals = std::move(normals);
  m.group_names = {"surface"};
  return m;
}

// Lets the page cache write the saved file back before loads are timed, so
// that write-back does not compete with them.
void flush(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

template <class F, class Between>
double best_of(int repeats, F&& f, Between&& between) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    between();
  }
  return best;
}

template <class F>
double best_of(int repeats, F&& f) {
  return best_of(repeats, f, [] {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qvob_bench <triangles> <path> <repeats>\n");
    return 2;
  }
  const uint64_t triangles = std::strtoull(argv[1], nullptr, 10);
  const std::string path = argv[2];
  const int repeats = std::atoi(argv[3]);

  std::vector<qvo_core::Part> parts;
  parts.push_back(qvo_core::Part::create("grid", {grid_mesh(triangles)}));
  const qvo_core::Document doc = qvo_core::Document::create(std::move(parts));

  // The JSON section alone: the same document with its mesh emptied.
  qvo_core::Document json_only = doc;
  qvo_core::Mesh names_only;
  names_only.group_names = doc.parts[0].geometry.mesh()->group_names;
  json_only.parts[0].geometry.value = names_only;
  const std::string json_path = path + ".json-only.qvob";

  // Each save replaces the file of the one before, whose write-back is let
  // finish first (as the peer's copies are), untimed.
  const double save = best_of(
      repeats, [&] { qvo_io::save(doc, path); }, [&] { flush(path); });
  const double load = best_of(repeats, [&] { (void)qvo_io::load(path); });
  const double save_json = best_of(repeats, [&] { qvo_io::save(json_only, json_path); });
  const double load_json = best_of(repeats, [&] { (void)qvo_io::load(json_path); });
  std::string bytes;
  const double to_binary = best_of(repeats, [&] { bytes = qvo_io::to_binary(doc); });
  const double from_binary = best_of(repeats, [&] { (void)qvo_io::from_binary(bytes); });
  std::remove(json_path.c_str());

  std::printf(
      "{\"triangles\":%llu,\"vertices\":%zu,\"bytes\":%zu,\"save\":%.6f,\"load\":%.6f,"
      "\"save_json_section\":%.6f,\"load_json_section\":%.6f,\"to_binary\":%.6f,\"from_binary\":%."
      "6f}\n",
      static_cast<unsigned long long>(doc.parts[0].geometry.mesh()->faces.size()),
      doc.parts[0].geometry.mesh()->vertices.size(), bytes.size(), save, load, save_json, load_json,
      to_binary, from_binary);
  return 0;
}
