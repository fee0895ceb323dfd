#include "step/bridge/handover.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/import_budget.hpp"
#include "core/json/read.hpp"
#include "core/json/write.hpp"
#include "json/json_reader.hpp"
#include "step/step_error.hpp"

namespace qvo_step::bridge_fallback {

namespace {

using qvo_core::EntityFidelity;
using qvo_core::EntityStatus;
using qvo_core::FidelityReport;
using qvo_json::Field;
using qvo_json::JsonReader;
using qvo_json::JsonWriter;
using qvo_json::Presence;
using qvo_json::RecordSpec;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kAddressSpaceFloor = uint64_t{2} << 30;
constexpr uint64_t kAddressSpacePerByte = 64;
constexpr uint64_t kBaseSeconds = 30;
constexpr uint64_t kSecondsPerMiB = 10;

void write_entity(JsonWriter& w, const EntityFidelity& e) {
  w.open_object();
  w.key("entity");
  w.string(e.entity);
  w.key("count");
  w.u64(e.count);
  w.key("status");
  qvo_core::write_json(w, e.status);
  if (e.note) {
    w.key("note");
    w.string(*e.note);
  }
  w.close_object();
}

void write_report(JsonWriter& w, const FidelityReport& report) {
  w.open_object();
  w.key("source_format");
  w.string(report.source_format);
  w.key("target_format");
  w.string(report.target_format);
  w.key("overall");
  qvo_core::write_json(w, report.overall);
  w.key("entities");
  w.open_array();
  for (const EntityFidelity& e : report.entities) {
    w.element();
    write_entity(w, e);
  }
  w.close_array();
  w.close_object();
}

void read_status(JsonReader& r, EntityStatus& out) {
  static const std::array<std::string_view, 4> kSpellings = {
      qvo_core::enum_text(EntityStatus::lossless), qvo_core::enum_text(EntityStatus::approximate),
      qvo_core::enum_text(EntityStatus::degraded), qvo_core::enum_text(EntityStatus::dropped)};
  out = static_cast<EntityStatus>(r.read_enum(kSpellings));
}

void read_entity(JsonReader& r, EntityFidelity& out) {
  static constexpr Field kFields[] = {{"entity", Presence::required},
                                      {"count", Presence::required},
                                      {"status", Presence::required},
                                      {"note", Presence::optional}};
  static constexpr RecordSpec kSpec{"struct EntityFidelity",
                                    "struct EntityFidelity with 4 elements", kFields};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.entity = r.read_string();
        break;
      case 1:
        out.count = r.read_usize();
        break;
      case 2:
        read_status(r, out.status);
        break;
      case 3:
        out.note = r.read_string();
        break;
    }
  });
}

void read_report(JsonReader& r, FidelityReport& out) {
  static constexpr Field kFields[] = {{"source_format", Presence::required},
                                      {"target_format", Presence::required},
                                      {"overall", Presence::required},
                                      {"entities", Presence::required}};
  static constexpr RecordSpec kSpec{"struct FidelityReport",
                                    "struct FidelityReport with 4 elements", kFields};
  qvo_json::read_record(r, kSpec, [&](std::size_t field) {
    switch (field) {
      case 0:
        out.source_format = r.read_string();
        break;
      case 1:
        out.target_format = r.read_string();
        break;
      case 2:
        qvo_core::read_json(r, out.overall);
        break;
      case 3:
        r.read_list([&] { read_entity(r, out.entities.emplace_back()); });
        break;
    }
  });
}

}  // namespace

ReaderLimits limits_for(uint64_t text_size) {
  ReaderLimits limits;
  limits.address_space_bytes =
      qvo_core::ImportBudget::scaled(text_size, kAddressSpacePerByte, kAddressSpaceFloor);
  // Whole seconds, rounded up; a text too large for the product gets the
  // most there is.
  const uint64_t per_mib = qvo_core::ImportBudget::scaled(text_size, kSecondsPerMiB, 0);
  limits.seconds = kBaseSeconds + per_mib / kMiB + (per_mib % kMiB != 0);
  return limits;
}

std::string signal_detail(int signal) {
  return "OCCT read: reader stopped by signal " + std::to_string(signal);
}

std::string time_limit_detail(const ReaderLimits& limits) {
  return "OCCT read: reader stopped by time limit of " + std::to_string(limits.seconds) + " s";
}

std::string memory_limit_detail(const ReaderLimits& limits) {
  return "OCCT read: reader stopped by memory limit of " +
         std::to_string(limits.address_space_bytes) + " bytes";
}

std::string input_header(std::string_view base_name) {
  return std::to_string(base_name.size()).append("\n").append(base_name);
}

bool split_input(std::string_view input, std::string_view& base_name, std::string_view& text) {
  const size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos || line_end == 0) return false;
  uint64_t size = 0;
  const char* digits_end = input.data() + line_end;
  const auto [end, error] = std::from_chars(input.data(), digits_end, size);
  if (error != std::errc() || end != digits_end || size > input.size() - line_end - 1) return false;
  base_name = input.substr(line_end + 1, size);
  text = input.substr(line_end + 1 + size);
  return true;
}

void write_answer(JsonWriter& w, const BridgeResult& result) {
  w.open_object();
  w.key("parts");
  qvo_core::write_json(w, result.first);
  w.key("report");
  write_report(w, result.second);
  w.close_object();
}

void write_refusal(JsonWriter& w, std::string_view detail) {
  w.open_object();
  w.key("refused");
  w.string(detail);
  w.close_object();
}

BridgeResult read_answer(std::string_view bytes) {
  static constexpr Field kFields[] = {{"parts", Presence::optional},
                                      {"report", Presence::optional},
                                      {"refused", Presence::optional}};
  static constexpr RecordSpec kSpec{"struct Answer", "struct Answer with 3 elements", kFields};
  BridgeResult result;
  bool has_parts = false, has_report = false;
  std::optional<std::string> refused;
  qvo_json::read_all(bytes, qvo_json::InputKind::bytes, [&](JsonReader& r) {
    qvo_json::read_record(r, kSpec, [&](std::size_t field) {
      switch (field) {
        case 0:
          r.read_list([&] { qvo_core::read_json(r, result.first.emplace_back()); });
          has_parts = true;
          break;
        case 1:
          read_report(r, result.second);
          has_report = true;
          break;
        case 2:
          refused = r.read_string();
          break;
      }
    });
  });
  if (refused) throw StepError::parse(*refused);
  if (!has_parts || !has_report) throw qvo_json::JsonReadError("answer without parts or report");
  return result;
}

}  // namespace qvo_step::bridge_fallback
