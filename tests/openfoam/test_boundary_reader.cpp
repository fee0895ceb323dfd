// The boundary reader: patch names, the two keys it needs, entries of every
// other shape passed over without stalling, the end of the list and of the
// text, and its messages.
#include <gtest/gtest.h>

#include "openfoam/reader.hpp"
#include "support/common.hpp"

using namespace qvo_openfoam;
using qvo_test::failure_of;

namespace {

std::string boundary_error(std::string_view text) {
  return failure_of([&] { parse_boundary_content(text); });
}

std::string patch_with(std::string_view entries) {
  return "1\n(\n    wall\n    {\n" + std::string(entries) + "\n    }\n)\n";
}

}  // namespace

TEST(OpenfoamBoundary, PatchesInFileOrder) {
  const std::string text =
      "FoamFile { class polyBoundaryMesh; }\n"
      "2\n(\n"
      "    movingWall\n    {\n        type wall;\n        inGroups 1(wall);\n"
      "        nFaces 20;\n        startFace 760;\n    }\n"
      "    front_2\n    {\n        type empty;\n        nFaces 800;\n        startFace 840;\n    "
      "}\n"
      ")\n// trailer\n";
  EXPECT_EQ(parse_boundary_content(text),
            (std::vector<Patch>{{"movingWall", 760, 20}, {"front_2", 840, 800}}));
}

// Patch names are OpenFOAM words, as snappyHexMesh writes them from the
// regions of a surface: every byte but white space and ; { } ( ) " /.
TEST(OpenfoamBoundary, PatchNamesAreOpenfoamWords) {
  for (const char* name : {"motorBike_frt-fairing:001%1", "inlet-1", "_wall", "1wall", "a.b",
                           "x[0]", "p+q*r", "caf\xC3\xA9", "#1", "$v", "a\\b"}) {
    for (const char* gap : {" ", "\n", ""}) {
      const std::string text =
          std::string("1\n(\n") + name + gap + "{ nFaces 2; startFace 5; }\n)\n";
      EXPECT_EQ(parse_boundary_content(text), (std::vector<Patch>{{name, 5, 2}})) << text;
    }
  }
}

TEST(OpenfoamBoundary, ListShapes) {
  EXPECT_TRUE(parse_boundary_content("0()").empty());
  EXPECT_TRUE(parse_boundary_content("()").empty());
  EXPECT_TRUE(parse_boundary_content("(").empty());
  // The count is not used, and nothing after the list's ')' is looked at.
  EXPECT_EQ(parse_boundary_content("7(w{nFaces 1;startFace 2;}) \xFF").size(), 1u);
  // A text that ends after the last patch keeps the patches read.
  EXPECT_EQ(parse_boundary_content("2(a{nFaces 1;startFace 0;}\nb{nFaces 2;startFace 1;}\n"),
            (std::vector<Patch>{{"a", 0, 1}, {"b", 1, 2}}));
}

TEST(OpenfoamBoundary, KeysInAnyOrderAndOverwritten) {
  const Patch expected{"wall", 0, 3};
  for (const char* entries : {
           "type wall; nFaces 3; startFace 0;",
           "startFace 0; type wall; nFaces 3;",
           "nFaces 3; startFace 0; type wall;",
           "nFaces 9; startFace 5; nFaces 3; startFace 0;",
           "nFaces 3 startFace 0",
           "startface 9; nFaces 3; startFace 0; nfaces 7;",
       }) {
    EXPECT_EQ(parse_boundary_content(patch_with(entries)), std::vector<Patch>{expected}) << entries;
  }
  EXPECT_EQ(parse_boundary_content(patch_with("nFaces 18446744073709551615; startFace 00012;")),
            (std::vector<Patch>{{"wall", 12, 18446744073709551615u}}));
}

// Entries the reader has no use for, in the shapes OpenFOAM's writers and
// users give them; each is passed over, before and after the two keys.
TEST(OpenfoamBoundary, EntriesOfOtherShapesArePassedOver) {
  for (const char* entry : {
           "inGroups 1(wall);",
           "inGroups 1 ( wall );",
           "inGroups List<word> 1(wall);",
           "offset (0 0 0);",
           "offset ( 0 0 0 ) ;",
           "note \"a ; } ( quoted \\\" string\";",
           "value -1.5;",
           "value +2;",
           "matchTolerance 0.0001;",
           "transform unknown",
           "sub { a 1; b (1 2); c { d e; } }",
           "sub { a 1; } ;",
           "// a comment with ; and }\n",
           "/* a comment with ; and } */",
           "type /* inline */ wall;",
           "#include \"defaults\"",
           "#inputMode merge",
           "$defaults;",
           "$defaults",
           "\"quoted.*\" { type wall; }",
           "(a b) c;",
           "key;",
           ";",
           "[0 2 -1 0 0 0 0] x;",
           "key a b c;",
       }) {
    const std::string before = std::string(entry) + "\nnFaces 3;\nstartFace 7;\n";
    const std::string after = std::string("nFaces 3;\nstartFace 7;\n") + entry;
    for (const auto& entries : {before, after}) {
      EXPECT_EQ(parse_boundary_content(patch_with(entries)), (std::vector<Patch>{{"wall", 7, 3}}))
          << entries;
    }
  }
}

