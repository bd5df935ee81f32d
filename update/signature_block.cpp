// Signature blocks of update files over libsodium's Ed25519 (the pre-hashed, multi-part form,
// so that a file of any size is signed and checked without a second copy of it).
#include "update/signature_block.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "update/versions.h"

namespace zirna::update {
namespace {

// Writes and checks the block that a signed update file carries at its end: a header with magic,
// key id, version, role and padding, followed by the signature. The signature covers the content
// and the header, so version and role cannot be changed apart from the file. signFile builds the
// block; checkFile parses it, compares the key id, verifies the signature and only then judges
// role and version. checkUpdatePair applies this to the client and its installer and also demands
// equal versions. The offsets below are shared by the writing and the reading side and must change
// together.
constexpr std::size_t kKeyIdAt = 8;
constexpr std::size_t kVersionAt = kKeyIdAt + kKeyIdBytes;
constexpr std::size_t kRoleAt = kVersionAt + kVersionBytes;
constexpr std::size_t kPaddingAt = kRoleAt + 1;
constexpr std::size_t kSignatureAt = kSignedHeaderBytes;

// libsodium takes these buffers as bare pointers without lengths, so a wrong size here would make
// it read or write past the arrays.
static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes);
static_assert(crypto_sign_SECRETKEYBYTES == kSecretKeyBytes);
static_assert(crypto_sign_BYTES == kSignatureBytes);

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure.
void ensureSodium() {
  // Safe to call from any thread and more than once.
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Tested on the raw byte before the cast, so a Role read from a file is one of the two known
// values.
bool isRole(std::uint8_t b) {
  return b == static_cast<std::uint8_t>(Role::Executable) ||
         b == static_cast<std::uint8_t>(Role::Installer);
}

// The signed header of a block: magic, key id, version, role and padding.
std::string signedHeader(const KeyId& id, std::string_view version, Role role) {
  // The zero fill supplies the unused end of the version field and the padding, both of which
  // readSignatureBlock requires to be zero.
  std::string header(kSignedHeaderBytes, '\0');
  std::memcpy(header.data(), kBlockMagic.data(), kBlockMagic.size());
  std::memcpy(header.data() + kKeyIdAt, id.data(), id.size());
  // Copies without a length check of its own; signFile has already limited the version to the
  // field's size.
  std::memcpy(header.data() + kVersionAt, version.data(), version.size());
  header[kRoleAt] = static_cast<char>(role);
  return header;
}

// Accepts exactly N bytes in the standard alphabet with padding. Blanks are dropped at both ends
// only; one inside the text makes the decoding fail. A 32-byte key, for example, is 44 characters
// long with its final "=".
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> fromBase64(std::string_view text) {
  ensureSodium();
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::array<std::uint8_t, N> out{};
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, the decoder stops at a foreign character and still reports success,
  // so the comparison with the end of the text is what rejects trailing characters. The length
  // test rejects keys that are too short.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != N || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::string verdictText(Verdict verdict, std::string_view runningVersion) {
  switch (verdict) {
    case Verdict::Ok:
      return {};
    case Verdict::NoBlock:
      return "файл не подписан";
    case Verdict::BadBlock:
      return "подпись файла повреждена";
    case Verdict::WrongKey:
      return "файл подписан неизвестным ключом";
    case Verdict::BadSignature:
      return "подпись не совпадает с содержимым: файл повреждён или подменён";
    case Verdict::WrongRole:
      return "файл подписан для другой роли: программа и установщик перепутаны";
    case Verdict::NotNewer:
      return "версия обновления не новее установленной (" + std::string(runningVersion) + ")";
    case Verdict::VersionMismatch:
      return "у программы и установщика разные версии";
  }
  return {};
}

// Checks the form of the block only and says nothing about whether the signature is genuine; that
// is left to checkFile. why may be null.
std::optional<SignatureBlock> readSignatureBlock(std::string_view file, Verdict* why) {
  const auto refuse = [why](Verdict v) {
    if (why != nullptr) *why = v;
    return std::nullopt;
  };
  // A file of exactly the block's size passes and has empty content.
  if (file.size() < kBlockBytes) return refuse(Verdict::NoBlock);
  const std::string_view block = file.substr(file.size() - kBlockBytes);
  if (block.substr(0, kBlockMagic.size()) != kBlockMagic) return refuse(Verdict::NoBlock);

  SignatureBlock out;
  std::memcpy(out.keyId.data(), block.data() + kKeyIdAt, kKeyIdBytes);
  const std::string_view version = block.substr(kVersionAt, kVersionBytes);
  // A version that fills the whole field has no zero byte; find then returns npos, which min turns
  // into the field's size.
  const std::size_t end = std::min(version.find('\0'), version.size());
  out.version = std::string(version.substr(0, end));
  // After the first zero byte only zeros may follow, so each version has just one valid encoding.
  if (version.find_first_not_of('\0', end) != std::string_view::npos || !isVersion(out.version)) {
    return refuse(Verdict::BadBlock);
  }
  const auto role = static_cast<std::uint8_t>(block[kRoleAt]);
  if (!isRole(role)) return refuse(Verdict::BadBlock);
  out.role = static_cast<Role>(role);
  if (block.substr(kPaddingAt, 3).find_first_not_of('\0') != std::string_view::npos) {
    return refuse(Verdict::BadBlock);
  }
  std::memcpy(out.signature.data(), block.data() + kSignatureAt, kSignatureBytes);
  if (why != nullptr) *why = Verdict::Ok;
  return out;
}

// A shortened hash of the public key, used to tell keys apart. KeyId must not be longer than the
// hash it is cut from.
KeyId keyIdOf(const PublicKey& key) {
  ensureSodium();
  std::array<std::uint8_t, crypto_generichash_BYTES_MIN> hash{};
  crypto_generichash(hash.data(), hash.size(), key.data(), key.size(), nullptr, 0);
  KeyId id{};
  std::copy_n(hash.begin(), id.size(), id.begin());
  return id;
}

void generateKeyPair(PublicKey& publicKey, SecretKey& secretKey) {
  ensureSodium();
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

// An Ed25519 secret key in libsodium's form contains the public key, so this only extracts it.
PublicKey publicKeyOf(const SecretKey& secretKey) {
  ensureSodium();
  PublicKey key{};
  crypto_sign_ed25519_sk_to_pk(key.data(), secretKey.data());
  return key;
}

std::optional<std::string> signFile(std::string_view content, const SecretKey& key,
                                    std::string_view version, Role role) {
  // The size is tested here because signedHeader copies the version unchecked into a fixed field.
  if (version.size() > kVersionBytes || !isVersion(version)) return std::nullopt;
  ensureSodium();
  const std::string header = signedHeader(keyIdOf(publicKeyOf(key)), version, role);
  crypto_sign_state state;
  crypto_sign_init(&state);
  // Content first and header second, the order in which they stand in the file. checkFile depends
  // on that, as it hashes both in one stretch.
  crypto_sign_update(&state, bytesOf(content), content.size());
  crypto_sign_update(&state, bytesOf(header), header.size());
  std::array<std::uint8_t, kSignatureBytes> signature{};
  crypto_sign_final_create(&state, signature.data(), nullptr, key.data());
  sodium_memzero(&state, sizeof state);

  std::string out;
  out.reserve(content.size() + kBlockBytes);
  out.append(content);
  out.append(header);
  out.append(reinterpret_cast<const char*>(signature.data()), signature.size());
  return out;
}

Checked checkFile(std::string_view file, const PublicKey& trusted, Role expected,
                  std::string_view runningVersion) {
  Checked out;
  out.block = readSignatureBlock(file, &out.verdict);
  if (!out.block) return out;
  out.contentBytes = file.size() - kBlockBytes;
  // Compared before the signature, so a file signed with another key is reported as such and not
  // as damaged.
  if (out.block->keyId != keyIdOf(trusted)) {
    out.verdict = Verdict::WrongKey;
    return out;
  }
  ensureSodium();
  crypto_sign_state state;
  crypto_sign_init(&state);
  // Covers everything but the signature itself. A changed version or role therefore ends as
  // BadSignature, before the tests below look at either.
  crypto_sign_update(&state, bytesOf(file), out.contentBytes + kSignedHeaderBytes);
  if (crypto_sign_final_verify(&state, out.block->signature.data(), trusted.data()) != 0) {
    out.verdict = Verdict::BadSignature;
    return out;
  }
  if (out.block->role != expected) {
    out.verdict = Verdict::WrongRole;
    return out;
  }
  const auto order = compareVersions(out.block->version, runningVersion);
  // An equal version is refused like an older one, and so is a pair that cannot be compared.
  if (!order || *order <= 0) {
    out.verdict = Verdict::NotNewer;
    return out;
  }
  out.verdict = Verdict::Ok;
  return out;
}

// Stops at the first failure, the executable before the installer. The byte counts and the version
// are filled in only with Ok, so read the verdict before cutting files to those lengths.
PairChecked checkUpdatePair(std::string_view executable, std::string_view installer,
                            const PublicKey& trusted, std::string_view runningVersion) {
  PairChecked out;
  const Checked e = checkFile(executable, trusted, Role::Executable, runningVersion);
  if (e.verdict != Verdict::Ok) {
    out.verdict = e.verdict;
    out.failed = Role::Executable;
    return out;
  }
  const Checked i = checkFile(installer, trusted, Role::Installer, runningVersion);
  if (i.verdict != Verdict::Ok) {
    out.verdict = i.verdict;
    out.failed = Role::Installer;
    return out;
  }
  // Both files can be newer than the running client and still differ, say 3 and 2 against a
  // running 1. The installer is then named as the failed file.
  if (e.block->version != i.block->version) {
    out.verdict = Verdict::VersionMismatch;
    out.failed = Role::Installer;
    return out;
  }
  out.verdict = Verdict::Ok;
  out.executableBytes = e.contentBytes;
  out.installerBytes = i.contentBytes;
  out.version = e.block->version;
  return out;
}

std::string toBase64(const std::uint8_t* bytes, std::size_t size) {
  ensureSodium();
  std::string out(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
  // The encoded length includes a closing zero byte: 32 bytes need 45, and the resize leaves the
  // 44 characters.
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::optional<PublicKey> publicKeyFromBase64(std::string_view text) {
  return fromBase64<kPublicKeyBytes>(text);
}

std::optional<SecretKey> secretKeyFromBase64(std::string_view text) {
  return fromBase64<kSecretKeyBytes>(text);
}

}  // namespace zirna::update
