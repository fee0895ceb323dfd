// The container: which chunks a scan finds, its refusals in order, and the
// bytes written.
#include <gtest/gtest.h>

#include "gltf/glb.hpp"
#include "gltf/glb_bytes.hpp"
#include "support/common.hpp"

namespace {

using gltf_test::chunk;
using gltf_test::header;
using gltf_test::kBin;
using gltf_test::kJson;
using gltf_test::kMagic;
using qvo_gltf::GltfError;
using qvo_gltf::GltfErrorKind;
using qvo_gltf::read_glb_chunks;

TEST(GlbChunks, RefusalsComeInOrder) {
  const struct {
    std::string file;
    GltfErrorKind kind;
    std::string text;
  } cases[] = {
      {std::string(19, '\0'), GltfErrorKind::Unsupported,
       "unsupported: file too small; only GLB binary format is supported"},
      {"{\"asset\":{}}        ", GltfErrorKind::Unsupported,
       "unsupported: not a valid GLB file; only GLB binary format is supported"},
      {header(kMagic, 1, 20) + std::string(8, '\0'), GltfErrorKind::Parse,
       "parse error: unsupported glTF version 1"},
      {header(kMagic, 2, 20) + std::string(8, '\0'), GltfErrorKind::Parse,
       "parse error: missing JSON chunk in GLB"},
      {header(kMagic, 2, 12) + chunk(kJson, "{}  "), GltfErrorKind::Parse,
       "parse error: missing JSON chunk in GLB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qvo_test::failure_of<GltfError>([&] { read_glb_chunks(c.file); }, c.kind), c.text);
  }
}

TEST(GlbChunks, ScanFollowsLengthsAndLimits) {
  const std::string json1 = chunk(kJson, "{\"a\":1}\x20");
  const std::string json2 = chunk(kJson, "[2] ");
  const std::string bin = chunk(kBin, "abcd");
  const std::string other = chunk(0x12345678, "zzzzzzzz");
  auto file_of = [](std::string body, uint64_t total = 0) {
    return header(kMagic, 2, static_cast<uint32_t>(total ? total : 12 + body.size())) + body;
  };
  // Later chunks of a type replace earlier ones; unknown types are skipped;
  // order does not matter.
  // The chunks are views into the file, which must outlive them.
  std::string file = file_of(bin + other + json1 + json2);
  auto chunks = read_glb_chunks(file);
  EXPECT_EQ(chunks.json, "[2] ");
  EXPECT_EQ(chunks.bin, "abcd");
  // No BIN chunk: empty data.
  file = file_of(json1);
  EXPECT_EQ(read_glb_chunks(file).bin, "");
  // A length past the end of the file ends the scan; earlier chunks count.
  std::string truncated = json1 + bin;
  truncated[json1.size()] = 9;
  file = file_of(truncated);
  chunks = read_glb_chunks(file);
  EXPECT_EQ(chunks.json, "{\"a\":1} ");
  EXPECT_EQ(chunks.bin, "");
  // A chunk header beyond the header's total length is not read, although
  // the file goes on...
  file = file_of(json1 + bin, 12 + json1.size() + 7);
  chunks = read_glb_chunks(file);
  EXPECT_EQ(chunks.bin, "");
  // ...but data past the total length and within the file is.
  file = file_of(json1 + bin, 12 + json1.size() + 8);
  chunks = read_glb_chunks(file);
  EXPECT_EQ(chunks.bin, "abcd");
  // Unpadded lengths move on to the next multiple of 4 over padding bytes.
  for (std::string padding : {std::string(2, '\0'), std::string(2, ' ')}) {
    file = file_of(chunk(kJson, "{}") + padding + bin);
    chunks = read_glb_chunks(file);
    EXPECT_EQ(chunks.json, "{}");
    EXPECT_EQ(chunks.bin, "abcd");
  }
  // An unpadded chunk at the end of the file is read as it is.
  file = file_of(chunk(kJson, "{}"));
  EXPECT_EQ(read_glb_chunks(file).json, "{}");
}

TEST(GlbChunks, AChunkFollowedUnalignedIsRefusedByName) {
  const std::string bin = chunk(kBin, "abcd");
  const std::string json = chunk(kJson, "{\"a\":12}");
  struct Case {
    std::string body;
    const char* message;
  };
  const Case cases[] = {
      {chunk(kJson, "{}") + bin,
       "parse error: GLB JSON chunk length 2 is not a multiple of 4; the next chunk is not "
       "aligned"},
      {json + chunk(kBin, "abc") + chunk(0x12345678, "zzzz"),
       "parse error: GLB BIN chunk length 3 is not a multiple of 4; the next chunk is not "
       "aligned"},
      {chunk(0x12345678, "z") + json,
       "parse error: GLB chunk length 1 is not a multiple of 4; the next chunk is not aligned"},
      // The unaligned header's length begins with bytes that could pass as
      // padding (0x00, 0x20): its type right after them tells.
      {chunk(kJson, "{ }") + chunk(kBin, std::string(256, 'b')),
       "parse error: GLB JSON chunk length 3 is not a multiple of 4; the next chunk is not "
       "aligned"},
      {chunk(kJson, "{}") + chunk(kBin, std::string(0x2000, 'b')),
       "parse error: GLB JSON chunk length 2 is not a multiple of 4; the next chunk is not "
       "aligned"},
      {chunk(kJson, "7") + std::string("\0\0\x20\0BIN\0", 8),  // a BIN of 2 MiB
       "parse error: GLB JSON chunk length 1 is not a multiple of 4; the next chunk is not "
       "aligned"},
  };
  for (const Case& c : cases) {
    const std::string file = header(kMagic, 2, static_cast<uint32_t>(12 + c.body.size())) + c.body;
    EXPECT_EQ(qvo_test::failure_of<GltfError>([&] { read_glb_chunks(file); }, GltfErrorKind::Parse),
              c.message);
  }
}

uint32_t u32_at(const std::string& s, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

TEST(WriteGlb, PadsJsonWithSpacesAndBinWithZeros) {
  const std::string json(1001, 'j');
  const std::string bin(36, 'b');
  const std::string file = qvo_gltf::write_glb(json, bin);
  ASSERT_EQ(file.size(), 1068u);
  EXPECT_EQ(file.substr(0, 4), "glTF");
  EXPECT_EQ(u32_at(file, 4), 2u);
  EXPECT_EQ(u32_at(file, 8), 1068u);
  EXPECT_EQ(u32_at(file, 12), 1004u);
  EXPECT_EQ(u32_at(file, 16), 0x4E4F534Au);
  EXPECT_EQ(file.substr(20 + 1001, 3), "   ");
  EXPECT_EQ(u32_at(file, 1024), 36u);
  EXPECT_EQ(u32_at(file, 1028), 0x004E4942u);
  auto chunks = read_glb_chunks(file);
  EXPECT_EQ(chunks.json, json + "   ");
  EXPECT_EQ(chunks.bin, bin);

  const std::string odd = qvo_gltf::write_glb("{}", "xyzzy");
  EXPECT_EQ(odd.size(), 12u + 8 + 4 + 8 + 8);
  EXPECT_EQ(odd.substr(odd.size() - 3), std::string(3, '\0'));
}

TEST(WriteGlb, EmptyBufferStillHasBinChunk) {
  const std::string file = qvo_gltf::write_glb("{}  ", "");
  ASSERT_EQ(file.size(), 32u);
  EXPECT_EQ(u32_at(file, 24), 0u);
  EXPECT_EQ(u32_at(file, 28), 0x004E4942u);
}

}  // namespace
