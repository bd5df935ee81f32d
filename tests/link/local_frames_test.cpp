// Frames of the local conversation and the place of its socket.
#include "link/local_frames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/test_dir.h"

namespace zirna {
namespace {

using namespace std::string_literals;

// Checks the frame format in both directions, then where the socket lives and who may enter its
// folder. A frame is a kind byte, four length bytes with the highest first, and the payload; the
// reader tests feed such bytes whole, cut or broken. The socket tests change the environment and
// the disk, so they put the variable back and work under the test's own folder.
TEST(LocalFrames, WritesKindLengthAndPayload) {
  // The literals are split after the length because a hex escape takes every hex digit that
  // follows: "\x05D" would be read as one escape.
  EXPECT_EQ(encodeLocalFrame('W', "DDESI"),
            "W\x00\x00\x00\x05"
            "DDESI"s);
  EXPECT_EQ(encodeLocalFrame('A', "1"),
            "A\x00\x00\x00\x01"
            "1"s);
  EXPECT_EQ(encodeLocalFrame('V', ""), "V\x00\x00\x00\x00"s);
  // 0x010203 is 66051 bytes, a length whose bytes all differ, so a wrong byte order shows up.
  EXPECT_EQ(encodeLocalFrame('P', std::string(0x010203, 'x')).substr(0, 5), "P\x00\x01\x02\x03"s);
  EXPECT_EQ(itemPayload("DDESI", "abc"), "DDESI\0abc"s);
  EXPECT_EQ(itemPayload("DDESI", "ab\0cd"s), "DDESI\0ab"s);  // a poked text ends at its zero
  const struct {
    std::string payload, item, text;
  } cases[] = {
      {"DDESI\0abc"s, "DDESI", "abc"},
      {"DDESI\0"s, "DDESI", ""},
      {"DDESI", "DDESI", ""},
      {"DDESI\0ab\0cd"s, "DDESI", "ab"},
      {""s, "", ""},
  };
  // Without a zero the whole payload is the item and the text is empty; a second zero ends the
  // text, so "ab\0cd" gives "ab".
  for (const auto& c : cases) {
    const ItemText split = splitItemPayload(c.payload);
    EXPECT_EQ(split.item, c.item);
    EXPECT_EQ(split.text, c.text);
  }
}

TEST(LocalFrames, ReadsFramesFromAnyCutOfTheStream) {
  const std::string stream =
      "V\x00\x00\x00\x03"
      "a\0b"
      "A\x00\x00\x00\x01"
      "1"
      "W\x00\x00\x00\x00"s;
  // The stream has 8 + 6 + 5 = 19 bytes and is cut at 0 to 19, both ends included. A cut at 10
  // falls inside the second frame's length: the first part yields one frame, the rest the other
  // two.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    LocalFrameReader reader;
    std::vector<LocalFrame> frames;
    reader.feed(stream.substr(0, cut));
    while (auto f = reader.next()) frames.push_back(*f);
    reader.feed(stream.substr(cut));
    while (auto f = reader.next()) frames.push_back(*f);
    ASSERT_EQ(frames.size(), 3u) << cut;
    EXPECT_EQ(frames[0].kind, 'V');
    EXPECT_EQ(frames[0].payload, "a\0b"s);
    EXPECT_EQ(frames[1].payload, "1");
    EXPECT_EQ(frames[2].kind, 'W');
    EXPECT_EQ(reader.buffered(), 0u);
    EXPECT_FALSE(reader.failed());
  }
}

TEST(LocalFrames, RefusesUnknownKindsAndHugePayloads) {
  // An unknown kind, a length of 2147483647 and a zero kind: each must fail from the header,
  // without waiting for a payload.
  for (const std::string& bad :
       {"X\x00\x00\x00\x00"s, "P\x7F\xFF\xFF\xFF"s, "\x00\x00\x00\x00\x00"s}) {
    LocalFrameReader reader;
    // A good frame follows the bad one to show that a failed reader stays failed and does not pick
    // up again at the next header.
    reader.feed(bad +
                "A\x00\x00\x00\x01"
                "1"s);
    EXPECT_FALSE(reader.next().has_value());
    EXPECT_TRUE(reader.failed());
    EXPECT_FALSE(reader.next().has_value());
  }
}

TEST(LocalSocket, LivesInTheRuntimeDirectoryOrAPerUserFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied, since the setenv() below may invalidate the pointer; after that `saved` only tells
  // whether the variable was set.
  const std::string savedValue = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/77", 1);
  EXPECT_EQ(localSocketDirectory(), "/run/user/77/zirna");
  EXPECT_EQ(localSocketPath("HALVik"), "/run/user/77/zirna/HALVik.DDES");
  unsetenv("XDG_RUNTIME_DIR");
  // The user id in the name keeps the fallback folders of different users apart under the shared
  // /tmp.
  EXPECT_EQ(localSocketDirectory(), "/tmp/zirna-" + std::to_string(getuid()));
  setenv("XDG_RUNTIME_DIR", "", 1);
  EXPECT_EQ(localSocketDirectory(), "/tmp/zirna-" + std::to_string(getuid()));
  if (saved) {
    setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
}

TEST(LocalSocket, CreatesItsFolderPrivateAndRefusesAnOpenOne) {
  const std::string dir = testTempDir() + "sockets";
  std::string error;
  ASSERT_TRUE(prepareLocalSocketDirectory(dir, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(prepareLocalSocketDirectory(dir, error));  // again: fine

  // The folder exists but now lets others in: it must be refused, with the required mode named in
  // the error.
  chmod(dir.c_str(), 0755);
  EXPECT_FALSE(prepareLocalSocketDirectory(dir, error));
  EXPECT_NE(error.find("0700"), std::string::npos) << error;

  const std::string file = testTempDir() + "plain-file";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fclose(f);
  }
  EXPECT_FALSE(prepareLocalSocketDirectory(file, error));
  // A missing parent is an error as well, like the plain file in the folder's place.
  EXPECT_FALSE(prepareLocalSocketDirectory("/nonexistent-parent/zirna", error));
}

}  // namespace
}  // namespace zirna
