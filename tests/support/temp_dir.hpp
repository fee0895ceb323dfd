// A scratch directory per test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace qvo_test {

// Owns one directory under the system temp path for the object's lifetime; the destructor removes
// it along with everything inside.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    // The name is a fixed prefix plus one random_device draw, so tests running at once get
    // separate directories.
    path_ = std::filesystem::temp_directory_path() / ("qvo-test-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  std::string write(std::string_view name, std::string_view bytes) const {
    std::string p = file(name);
    // The unnamed stream is closed at the end of this statement, so the whole file is on disk
    // before its path is returned.
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  std::string read(std::string_view name) const {
    std::ifstream in(file(name), std::ios::binary);
    // Reads the whole file as raw bytes; a missing file yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t entry_count() const {
    std::size_t n = 0;
    // Counts only the directory's direct entries, without recursing.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(path_)) ++n;
    return n;
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace qvo_test
