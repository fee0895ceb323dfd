// Times document_from_json_text over one file (best of N runs) and prints
// "seconds <best>" for bench_json_read.py. Built with -DQVO_BUILD_BENCH=ON
// as build/release/bench/json_read_bench.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "core/json/read.hpp"

// Only the parse is timed: the file is read once before the loop, and the triangle count is taken
// after each run's clock stops.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.json [RUNS]\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Five runs unless a second argument is given; std::stoi throws on text that is not a number.
  int runs = argc > 2 ? std::stoi(argv[2]) : 5;
  double best = 1e300;
  std::size_t triangles = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    qvo_core::Document doc = qvo_core::document_from_json_text(text);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
    // Reset each run so the printed count belongs to one document rather than a sum over runs.
    triangles = 0;
    for (const auto& part : doc.parts)
      if (const auto* mesh = part.geometry.mesh()) triangles += mesh->faces.size();
  }
  std::printf("seconds %.6f\ntriangles %zu\n", best, triangles);
  return 0;
}
