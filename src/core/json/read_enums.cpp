// Enumerations: read by their spellings, the same table the writer uses.
#include <array>

#include "core/json/read.hpp"
#include "core/json/write.hpp"

namespace qvo_core {

namespace {

// Builds the spelling table from enum_text for the values 0 to N-1, so each enumeration's values
// must run from 0 without gaps and N must equal its count.
template <class E, std::size_t N>
std::array<std::string_view, N> spellings_of() {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = enum_text(static_cast<E>(i));
  return out;
}

template <class E, std::size_t N>
void read_enum_value(JsonReader& r, E& out) {
  // Static, so each enumeration's table is built once, on its first read.
  static const std::array<std::string_view, N> kSpellings = spellings_of<E, N>();
  // read_enum yields the index of the matching spelling, which is the enumerator's value.
  out = static_cast<E>(r.read_enum(kSpellings));
}

}  // namespace

void read_json(JsonReader& r, CurveType& out) {
  read_enum_value<CurveType, 5>(r, out);
}
void read_json(JsonReader& r, SurfaceType& out) {
  read_enum_value<SurfaceType, 8>(r, out);
}
void read_json(JsonReader& r, Unit& out) {
  read_enum_value<Unit, 14>(r, out);
}
void read_json(JsonReader& r, BcType& out) {
  read_enum_value<BcType, 4>(r, out);
}
void read_json(JsonReader& r, MateType& out) {
  read_enum_value<MateType, 3>(r, out);
}
void read_json(JsonReader& r, Fidelity& out) {
  read_enum_value<Fidelity, 3>(r, out);
}

}  // namespace qvo_core
