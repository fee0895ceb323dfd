#include <gtest/gtest.h>

#include "driver/report_json.hpp"

namespace {

using qvo_core::EntityStatus;
using qvo_core::FidelityReport;

TEST(ReportJson, EmptyListAndReportWithoutEntries) {
  EXPECT_EQ(qvo::reports_to_json({}), "[]");
  // A report with no entries has no "entities" key at all, and its overall status is lossless.
  EXPECT_EQ(qvo::reports_to_json({FidelityReport::create("qvo", "obj")}),
            R"([{"source_format":"qvo","target_format":"obj","overall":"lossless"}])");
}

TEST(ReportJson, EntriesInRecordingOrderWithOptionalNote) {
  auto import = FidelityReport::create("stl", "qvo");
  import.record("triangles", 12, EntityStatus::lossless);
  auto export_ = FidelityReport::create("qvo", "stl");
  // The note's quotes and newline come out escaped in the expected text.
  export_.record("normals", 3, EntityStatus::approximate, "recomputed \"per face\"\n");
  // An empty note is still written as "note":"", unlike the first entry, whose note was left out.
  export_.record("face_groups", 0, EntityStatus::dropped, "");
  EXPECT_EQ(qvo::reports_to_json({import, export_}),
            R"([{"source_format":"stl","target_format":"qvo","overall":"lossless",)"
            R"("entities":[{"entity":"triangles","count":12,"status":"lossless"}]},)"
            R"({"source_format":"qvo","target_format":"stl","overall":"degraded",)"
            R"("entities":[{"entity":"normals","count":3,"status":"approximate",)"
            R"("note":"recomputed \"per face\"\n"},)"
            R"({"entity":"face_groups","count":0,"status":"dropped","note":""}]}])");
}

TEST(ReportJson, LargeCountsAndControlCharacters) {
  auto r = FidelityReport::create(std::string("a\0b", 3), "qvo");
  // The largest uint64 value is written in full as an integer, not in exponent form.
  r.record("x", UINT64_MAX, EntityStatus::degraded);
  EXPECT_EQ(qvo::reports_to_json({r}),
            R"([{"source_format":"a\u0000b","target_format":"qvo","overall":"degraded",)"
            R"("entities":[{"entity":"x","count":18446744073709551615,"status":"degraded"}]}])");
}

}  // namespace