TEST(OpenfoamBoundary, Failures) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"", "Parse error: expected '(' but reached end of file"},
      {"3 [", "Parse error: expected '(' but found '[' at pos 2"},
      // Bytes that no OpenFOAM word holds cannot begin a patch name.
      {"({ nFaces 1; startFace 0; })", "Parse error: expected patch name at pos 1"},
      {"(\n; w { nFaces 1; startFace 0; })", "Parse error: expected patch name at pos 2"},
      {"(\"w\" { nFaces 1; startFace 0; })", "Parse error: expected patch name at pos 1"},
      {"(// w\n)", "Parse error: expected patch name at pos 1"},
      {"(} w", "Parse error: expected patch name at pos 1"},
      {"(\xC3\xA9t { })", "Parse error: patch '\xC3\xA9t' missing startFace"},
      // A name that is not UTF-8 shows its bytes as Latin-1 characters, a C1
      // control among them escaped.
      {"(w\x90 { })", "Parse error: patch 'w\\x90' missing startFace"},
      {"(inlet-1; { nFaces 1; startFace 0; })", "Parse error: expected '{' but found ';' at pos 8"},
      {"(inlet", "Parse error: expected '{' but reached end of file"},
      {"(w { type wall; })", "Parse error: patch 'w' missing startFace"},
      {"(w { startFace 0; })", "Parse error: patch 'w' missing nFaces"},
      {"(w { nFaces 1; startface 0; })", "Parse error: patch 'w' missing startFace"},
      {"(w { nFaces -1; startFace 0; })", "Parse error: expected integer at pos 12"},
      {"(w { startFace 18446744073709551616; })",
       "Parse error: invalid integer '18446744073709551616'"},
      {"(w { nFaces ; })", "Parse error: expected integer at pos 12"},
      // The text ends inside a patch, wherever in an entry.
      {"(w { nFaces 1; startFace 0;", "Parse error: expected '}' but reached end of file"},
      {"(w { offset (0 0", "Parse error: expected '}' but reached end of file"},
      {"(w { note \"abc", "Parse error: expected '}' but reached end of file"},
      {"(w { sub { a b; ", "Parse error: expected '}' but reached end of file"},
      {"(w { #include \"x\"", "Parse error: expected '}' but reached end of file"},
      {"(w { type", "Parse error: expected '}' but reached end of file"},
      {"(w { // c", "Parse error: expected '}' but reached end of file"},
      {"(w { /* c", "Parse error: unclosed block comment"},
      {"(w { a (/* c", "Parse error: unclosed block comment"},
  };
  for (const auto& c : cases) EXPECT_EQ(boundary_error(c.text), c.message) << c.text;
}

// A '}' at depth 0 ends the patch wherever it stands in an entry.
TEST(OpenfoamBoundary, ClosingBraceEndsThePatchInsideAnEntry) {
  for (const char* text : {
           "(w { nFaces 1; startFace 2; type wall }\nv { nFaces 3; startFace 4; })",
           "(w { nFaces 1; startFace 2; x 1.5 }\nv { nFaces 3; startFace 4; })",
           "(w { nFaces 1; startFace 2; x -}\nv { nFaces 3; startFace 4; })",
           "(w { nFaces 1; startFace 2; ) ] }\nv { nFaces 3; startFace 4; })",
           "(w { nFaces 1; startFace 2 }\nv { nFaces 3; startFace 4 })",
       }) {
    EXPECT_EQ(parse_boundary_content(text), (std::vector<Patch>{{"w", 2, 1}, {"v", 4, 3}})) << text;
  }
}

// Every run of stray bytes inside a patch ends in a result or an error.
TEST(OpenfoamBoundary, StrayBytesNeverStall) {
  const std::string strays = "(){}[];\"'/*\\#$-+.,<>|\x01\xFF";
  for (char a : strays) {
    for (char b : strays) {
      const std::string text = std::string("(w { nFaces 1; ") + a + b + " startFace 0; })";
      const std::string failure = failure_of([&] { parse_boundary_content(text); });
      EXPECT_TRUE(failure == "no error" || failure.starts_with("Parse error: ")) << failure;
    }
  }
}
