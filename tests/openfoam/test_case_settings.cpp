// The settings the case import reports: the nu value, controlDict keywords
// and the choice of the time directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "openfoam/case.hpp"
#include "support/temp_dir.hpp"

using namespace qvo_openfoam;
namespace fs = std::filesystem;

// Each case feeds a text to extract_nu and expects its value or none. The cases pin the matching:
// only a line whose first word is exactly "nu" counts ("Nu" and "nu0.01" give none). The value is
// the word before the closing ';', so a dimension set in front is passed over. A later nu line
// wins when it has a usable value, and "nu x;" gives way to the next one. Any byte that is not
// UTF-8 makes the whole text give none.
TEST(OpenfoamSettings, NuValue) {
  struct Case {
    std::string text;
    // std::nullopt where no usable nu value is found.
    std::optional<std::string> nu;
  };
  const Case cases[] = {
      {"nu [0 2 -1 0 0 0 0] 1e-05;", "1e-05"},
      {"nu nu [0 2 -1 0 0 0 0] 1e-05;", "1e-05"},
      {"nu 0.01;", "0.01"},
      {"  \u00a0nu\t0.01;;\r\n", "0.01"},
      {"transportModel Newtonian;\nnu 0.01;\n", "0.01"},
      // The last word is the value; a trailing comment hides it.
      {"nu 0.01; // m2/s\nnu 2;", "2"},
      {"nu 0.01; // m2/s", std::nullopt},
      {"nu0.01;", std::nullopt},
      {"Nu 0.01;", std::nullopt},
      {"nu ;", std::nullopt},
      {"nu x;\nnu -.5e+1;", "-.5e+1"},
      {"nu inf;", "inf"},
      {"", std::nullopt},
      {"nu 0.01;\xFF", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_nu(c.text), c.nu) << c.text;
}

// extract_keyword matches the keyword as a plain prefix with no word boundary, so "deltaTmax 2;"
// answers "max" for deltaT before the later "deltaT 1;" is reached. A bare "deltaT" line with
// nothing after it is passed over for the next match. "deltaT ;;" yields an empty string rather
// than none. A commented line, a differently cased keyword or a keyword with nothing after it
// yields none.
TEST(OpenfoamSettings, KeywordValue) {
  struct Case {
    std::string text;
    std::string keyword;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"application     icoFoam;", "application", "icoFoam"},
      {"  deltaT 0.005; // step\n", "deltaT", "0.005"},
      // No word boundary after the keyword.
      {"deltaTmax 2;\ndeltaT 1;", "deltaT", "max"},
      {"deltaT\ndeltaT 3;", "deltaT", "3"},
      {"deltaT ;;", "deltaT", ""},
      {"endTime 10;;", "endTime", "10"},
      {"// endTime 10;", "endTime", std::nullopt},
      {"EndTime 10;", "endTime", std::nullopt},
      {"endTime", "endTime", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_keyword(c.text, c.keyword), c.value) << c.text;
  }
}

// Each case creates the listed directory names in a fresh directory. It expects the full path of
// the chosen name, or none when no name qualifies.
TEST(OpenfoamSettings, TimeDirectory) {
  struct Case {
    std::vector<std::string> dirs;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {{"0", "100", "200"}, "0"},
      {{"100", "200"}, "100"},
      {{"-1", "0"}, "0"},
      {{"0.5", "1e-3"}, "1e-3"},
      {{"-0", "0.0", "0", "0e3"}, "-0"},
      {{"5", "nan"}, "5"},
      {{"NaN", "-inf", "7"}, "-inf"},
      {{"nan"}, "nan"},
      {{"constant", "system", "1x", ".5."}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new TempDir per case keeps the directories of one case out of the next.
    qvo_test::TempDir dir;
    for (const auto& d : c.dirs) fs::create_directory(dir.path() / d);
    const std::optional<std::string> chosen = find_time_dir(dir.path().string());
    if (c.chosen) {
      // find_time_dir returns the joined path, not the bare directory name.
      EXPECT_EQ(chosen, (dir.path() / *c.chosen).string());
    } else {
      EXPECT_EQ(chosen, std::nullopt);
    }
  }
}

// A symlink named "0" and a regular file named "1" are both passed over, so "2" is chosen. A
// missing path or a plain file as the case gives none.
TEST(OpenfoamSettings, TimeDirectoryIsARealDirectory) {
  qvo_test::TempDir dir;
  fs::create_directory(dir.path() / "elsewhere");
  // Without the real-directory rule this link would win as the lowest time.
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "0");
  dir.write("1", "a file");
  fs::create_directory(dir.path() / "2");
  EXPECT_EQ(find_time_dir(dir.path().string()), (dir.path() / "2").string());
  EXPECT_EQ(find_time_dir(dir.file("missing")), std::nullopt);
  EXPECT_EQ(find_time_dir(dir.file("1")), std::nullopt);
}
