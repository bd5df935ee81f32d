// Signed update files: the signature block appended to the end of each file (magic, key id,
// version, role, Ed25519 signature), signing, reading and checking, and the key texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zirna::update {

// What a signed file is for; a file signed for one role is refused in the other.
enum class Role : std::uint8_t { Executable = 'E', Installer = 'I' };

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;
inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kVersionBytes = 16;

// The block at the end of a signed file. Layout, in this order: magic "ZRNUPD01" (8 bytes),
// key id (8), version text padded with zero bytes (16), role (1), three zero bytes, and the
// signature (64) over the content followed by the block's first 36 bytes.
inline constexpr std::string_view kBlockMagic = "ZRNUPD01";
inline constexpr std::size_t kSignedHeaderBytes = 8 + kKeyIdBytes + kVersionBytes + 1 + 3;
inline constexpr std::size_t kBlockBytes = kSignedHeaderBytes + kSignatureBytes;

using PublicKey = std::array<std::uint8_t, kPublicKeyBytes>;
using SecretKey = std::array<std::uint8_t, kSecretKeyBytes>;
using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

// The fields of a signature block as read, not yet checked against any key.
struct SignatureBlock {
  KeyId keyId{};
  std::string version;
  Role role = Role::Executable;
  std::array<std::uint8_t, kSignatureBytes> signature{};
};

// Why a file is refused, or Ok.
enum class Verdict {
  Ok,
  NoBlock,          // shorter than a block, or no magic where the block must start
  BadBlock,         // a field that cannot be: role, version text, padding
  WrongKey,         // signed with another key than the trusted one
  BadSignature,     // the signature does not match the content and the block
  WrongRole,        // signed for the other role
  NotNewer,         // the version is not newer than the running one
  VersionMismatch,  // the two files of an update carry different versions
};

// Why a file is refused, for the user (UTF-8); empty for Ok. The running version is named when
// the update is not newer than it.
std::string verdictText(Verdict verdict, std::string_view runningVersion);

// Reads the block at the end of a file: nothing when the file has none (too short, no magic)
// or when a field is malformed (unknown role, version not a version text, non-zero padding).
std::optional<SignatureBlock> readSignatureBlock(std::string_view file, Verdict* why = nullptr);

// The key id of a public key: the first 8 bytes of its BLAKE2b hash.
KeyId keyIdOf(const PublicKey& key);

// A fresh key pair from the system's random source.
void generateKeyPair(PublicKey& publicKey, SecretKey& secretKey);

// The public half of a secret key.
PublicKey publicKeyOf(const SecretKey& secretKey);

// The content with its signature block appended; nothing when the version is not a version
// text of at most 16 bytes.
std::optional<std::string> signFile(std::string_view content, const SecretKey& key,
                                    std::string_view version, Role role);

// The result of checking one signed file.
struct Checked {
  Verdict verdict = Verdict::NoBlock;
  // The block as read, when there is one.
  std::optional<SignatureBlock> block;
  // Bytes before the block: the file as it was before signing.
  std::size_t contentBytes = 0;
};

// Checks one file: a block, signed by the trusted key over exactly this content, for the
// expected role, with a version newer than the running one.
Checked checkFile(std::string_view file, const PublicKey& trusted, Role expected,
                  std::string_view runningVersion);

// The result of checking the two files of an update.
struct PairChecked {
  Verdict verdict = Verdict::NoBlock;
  // Which file failed (the executable when both are fine).
  Role failed = Role::Executable;
  std::size_t executableBytes = 0;
  std::size_t installerBytes = 0;
  std::string version;
};

// Checks the executable and the installer of one update: each on its own, then that both carry
// the same version.
PairChecked checkUpdatePair(std::string_view executable, std::string_view installer,
                            const PublicKey& trusted, std::string_view runningVersion);

// Standard base64 (with padding) of bytes, and back: nothing for text that is not base64 of
// exactly the expected number of bytes. Blanks around the text are ignored.
std::string toBase64(const std::uint8_t* bytes, std::size_t size);
std::optional<PublicKey> publicKeyFromBase64(std::string_view text);
std::optional<SecretKey> secretKeyFromBase64(std::string_view text);

}  // namespace zirna::update
