// Time of Document::compute_content_hash for one mesh part of the size the
// import benches use (the UV sphere of bench/peer_timing.py, about two
// million triangles, with normals as the GLB bench has them), and what it is
// made of: writing the compact text alone, and BLAKE3 over that text alone.
//
//   content_hash_bench [--cpus 0,1,2,3] [--triangles N] [--repeats R]
//
// --cpus pins the process (and so the hash's helper threads) to those cores.
// Wall-clock seconds, best of the repeats.
#include <blake3.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/json/write.hpp"
#include "core/model.hpp"

namespace {

using Clock = std::chrono::steady_clock;

qvo_core::Mesh uv_sphere(uint64_t triangles) {
  const auto side = static_cast<uint32_t>(std::sqrt(double(triangles) / 4.0));
  const double pi = std::acos(-1.0);
  qvo_core::Mesh m;
  std::vector<std::array<float, 3>> normals;
  for (uint32_t i = 0; i < side; ++i) {
    const double theta = pi * i / (side - 1);
    for (uint32_t j = 0; j < side; ++j) {
      const double phi = 2 * pi * j / (side - 1);
      const double x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi),
                   z = std::cos(theta);
      m.vertices.push_back({float(50 * x), float(50 * y), float(50 * z)});
      normals.push_back({float(x), float(y), float(z)});
    }
  }
  for (uint32_t i = 0; i + 1 < side; ++i) {
    for (uint32_t j = 0; j + 1 < side; ++j) {
      const uint32_t a = i * side + j, b = a + 1, c = a + side, d = c + 1;
      m.faces.push_back({a, b, d});
      m.faces.push_back({a, d, c});
    }
  }
  m.normals = std::move(normals);
  return m;
}

template <class F>
double best_of(int repeats, F&& f) {
  double best = 1e300;
  for (int r = 0; r < repeats; ++r) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void pin(const char* list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::string cpus(list);
  for (std::size_t at = 0; at < cpus.size();) {
    const std::size_t comma = cpus.find(',', at);
    CPU_SET(std::atoi(cpus.substr(at, comma - at).c_str()), &set);
    at = comma == std::string::npos ? cpus.size() : comma + 1;
  }
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t triangles = 2'000'000;
  int repeats = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--cpus") == 0) pin(argv[i + 1]);
    if (std::strcmp(argv[i], "--triangles") == 0) triangles = std::strtoull(argv[i + 1], 0, 10);
    if (std::strcmp(argv[i], "--repeats") == 0) repeats = std::atoi(argv[i + 1]);
  }
  std::vector<qvo_core::Part> parts;
  parts.push_back(
      qvo_core::Part::create("sphere", qvo_core::GeometryPayload{uv_sphere(triangles)}));
  // A fixed identifier, so that two builds can be shown to give one hash.
  parts[0].id = "00000000-0000-4000-8000-000000000000";
  const qvo_core::Document doc = qvo_core::Document::create(std::move(parts));

  const std::string text = qvo_core::content_hash_text(doc);
  std::string hash;
  const double whole = best_of(repeats, [&] { hash = doc.compute_content_hash(); });
  const double text_only = best_of(repeats, [&] {
    std::string piece;
    qvo_json::JsonWriter w(piece, qvo_json::JsonLayout::compact);
    std::size_t bytes = 0;
    w.set_sink([&](std::string_view s) { bytes += s.size(); }, 256 * 1024);
    qvo_core::write_content_hash_object(w, doc);
    w.flush();
    if (bytes != text.size()) std::abort();
  });
  const double blake3_only = best_of(repeats, [&] {
    blake3_hasher h;
    blake3_hasher_init(&h);
    blake3_hasher_update(&h, text.data(), text.size());
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&h, out, BLAKE3_OUT_LEN);
  });
  if (hash != qvo_core::blake3_hex(text)) {
    std::fprintf(stderr, "the streamed hash differs from the hash of the whole text\n");
    return 1;
  }
  const double mb = static_cast<double>(text.size()) / 1e6;
  std::printf("content hash of %zu vertices, %zu faces: %.1f MB of text, hash %.16s\n",
              doc.parts[0].geometry.mesh()->vertices.size(),
              doc.parts[0].geometry.mesh()->faces.size(), mb, hash.c_str());
  std::printf("  compute_content_hash   %8.1f ms  %7.0f MB/s\n", whole * 1e3, mb / whole);
  std::printf("  text only (one thread) %8.1f ms  %7.0f MB/s\n", text_only * 1e3, mb / text_only);
  std::printf("  BLAKE3 only            %8.1f ms  %7.0f MB/s\n", blake3_only * 1e3,
              mb / blake3_only);
  return 0;
}
