// Times the STL and OBJ importers alone (no Python, no output file), to see
// where an import's time goes. Built with -DQVO_BUILD_BENCH=ON:
//   build/release/bench/stl_obj_import_bench file.stl|file.obj ...
#include <chrono>
#include <cstdio>
#include <string>

#include "fmt/common.hpp"
#include "fmt/obj.hpp"
#include "fmt/stl.hpp"

int main(int argc, char** argv) {
  using clock = std::chrono::steady_clock;
  for (int i = 1; i < argc; ++i) {
    std::string path = argv[i];
    bool obj = path.size() > 4 && path.substr(path.size() - 4) == ".obj";
    double best = 1e9, best_hash = 1e9;
    for (int run = 0; run < 3; ++run) {
      auto t0 = clock::now();
      auto [doc, report] = obj ? qvo_fmt::obj::import_obj(path) : qvo_fmt::stl::import_stl(path);
      auto t1 = clock::now();
      (void)doc.compute_content_hash();
      auto t2 = clock::now();
      best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
      best_hash = std::min(best_hash, std::chrono::duration<double>(t2 - t1).count());
    }
    std::printf("%s: import %.3f s (of which about %.3f s is the content hash)\n", path.c_str(),
                best, best_hash);
  }
}
