// Small documents and a scratch folder for the driver tests.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/model.hpp"
#include "driver/driver.hpp"
#include "support/common.hpp"

namespace qvo_test {

// A mesh part holding one triangle (0,0,0), (1,0,0), (0,1,0).
qvo_core::Part triangle_part(const std::string& name = "tri");
// A closed tetrahedron: every edge shared by two triangles.
qvo_core::Part tetrahedron_part(const std::string& name = "tet");
qvo_core::Document sample_document();

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// A fresh folder per test, removed afterwards.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Saves `doc` as `name` in the folder and returns the full path.
  std::string save(const qvo_core::Document& doc, const std::string& name) const;

  std::filesystem::path dir_;
};

}  // namespace qvo_test
