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
    ScratchDir::SetUp();
    doc_ = qvo_test::sample_document();
  }
  qvo_core::Document doc_;
};

TEST_F(Documents, LoadJsonIsTheCompactWriterText) {
  for (const char* name : {"a.qvo", "a.qvob"}) {
    const std::string p = save(doc_, name);
    EXPECT_EQ(qvo::load_json(p), qvo_core::document_to_json(doc_, JsonLayout::compact)) << name;
  }
  EXPECT_EQ(failure_of([&] { qvo::load_json(path("missing.qvo")); }),
            "No such file or directory (os error 2)");
}

TEST_F(Documents, SaveDocumentReturnsTheHashAsGiven) {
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
  EXPECT_EQ(failure_of([&] { qvo::save_document(json, path("out.json")); }),
            "unsupported extension: " + path("out.json"));
  const std::string malformed = failure_of([&] { qvo::save_document("{", path("out.json")); });
  EXPECT_EQ(malformed.rfind("invalid document JSON: ", 0), 0u) << malformed;
  EXPECT_NE(malformed.find(" at line 1 column "), std::string::npos) << malformed;
  const std::string trailing =
      failure_of([&] { qvo::save_document(json + " x", path("out.qvo")); });
  EXPECT_EQ(trailing.rfind("invalid document JSON: ", 0), 0u) << trailing;
  EXPECT_TRUE(fs::is_empty(dir_));
  // Whitespace after the value is fine.
  EXPECT_EQ(qvo::save_document(json + " \n\t", path("ok.qvo")), doc_.provenance.content_hash);
}

TEST_F(Documents, InfoJsonIsTheIndentedBodyOfTheTextFile) {
  const std::string p = save(doc_, "m.qvo");
  const std::string file = qvo_test::read_file(p);
  const std::string body = file.substr(file.find('\n') + 1);
  EXPECT_EQ(qvo::info(p, "json"), body);
  EXPECT_EQ(qvo::info(p, "JSON"), qvo::info(p));
  EXPECT_EQ(qvo::info(p, ""), qvo::info(p, "text"));
  EXPECT_EQ(qvo::info(p).rfind("name: m\nschema_version: 0.2\ncontent_hash: ", 0), 0u);
  EXPECT_EQ(failure_of([&] { qvo::info(path("none.qvo"), "json"); }),
            "No such file or directory (os error 2)");
}

TEST_F(Documents, ValidateAndDiffLoadTheirFilesFirst) {
  const std::string p = save(doc_, "m.qvo");
  const std::string missing = "No such file or directory (os error 2)";
  EXPECT_EQ(failure_of([&] { qvo::validate(path("none.qvo"), "bogus"); }), missing);
  EXPECT_EQ(failure_of([&] { qvo::diff(path("none.qvo"), p); }), missing);
  EXPECT_EQ(failure_of([&] { qvo::diff(p, path("none.qvo")); }), missing);
  EXPECT_NE(failure_of([&] { qvo::validate(p, "mech"); }), "no error");
  EXPECT_NE(failure_of([&] { qvo::diff(p, p); }), "no error");
}

TEST(ErrorText, KeepsEmbeddedNul) {
  const qvo::DriverError e = qvo::DriverError::unsupported(std::string("a\0b", 3));
  EXPECT_EQ(e.text(), std::string("a\0b", 3));
  const qvo_core::Error plain("plain text");
  EXPECT_EQ(plain.text(), "plain text");
}

}  // namespace
