// vektool cx end to end: streams and payloads through standard input and
// output, and a non-zero exit on damaged input.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/temp_folder.h"

#ifdef VEK_VEKTOOL

namespace {

using Bytes = std::vector<uint8_t>;

void writeFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Exit status of `vektool cx ARGS < in > out`.
int tool(const std::string& args, const std::string& in, const std::string& out) {
  return runCommand(shellQuote(VEK_VEKTOOL) + " cx " + args + " < " + shellQuote(in) + " > " + shellQuote(out), true)
      .status;
}

Bytes text(size_t n) {
  Bytes b;
  const std::string unit = "  0\nLINE\n  8\nWALLS\n 10\n";
  for (size_t i = 0; b.size() < n; ++i) {
    b.insert(b.end(), unit.begin(), unit.end());
    const std::string number = std::to_string(i * 37 % 1000) + ".5\n";
    b.insert(b.end(), number.begin(), number.end());
  }
  b.resize(n);
  return b;
}

}  // namespace

TEST(VektoolCx, RoundTrips) {
  const TempFolder dir("vek_cx_tool_");
  ASSERT_TRUE(dir.made());
  std::string abc;
  for (int i = 0; i < 8; ++i) abc += "abc";
  writeFile(dir.file("abc"), Bytes(abc.begin(), abc.end()));
  ASSERT_EQ(tool("compress --level 1 --work 16384", dir.file("abc"), dir.file("abc.cx")), 0);
  EXPECT_EQ(readFile(dir.file("abc.cx")), (Bytes{0x10, 0x46, 0xCC, 0x58, 0x19, 0x88, 0x06, 0x5D, 0x81, 0x61, 0x00}));
  ASSERT_EQ(tool("decompress --size 24", dir.file("abc.cx"), dir.file("abc.out")), 0);
  EXPECT_EQ(readFile(dir.file("abc.out")), readFile(dir.file("abc")));

  const Bytes plain = text(100000);  // three chunks
  writeFile(dir.file("plain"), plain);
  ASSERT_EQ(tool("frame", dir.file("plain"), dir.file("payload")), 0);
  const Bytes payload = readFile(dir.file("payload"));
  ASSERT_GT(payload.size(), 4u);
  EXPECT_LT(payload.size(), plain.size());
  ASSERT_EQ(tool("unframe", dir.file("payload"), dir.file("back")), 0);
  EXPECT_EQ(readFile(dir.file("back")), plain);
}

TEST(VektoolCx, DamagedInputFails) {
  const TempFolder dir("vek_cx_tool_");
  ASSERT_TRUE(dir.made());
  writeFile(dir.file("plain"), text(5000));
  ASSERT_EQ(tool("compress", dir.file("plain"), dir.file("cx")), 0);
  Bytes stream = readFile(dir.file("cx"));
  writeFile(dir.file("half"), Bytes(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)));
  EXPECT_EQ(tool("decompress --size 5000", dir.file("half"), dir.file("out")), 1);
  EXPECT_EQ(tool("decompress --size 4000", dir.file("cx"), dir.file("out")), 1);  // holds more
  ASSERT_EQ(tool("frame", dir.file("plain"), dir.file("payload")), 0);
  Bytes payload = readFile(dir.file("payload"));
  writeFile(dir.file("cut"), Bytes(payload.begin(), payload.end() - 3));
  EXPECT_EQ(tool("unframe", dir.file("cut"), dir.file("out")), 1);
  EXPECT_EQ(tool("compress --level 7", dir.file("plain"), dir.file("out")), 2);
  EXPECT_EQ(tool("decompress", dir.file("cx"), dir.file("out")), 2);
}

#endif  // VEK_VEKTOOL
