// The hand-over to the complete reader, with a double of it linked in place
// of the bridge's own object: when it is called, with what, and what comes
// of its answer.
#include <gtest/gtest.h>

#include "step/bridge_fallback.hpp"
#include "step/step.hpp"
#include "step_support.hpp"
#include "support/temp_dir.hpp"

namespace {

struct Call {
  std::string text;
  std::string base_name;
};
std::vector<Call> calls;

}  // namespace

namespace qvo_step::bridge_fallback {

// Accepts texts holding "ACCEPT", refuses the rest.
std::pair<std::vector<qvo_core::Part>, qvo_core::FidelityReport> import_bridge(
    std::string_view text, std::string_view base_name) {
  calls.push_back({std::string(text), std::string(base_name)});
  if (text.find("ACCEPT") == std::string_view::npos) throw StepError::parse("refused");
  auto report = qvo_core::FidelityReport::create("step", "qvo");
  report.record("VERTEX_POINT", 7, qvo_core::EntityStatus::approximate, "double bridge");
  return {{}, std::move(report)};
}

}  // namespace qvo_step::bridge_fallback

namespace {

class Fallback : public ::testing::Test {
 protected:
  void SetUp() override { calls.clear(); }
  qvo_test::TempDir dir_;
};

TEST_F(Fallback, NothingFoundHandsTheWholeTextAndTheStemOver) {
  const std::string text = "\n  " + step_test::step_file("#1=FOO('ACCEPT');", "header name");
  const auto [doc, report] = qvo_step::import_step(dir_.write("bracket.stp", text));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, text);            // as read, untrimmed
  EXPECT_EQ(calls[0].base_name, "bracket");  // the stem, never FILE_NAME
  // The document is made here from the bridge's parts, its fidelity the
  // report's overall.
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step (OCCT bridge)");
  EXPECT_EQ(doc.provenance.conversion_fidelity, qvo_core::Fidelity::approximate);
  EXPECT_EQ(report.entities.at(0).note, "double bridge");
  EXPECT_TRUE(doc.parts.empty());
  EXPECT_TRUE(doc.assembly.instances.empty());
}

TEST_F(Fallback, ARefusalIsDiscarded) {
  const auto [doc, report] =
      qvo_step::import_step_bytes(step_test::step_file("#1=FOO(1.);"), "dir/\xFF.step");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].base_name, "unknown");
  EXPECT_EQ(doc.provenance.tool_of_origin->name, "qvo-step");
  ASSERT_EQ(doc.parts.size(), 1u);
  EXPECT_EQ(doc.parts[0].name, "unknown");
  EXPECT_EQ(report.entities.at(3).entity, "FOO");
}

TEST_F(Fallback, AnyTopologyOrSkippingKeepsItOut) {
  const char* const found[] = {
      "#1=CARTESIAN_POINT('',(0.,0.,0.));#2=VERTEX_POINT('',#1);",
      "#1=EDGE_CURVE('',#8,#9,#7,.T.);",
      "#1=ADVANCED_FACE('',(),$,.T.);",
  };
  for (const char* data : found) {
    qvo_step::import_step_bytes(step_test::step_file(std::string(data) + "#9=X('ACCEPT');"));
  }
  qvo_step::import_step_bytes(step_test::step_file("#1=FOO('ACCEPT');"), "x.step",
                              qvo_step::Fallback::Skip);
  EXPECT_TRUE(calls.empty());
}

}  // namespace
