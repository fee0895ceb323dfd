/*
 * Tests of the driver's document entry points (load_json, save_document, content_hash, info,
 * validate and diff), checked against the core JSON writer or against fixed texts. The Documents
 * fixture extends ScratchDir, so each test can use dir_, path and save, and it puts a sample
 * document in doc_ before the test body runs. Entries that accept both the .qvo and .qvob
 * extensions are run on each. Several tests pass a missing file together with some other bad
 * argument, and expect the missing-file text, to show that the entry loads its files first.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "core/json/write.hpp"
#include "driver/driver.hpp"
#include "fixtures.hpp"
#include "io/io.hpp"

namespace {

using qvo_test::failure_of;

namespace fs = std::filesystem;
using qvo_json::JsonLayout;

class Documents : public qvo_test::ScratchDir {
 protected:
  void SetUp() override {
    // The base SetUp runs first so that the scratch directory used by save and path is prepared
    // before the sample document is built.
    ScratchDir::SetUp();
    doc_ = qvo_test::sample_document();
  }
  qvo_core::Document doc_;
};

TEST_F(Documents, LoadJsonIsTheCompactWriterText) {
  // load_json gives the compact writer's text for both extensions, so the caller sees the same
  // JSON whatever form the file was saved in.
  for (const char* name : {"a.qvo", "a.qvob"}) {
    const std::string p = save(doc_, name);
    EXPECT_EQ(qvo::load_json(p), qvo_core::document_to_json(doc_, JsonLayout::compact)) << name;
  }
  // A missing file surfaces the operating system's text with its error number, not a
  // driver-specific message.
  EXPECT_EQ(failure_of([&] { qvo::load_json(path("missing.qvo")); }),
            "No such file or directory (os error 2)");
}

TEST_F(Documents, SaveDocumentReturnsTheHashAsGiven) {
  // This hash is a value no computation yields. save_document returns it, content_hash reads it
  // back and load keeps it, so the hash is carried as given rather than recomputed or checked.
  doc_.provenance.content_hash = "not-the-real-hash";
  const std::string json = qvo_core::document_to_json(doc_, JsonLayout::compact);
  for (const char* name : {"s.qvo", "s.qvob"}) {
    EXPECT_EQ(qvo::save_document(json, path(name)), "not-the-real-hash");
    EXPECT_EQ(qvo::content_hash(path(name)), "not-the-real-hash");
    EXPECT_EQ(qvo_io::load(path(name)), doc_);
  }
}

TEST_F(Documents, SaveDocumentReadsBeforeItLooksAtThePath) {
  const std::string json = qvo_core::document_to_json(doc_, JsonLayout::compact);
  // Well-formed JSON with an unsupported extension fails on the extension. The next two calls use
  // the same bad extension with bad JSON and fail on the JSON instead, so the text is parsed
  // before the path is looked at.
  EXPECT_EQ(failure_of([&] { qvo::save_document(json, path("out.json")); }),
            "unsupported extension: " + path("out.json"));
  // An unterminated "{" gives a message that names a line and column.
  const std::string malformed = failure_of([&] { qvo::save_document("{", path("out.json")); });
  EXPECT_EQ(malformed.rfind("invalid document JSON: ", 0), 0u) << malformed;
  EXPECT_NE(malformed.find(" at line 1 column "), std::string::npos) << malformed;
  const std::string trailing =
      failure_of([&] { qvo::save_document(json + " x", path("out.qvo")); });
  EXPECT_EQ(trailing.rfind("invalid document JSON: ", 0), 0u) << trailing;
  // None of the failed saves left a file in the scratch directory.
  EXPECT_TRUE(fs::is_empty(dir_));
  // Whitespace after the value is fine.
  EXPECT_EQ(qvo::save_document(json + " \n\t", path("ok.qvo")), doc_.provenance.content_hash);
}

TEST_F(Documents, InfoJsonIsTheIndentedBodyOfTheTextFile) {
  const std::string p = save(doc_, "m.qvo");
  const std::string file = qvo_test::read_file(p);
  // Skipping past the first newline drops the file's first line, leaving the body that info's
  // "json" form must match byte for byte.
  const std::string body = file.substr(file.find('\n') + 1);
  EXPECT_EQ(qvo::info(p, "json"), body);
  EXPECT_EQ(qvo::info(p, "JSON"), qvo::info(p));
  EXPECT_EQ(qvo::info(p, ""), qvo::info(p, "text"));
  // The name line shows "m", the stem of m.qvo, followed by the schema version and the stored
  // hash.
  EXPECT_EQ(qvo::info(p).rfind("name: m\nschema_version: 0.2\ncontent_hash: ", 0), 0u);
  EXPECT_EQ(failure_of([&] { qvo::info(path("none.qvo"), "json"); }),
            "No such file or directory (os error 2)");
}

TEST_F(Documents, ValidateAndDiffLoadTheirFilesFirst) {
  const std::string p = save(doc_, "m.qvo");
  const std::string missing = "No such file or directory (os error 2)";
  // The profile "bogus" is never reached: loading the missing file fails first, and for diff this
  // holds whichever argument is missing.
  EXPECT_EQ(failure_of([&] { qvo::validate(path("none.qvo"), "bogus"); }), missing);
  EXPECT_EQ(failure_of([&] { qvo::diff(path("none.qvo"), p); }), missing);
  EXPECT_EQ(failure_of([&] { qvo::diff(p, path("none.qvo")); }), missing);
  EXPECT_EQ(failure_of([&] { qvo::diff(path("none.qvo"), path("other.qvo")); }), missing);
  // Profile names are lowercased before lookup and in the message: "Bogus" is reported as "bogus",
  // and "MECH" is accepted.
  EXPECT_EQ(failure_of([&] { qvo::validate(p, "Bogus"); }), "unknown profile: bogus");
  // failure_of gives "no error" when the call returns normally.
  EXPECT_EQ(failure_of([&] { qvo::validate(p, "MECH"); }), "no error");
  EXPECT_EQ(failure_of([&] { qvo::diff(p, p); }), "no error");
}

TEST_F(Documents, ValidateWritesFindingsAsCompactJson) {
  const qvo_core::Document closed = qvo_core::Document::create({qvo_test::tetrahedron_part()});
  const std::string p = save(closed, "m.qvo");
  // A closed tetrahedron has no findings under "mech", so the result is the empty array.
  EXPECT_EQ(qvo::validate(p, "mech"), "[]");
  qvo_core::Document stale = closed;
  // The backslash and quote in this hash check JSON escaping inside the message: x\y" is written
  // as x\\y\".
  stale.provenance.content_hash = "x\\y\"";
  const std::string q = save(stale, "stale.qvob");
  EXPECT_EQ(qvo::validate(q, "mech"),
            R"([{"check":"stale_content_hash","severity":"error","message":)"
            R"("provenance.content_hash (x\\y\") does not match computed ()" +
                closed.provenance.content_hash + R"x()","part":null}])x");
  const std::string strict = qvo::validate(p, "strict");
  EXPECT_NE(strict.find(R"({"check":"missing_tolerances","severity":"warning",)"
                        R"("message":"tolerances not specified","part":")"),
            std::string::npos)
      << strict;
  // Validation writes nothing: the directory still holds just the two saved documents.
  EXPECT_TRUE(fs::exists(p));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(Documents, DiffWritesTheReportAsCompactJson) {
  const std::string p = save(doc_, "a.qvo");
  EXPECT_EQ(
      qvo::diff(p, p),
      R"({"topology":{"added":[],"removed":[],"modified":[]},"transforms":[],"metadata":[]})");
  qvo_core::Document b = doc_;
  b.parts.push_back(qvo_test::triangle_part("extra"));
  b.parts[0].semantics.materials.emplace_back().name = "steel";
  const qvo_core::Instance placed{b.parts[0].id, "i", qvo_geom::Transform::identity()};
  b.assembly.instances.push_back(placed);
  qvo_core::Document a = doc_;
  a.assembly.instances.push_back(placed);
  // Instance "i" sits at y = 0.5 in a and at identity in b. The expected translation is 0 − 0.5 =
  // −0.5 in y, so the report gives the change from the first file to the second.
  a.assembly.instances[0].transform.m[1][3] = 0.5;
  const std::string pa = save(a, "a2.qvob");
  const std::string pb = save(b, "b.qvo");
  // b's extra part is listed as "part:<id>". The material added to part 0 shows as a metadata
  // change from null to a list, with the path naming the part by its name.
  EXPECT_EQ(qvo::diff(pa, pb),
            R"({"topology":{"added":["part:)" + b.parts.back().id +
                R"("],"removed":[],"modified":[]},)"
                R"("transforms":[{"part":"i","kind":"rigid_body","translation":[0.0,-0.5,0.0]}],)"
                R"("metadata":[{"path":"parts[)" +
                doc_.parts[0].name + R"(].materials","old":null,"new":[{"name":"steel"}]}]})");
}

TEST(ErrorText, KeepsEmbeddedNul) {
  // The message is built from a three-byte string holding a NUL, and text() returns all three
  // bytes, so nothing stops at the NUL.
  const qvo::DriverError e = qvo::DriverError::unsupported(std::string("a\0b", 3));
  EXPECT_EQ(e.text(), std::string("a\0b", 3));
  const qvo_core::Error plain("plain text");
  EXPECT_EQ(plain.text(), "plain text");
}

}  // namespace
