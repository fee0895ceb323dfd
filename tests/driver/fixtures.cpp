/*
 * Builds the small mesh documents that the driver tests convert, and manages a temporary folder
 * for each test. sample_document combines the one-triangle part and the four-face tetrahedron
 * under their default names, so it holds five triangles in all. ScratchDir::SetUp must run before
 * path or save, since both build on dir_.
 */
#include "fixtures.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "io/io.hpp"

namespace qvo_test {

using qvo_core::GeometryPayload;
using qvo_core::Mesh;
using qvo_core::Part;

Part triangle_part(const std::string& name) {
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh.faces = {{0, 1, 2}};
  return Part::create(name, GeometryPayload{mesh});
}

Part tetrahedron_part(const std::string& name) {
  Mesh mesh;
  mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.faces = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
  return Part::create(name, GeometryPayload{mesh});
}

qvo_core::Document sample_document() {
  return qvo_core::Document::create({triangle_part(), tetrahedron_part()});
}

// Copies the whole file in binary mode, so byte comparisons see no newline translation.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

void ScratchDir::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // Suite and test names may contain '/', which would otherwise make a nested path. The process id
  // keeps parallel runs of the same test apart.
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  dir_ = std::filesystem::temp_directory_path() /
         ("qvo-driver-" + std::to_string(::getpid()) + "-" + name);
  // Removing first clears anything left by an earlier run that ended up with the same name.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

void ScratchDir::TearDown() {
  std::filesystem::remove_all(dir_);
}

std::string ScratchDir::save(const qvo_core::Document& doc, const std::string& name) const {
  const std::string p = path(name);
  qvo_io::save(doc, p);
  return p;
}

}  // namespace qvo_test
