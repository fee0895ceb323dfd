// What the OpenFOAM reader tests share: the text of a reader's failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "openfoam/reader.hpp"

namespace qvo_openfoam_test {

// The shown text of the Parse-kind error `run` throws, or "no error".
template <class Run>
std::string parse_error_of(Run&& run) {
  try {
    run();
  } catch (const qvo_openfoam::OpenfoamError& e) {
    EXPECT_EQ(e.kind(), qvo_openfoam::OpenfoamError::Kind::Parse) << e.text();
    return e.text();
  }
  return "no error";
}

}  // namespace qvo_openfoam_test
