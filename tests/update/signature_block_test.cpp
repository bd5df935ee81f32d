// Signature blocks of update files: signing and checking with the trusted key, role, version,
// truncation and any flipped bit; the version order and the key texts.
#include "update/signature_block.h"

#include <gtest/gtest.h>

#include <string>

#include "update/versions.h"

namespace zirna::update {
namespace {

using namespace std::string_literals;

// Checks the signature block that signFile puts at the end of an update file, together with the
// helpers for version and key texts. readSignatureBlock reads the fields without needing a key,
// checkFile also judges key, signature, role and version, and checkUpdatePair applies this to both
// files and compares their versions. Most tests are tables that start from a correctly signed
// file, spoil one thing and expect the verdict for exactly that. Two key pairs, each generated
// once per run, serve as the trusted and the foreign signer.
struct Keys {
  PublicKey pub{};
  SecretKey sec{};
  Keys() { generateKeyPair(pub, sec); }
};

const Keys& trusted() {
  static const Keys keys;
  return keys;
}

// A separate pair, so its signatures are genuine but come from a key that the checks do not trust.
const Keys& other() {
  static const Keys keys;
  return keys;
}

// A small "program" with zero bytes, bytes above 127 and something that looks like a block.
const std::string kContent = "MZ\x90\x00\x03\x00\x00\x00\xff\xfe ZRNUPD01 body\x00\x01"s;

std::string signedWith(const Keys& keys, std::string_view version, Role role,
                       std::string_view content = kContent) {
  auto out = signFile(content, keys.sec, version, role);
  EXPECT_TRUE(out.has_value());
  // A failed signing is recorded above and gives an empty text here, so the calling test carries
  // on without reading an empty optional.
  return out.value_or("");
}

TEST(SignatureBlockTest, ChecksEachCaseOfOneFile) {
  const std::string exe = signedWith(trusted(), "1.2.020.", Role::Executable);
  struct Case {
    const char* name;
    std::string file;
    Role expected;
    std::string running;
    Verdict verdict;
  };
  // The block is looked for in the last kBlockBytes bytes. Cutting or adding a byte at the end
  // therefore shifts it out of place and gives NoBlock, while cutting one from the front leaves it
  // readable and only the signature fails. In a file signed twice the inner block is simply part
  // of the content. A running version that cannot be read refuses the update instead of letting it
  // pass.
  const Case cases[] = {
      {"valid executable", exe, Role::Executable, "1.2.019.", Verdict::Ok},
      {"valid installer", signedWith(trusted(), "1.2.020.", Role::Installer), Role::Installer,
       "1.2.019.", Verdict::Ok},
      {"empty content", signedWith(trusted(), "2", Role::Executable, ""), Role::Executable,
       "1.2.019.", Verdict::Ok},
      {"another key", signedWith(other(), "1.2.020.", Role::Executable), Role::Executable,
       "1.2.019.", Verdict::WrongKey},
      {"installer taken as executable", signedWith(trusted(), "1.2.020.", Role::Installer),
       Role::Executable, "1.2.019.", Verdict::WrongRole},
      {"executable taken as installer", exe, Role::Installer, "1.2.019.", Verdict::WrongRole},
      {"same version replayed", exe, Role::Executable, "1.2.020.", Verdict::NotNewer},
      {"older version replayed", signedWith(trusted(), "1.2.018.", Role::Executable),
       Role::Executable, "1.2.019.", Verdict::NotNewer},
      {"running version unreadable", exe, Role::Executable, "", Verdict::NotNewer},
      {"unsigned file", kContent, Role::Executable, "1.2.019.", Verdict::NoBlock},
      {"empty file", "", Role::Executable, "1.2.019.", Verdict::NoBlock},
      {"block cut by one byte", exe.substr(0, exe.size() - 1), Role::Executable, "1.2.019.",
       Verdict::NoBlock},
      {"only the block", exe.substr(exe.size() - kBlockBytes), Role::Executable, "1.2.019.",
       Verdict::BadSignature},
      {"one byte appended", exe + "x", Role::Executable, "1.2.019.", Verdict::NoBlock},
      {"content shortened", exe.substr(1), Role::Executable, "1.2.019.", Verdict::BadSignature},
      {"signed twice", *signFile(exe, trusted().sec, "1.2.020.", Role::Executable),
       Role::Executable, "1.2.019.", Verdict::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Checked r = checkFile(c.file, trusted().pub, c.expected, c.running);
    EXPECT_EQ(r.verdict, c.verdict);
    if (c.verdict == Verdict::Ok) {
      // The length without the block, which is what remains of the file once it is accepted.
      EXPECT_EQ(r.contentBytes, c.file.size() - kBlockBytes);
    }
  }
  EXPECT_EQ(checkFile(exe, trusted().pub, Role::Executable, "1.2.019.").contentBytes,
            kContent.size());
}

// Flips one bit at a time through content and block alike. The verdict depends on the field that
// was hit, so the test only demands that it is not Ok.
TEST(SignatureBlockTest, AnyFlippedBitIsRefused) {
  const std::string file = signedWith(trusted(), "1.2.020.", Role::Executable);
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      std::string bad = file;
      bad[at] = static_cast<char>(bad[at] ^ (1 << bit));
      const Verdict v = checkFile(bad, trusted().pub, Role::Executable, "1.2.019.").verdict;
      ASSERT_NE(v, Verdict::Ok) << "byte " << at << " bit " << bit;
    }
  }
}

TEST(SignatureBlockTest, ReadsTheFieldsAndRefusesMalformedOnes) {
  const std::string file = signedWith(trusted(), "1.2.020.", Role::Installer);
  Verdict why = Verdict::Ok;
  // No key is passed, so this tells only whether the fields are well formed, not who signed them.
  const auto block = readSignatureBlock(file, &why);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(why, Verdict::Ok);
  EXPECT_EQ(block->version, "1.2.020.");
  EXPECT_EQ(block->role, Role::Installer);
  EXPECT_EQ(block->keyId, keyIdOf(trusted().pub));

  // The block's first byte; the offsets in the table count from here.
  const std::size_t start = file.size() - kBlockBytes;
  struct Case {
    const char* name;
    std::size_t offset;  // within the block
    char byte;
    Verdict verdict;
  };
  // The version starts at offset 16 and the role at 32. "1.2.020." takes offsets 16 to 23, so
  // offset 30 lies beyond its end, where a byte other than zero is refused. A zero at offset 16
  // makes the version empty.
  const Case cases[] = {
      {"magic", 0, 'X', Verdict::NoBlock},
      {"role unknown", 32, 'X', Verdict::BadBlock},
      {"role zero", 32, '\0', Verdict::BadBlock},
      {"padding", 34, '\1', Verdict::BadBlock},
      {"version with a letter", 16, 'a', Verdict::BadBlock},
      {"version empty", 16, '\0', Verdict::BadBlock},
      {"byte after the version's end", 30, '1', Verdict::BadBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = file;
    bad[start + c.offset] = c.byte;
    // Starts as Ok, which no case expects, so a verdict that was not written would show up.
    Verdict v = Verdict::Ok;
    EXPECT_FALSE(readSignatureBlock(bad, &v).has_value());
    EXPECT_EQ(v, c.verdict);
  }
}

TEST(SignatureBlockTest, ChecksThePairOfAnUpdate) {
  const std::string exe = signedWith(trusted(), "1.2.020.", Role::Executable);
  const std::string inst = signedWith(trusted(), "1.2.020.", Role::Installer, "#!/bin/sh\n");
  struct Case {
    const char* name;
    std::string executable;
    std::string installer;
    Verdict verdict;
    Role failed;
  };
  // The executable is judged first, so a swapped pair names it although both roles are wrong.
  // Versions 1.2.020. and 1.2.021. are both newer than the running one, yet they differ and the
  // installer is blamed. An installer of 1.2.019. differs as well, but is reported as not newer.
  const Case cases[] = {
      {"both fine", exe, inst, Verdict::Ok, Role::Executable},
      {"swapped", inst, exe, Verdict::WrongRole, Role::Executable},
      {"installer unsigned", exe, "#!/bin/sh\n", Verdict::NoBlock, Role::Installer},
      {"installer of another key", exe, signedWith(other(), "1.2.020.", Role::Installer),
       Verdict::WrongKey, Role::Installer},
      {"versions differ", exe, signedWith(trusted(), "1.2.021.", Role::Installer),
       Verdict::VersionMismatch, Role::Installer},
      {"old installer replayed", exe, signedWith(trusted(), "1.2.019.", Role::Installer),
       Verdict::NotNewer, Role::Installer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PairChecked r = checkUpdatePair(c.executable, c.installer, trusted().pub, "1.2.019.");
    EXPECT_EQ(r.verdict, c.verdict);
    // In an accepted pair the failed role has no meaning, so the value in the first row is not
    // compared.
    if (c.verdict != Verdict::Ok) {
      EXPECT_EQ(r.failed, c.failed);
    }
  }
  const PairChecked ok = checkUpdatePair(exe, inst, trusted().pub, "1.2.019.");
  EXPECT_EQ(ok.executableBytes, kContent.size());
  // "#!/bin/sh" and its line break are 10 bytes; the block is not counted.
  EXPECT_EQ(ok.installerBytes, 10u);
  EXPECT_EQ(ok.version, "1.2.020.");
}

// The version field holds 16 bytes. "1.2.3.4.5.67.89." fills it exactly and is accepted, while
// "1.2.3.4.5.67.890." needs 17. The other texts are refused for being empty, for a letter, or for
// a part without digits.
TEST(SignatureBlockTest, SignsOnlyVersionTextsThatFit) {
  for (const char* version : {"", "1.x", "1..2", "1.2.3.4.5.67.890.", ".1"}) {
    SCOPED_TRACE(version);
    EXPECT_FALSE(signFile(kContent, trusted().sec, version, Role::Executable).has_value());
  }
  EXPECT_TRUE(signFile(kContent, trusted().sec, "1.2.3.4.5.67.89.", Role::Executable));
}

TEST(VersionsTest, OrdersVersionTexts) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  const Case cases[] = {
      {"1.2.019.", "1.2.020.", -1},
      {"1.2.020.", "1.2.019.", 1},
      {"1.2.019.", "1.2.19", 0},
      {"1.2.9", "1.2.10", -1},
      {"1.2", "1.2.0.0", 0},
      {"1.10", "1.9.9", 1},
      {"2", "1.99.99.", 1},
      {"", "1", std::nullopt},
      {"1..2", "1", std::nullopt},
      {"1.a", "1", std::nullopt},
      {".", "1", std::nullopt},
      {"1.-2", "1", std::nullopt},
      {"1.1234567890", "1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto r = compareVersions(c.a, c.b);
    // Must hold before the values are compared, since both optionals are dereferenced below.
    ASSERT_EQ(r.has_value(), c.order.has_value());
    if (r) {
      EXPECT_EQ(*r, *c.order);
    }
  }
}

TEST(KeyTextTest, RoundTripsAndRefusesOtherTexts) {
  const std::string pub = toBase64(trusted().pub.data(), trusted().pub.size());
  EXPECT_EQ(pub.size(), 44u);
  // Blanks and line ends around the key are accepted, as they can come along when it is read from
  // a line of text.
  EXPECT_EQ(publicKeyFromBase64(" " + pub + "\r\n"), trusted().pub);
  const std::string sec = toBase64(trusted().sec.data(), trusted().sec.size());
  EXPECT_EQ(secretKeyFromBase64(sec), trusted().sec);
  EXPECT_EQ(publicKeyOf(trusted().sec), trusted().pub);
  // Wrong in length, grouping or alphabet: 43 characters leave the last group of four incomplete,
  // "AAAA" adds three bytes, a secret key has another length, and "!" is not a Base64 character.
  for (const std::string& bad :
       {""s, "abc"s, pub.substr(0, 43), pub + "AAAA", sec, pub.substr(0, 40) + "!!!!"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(publicKeyFromBase64(bad).has_value());
  }
  EXPECT_FALSE(secretKeyFromBase64(pub).has_value());
}

}  // namespace
}  // namespace zirna::update
