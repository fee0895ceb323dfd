// Decks written by gmsh, meshio and the CalculiX test suite, imported whole.
#include <gtest/gtest.h>

#include "abaqus/abaqus.hpp"

using namespace qvo_abaqus;

TEST(Fixtures, Placeholder) {}
