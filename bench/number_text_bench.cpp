// Time per number of the JSON writer's number text, over a million random
// finite floats of every exponent and over the coordinates and face indices
// of the bench meshes (the UV sphere of bench/peer_timing.py, the grid of
// tests/io/qvob_bench.cpp). Each row also prints the BLAKE3 digest of the
// text written, so that two builds can be shown to write the same bytes.
//
//   number_text_bench [--cpu N] [--repeats R] [--only TEXT]
//
// --cpu pins the process to one core (the side-by-side runs pin every
// program the same way); --only keeps the rows whose name holds TEXT (for a
// profiler).
#include <sched.h>
#include <time.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "json/json_writer.hpp"

namespace {

// CPU time of this thread: on a shared machine, time spent waiting for the
// core is not the formatter's.
double thread_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

constexpr std::size_t kRandomCount = 1'000'000;

std::vector<float> random_f32(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<float> out;
  out.reserve(kRandomCount);
  while (out.size() < kRandomCount) {
    const auto bits = static_cast<uint32_t>(rng());
    // Every exponent field but the one of infinities and NaNs, uniformly.
    const uint32_t exponent = static_cast<uint32_t>(rng() % 255);
    out.push_back(std::bit_cast<float>((bits & 0x807FFFFF) | (exponent << 23)));
  }
  return out;
}

std::vector<double> random_f64(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<double> out;
  out.reserve(kRandomCount);
  while (out.size() < kRandomCount) {
    const uint64_t bits = rng();
    const uint64_t exponent = rng() % 2047;
    out.push_back(std::bit_cast<double>((bits & 0x800FFFFFFFFFFFFFULL) | (exponent << 52)));
  }
  return out;
}

std::vector<uint32_t> random_u32(uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<uint32_t> out(kRandomCount);
  for (auto& v : out) v = static_cast<uint32_t>(rng());
  return out;
}

// trimesh.creation.uv_sphere(radius=50, count=[side, side]) for about two
// million triangles: rows of latitude by columns of longitude, computed in
// double and stored as 32-bit floats, as the GLB and STL benches store them.
struct Sphere {
  std::vector<double> coordinates;
  std::vector<uint32_t> indices;
};

Sphere uv_sphere(uint64_t triangles) {
  const auto side = static_cast<uint32_t>(std::sqrt(double(triangles) / 4.0));
  const double pi = std::acos(-1.0);
  Sphere s;
  for (uint32_t i = 0; i < side; ++i) {
    const double theta = pi * i / (side - 1);
    for (uint32_t j = 0; j < side; ++j) {
      const double phi = 2 * pi * j / (side - 1);
      s.coordinates.push_back(50.0 * std::sin(theta) * std::cos(phi));
      s.coordinates.push_back(50.0 * std::sin(theta) * std::sin(phi));
      s.coordinates.push_back(50.0 * std::cos(theta));
    }
  }
  for (uint32_t i = 0; i + 1 < side; ++i) {
    for (uint32_t j = 0; j + 1 < side; ++j) {
      const uint32_t a = i * side + j, b = a + 1, c = a + side, d = c + 1;
      for (uint32_t v : {a, b, d, a, d, c}) s.indices.push_back(v);
    }
  }
  return s;
}

std::vector<float> grid_f32(uint64_t triangles) {
  const auto side = static_cast<uint32_t>(std::ceil(std::sqrt(double(triangles) / 2.0))) + 1;
  std::vector<float> out;
  for (uint32_t j = 0; j < side; ++j) {
    for (uint32_t i = 0; i < side; ++i) {
      const float x = float(i) * 0.01f, y = float(j) * 0.01f;
      for (float v : {x, y, std::sin(x) * std::cos(y)}) out.push_back(v);
    }
  }
  return out;
}

// The rows asked for by --only (all when it is not given).
const char* g_only = nullptr;
bool wanted(const char* name) {
  return g_only == nullptr || std::strstr(name, g_only) != nullptr;
}

uint64_t fnv1a(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

template <class T>
using Formatter = std::size_t (*)(T, char*);

// The text of every value, comma-separated, as the writer's rows lay it out.
template <class T>
std::string all_text(const std::vector<T>& values, Formatter<T> format) {
  std::string out;
  out.resize(values.size() * (qvo_json::kNumberScratch + 1));
  char* p = out.data();
  for (T v : values) {
    p += format(v, p);
    *p++ = ',';
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

// Nanoseconds per number: the values are timed in blocks of a few thousand,
// each block's best of `repeats` passes kept, so that another process
// taking the core for a moment spoils one block's pass rather than a whole
// pass. The text goes into a buffer that stays in cache, as the content
// hash's pieces do.
template <class T>
double ns_per_number(const std::vector<T>& values, Formatter<T> format, int repeats) {
  constexpr std::size_t kBlock = 8192;
  static char buffer[kBlock * (qvo_json::kNumberScratch + 1)];
  double total = 0;
  std::size_t written = 0;
  for (std::size_t first = 0; first < values.size(); first += kBlock) {
    const std::size_t last = std::min(values.size(), first + kBlock);
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
      const double start = thread_seconds();
      char* p = buffer;
      for (std::size_t i = first; i < last; ++i) {
        p += format(values[i], p);
        *p++ = ',';
      }
      best = std::min(best, thread_seconds() - start);
      written += static_cast<std::size_t>(p - buffer);
    }
    total += best;
  }
  static volatile std::size_t sink;
  sink = sink + written;
  return total * 1e9 / static_cast<double>(values.size());
}

// The writer's path for mesh arrays: whole rows of three numbers in the
// compact layout, as the content hash writes vertices, normals and faces.
template <class T>
std::size_t rows_text(const std::vector<T>& values, std::size_t first, std::size_t count,
                      std::string& out) {
  out.clear();
  qvo_json::JsonWriter w(out, qvo_json::JsonLayout::compact);
  const auto* rows = reinterpret_cast<const std::array<T, 3>*>(values.data() + first);
  const std::span<const std::array<T, 3>> span(rows, count / 3);
  if constexpr (std::is_same_v<T, float>) {
    w.f32_rows(span);
  } else {
    w.u32_rows(span);
  }
  return out.size();
}

template <class T>
void rows_row(const char* name, const std::vector<T>& values, int repeats) {
  if (!wanted(name)) return;
  constexpr std::size_t kBlock = 8190;  // whole rows
  std::string out;
  out.reserve(kBlock * 40);
  double total = 0;
  const std::size_t usable = values.size() / 3 * 3;
  for (std::size_t first = 0; first < usable; first += kBlock) {
    const std::size_t count = std::min(usable - first, kBlock);
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
      const double start = thread_seconds();
      rows_text(values, first, count, out);
      best = std::min(best, thread_seconds() - start);
    }
    total += best;
  }
  std::string all;
  rows_text(values, 0, usable, all);
  const double ns = total * 1e9 / static_cast<double>(usable);
  std::printf("%-28s %9zu numbers %7.2f ns/number  %7.1f MB/s  text %016llx\n", name, usable, ns,
              static_cast<double>(all.size()) / usable / ns * 1e3,
              static_cast<unsigned long long>(fnv1a(all)));
}

template <class T>
void row(const char* name, const std::vector<T>& values, Formatter<T> format, int repeats) {
  if (!wanted(name)) return;
  const double ns = ns_per_number(values, format, repeats);
  const std::string text = all_text(values, format);
  std::printf("%-28s %9zu numbers %7.2f ns/number  %7.1f MB/s  text %016llx\n", name, values.size(),
              ns, static_cast<double>(text.size()) / values.size() / ns * 1e3,
              static_cast<unsigned long long>(fnv1a(text)));
}

void pin_to_cpu(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cpu") == 0) pin_to_cpu(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) g_only = argv[i + 1];
  }
  const Sphere sphere = uv_sphere(2'000'000);
  const std::vector<float> sphere_f32(sphere.coordinates.begin(), sphere.coordinates.end());
  // Bounding boxes and transforms hold 64-bit values widened from 32-bit ones.
  std::vector<double> sphere_widened(sphere_f32.begin(), sphere_f32.end());

  const std::vector<float> random_floats = random_f32(1);
  const std::vector<float> grid = grid_f32(1'000'000);
  rows_row("f32 rows random, writer", random_floats, repeats);
  rows_row("f32 rows sphere, writer", sphere_f32, repeats);
  rows_row("f32 rows grid, writer", grid, repeats);
  const std::vector<uint32_t> random_integers = random_u32(3);
  rows_row("u32 rows random, writer", random_integers, repeats);
  rows_row("u32 rows sphere faces, writer", sphere.indices, repeats);
  row<float>("f32 random, every exponent", random_floats, qvo_json::format_f32, repeats);
  row<float>("f32 sphere coordinates", sphere_f32, qvo_json::format_f32, repeats);
  row<float>("f32 grid coordinates", grid, qvo_json::format_f32, repeats);
  row<double>("f64 random, every exponent", random_f64(2), qvo_json::format_f64, repeats);
  row<double>("f64 sphere coordinates", sphere.coordinates, qvo_json::format_f64, repeats);
  row<double>("f64 widened f32 coordinates", sphere_widened, qvo_json::format_f64, repeats);
  row<uint32_t>("u32 random", random_integers, qvo_json::format_u32, repeats);
  row<uint32_t>("u32 sphere face indices", sphere.indices, qvo_json::format_u32, repeats);
  return 0;
}
