// Key generation and release signing for the client's self-update.
#include "server/update/release_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "update/signature_block.h"
#include "update/versions.h"

namespace zirna::halvik {
namespace {

using update::Role;

// Takes the error number as a value, so a caller can save errno before cleaning up.
std::string systemError(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

// Writes a whole file through a temporary name beside it, so that OUT is either the old file
// or the complete new one. With exclusive, an existing OUT is an error.
bool writeWholeFile(const std::string& path, std::string_view content, mode_t mode, bool exclusive,
                    std::string& error) {
  // Gives a clear message early on. A file that appears after this test is still not overwritten,
  // because link() below fails on an existing name.
  if (exclusive && ::access(path.c_str(), F_OK) == 0) {
    error = path + ": файл уже есть, ключ не перезаписывается";
    return false;
  }
  // The temporary file lies in the same directory because link and rename cannot cross file
  // systems. The process id keeps two runs from sharing it.
  const std::string temp = path + ".tmp-" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    error = systemError(temp, errno);
    return false;
  }
  // The mode asked for, whatever the umask.
  ::fchmod(fd, mode);
  std::size_t done = 0;
  // write() may take only part of the data, so the loop goes on from what is done, and a call
  // interrupted by a signal is simply repeated.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close and unlink, either of which may change errno.
      error = systemError(temp, errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the file gets its final name, so that a crash does not leave that
  // name on unfinished content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = systemError(temp, errno);
    ::unlink(temp.c_str());
    return false;
  }
  // rename replaces an existing file in one step, while link refuses one, which is what exclusive
  // needs.
  const bool moved = exclusive ? ::link(temp.c_str(), path.c_str()) == 0
                               : ::rename(temp.c_str(), path.c_str()) == 0;
  // Saved at once, as the unlink below may overwrite it. After link the file has two names, so the
  // temporary one goes in either case; after a successful rename it no longer exists.
  const int moveError = errno;
  if (exclusive) ::unlink(temp.c_str());
  if (!moved) {
    if (!exclusive) ::unlink(temp.c_str());
    error = systemError(path, moveError);
    return false;
  }
  return true;
}

}  // namespace

// content is replaced only on success. An empty file is no error and gives "".
bool readWholeFile(const std::string& path, std::string& content, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = systemError(path, errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    error = path + ": ошибка чтения";
    return false;
  }
  content = std::move(buffer).str();
  return true;
}

// Returns 2 for wrong arguments, 1 when the work fails and 0 on success. A name starting with '-'
// is refused, so that a mistyped option does not become a key file.
int runKeygen(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1 || args[0].empty() || args[0].starts_with("-")) {
    err << "Halvik keygen: нужно одно имя файла секретного ключа (Halvik keygen OUT)\n";
    return 2;
  }
  const std::string& path = args[0];
  update::PublicKey pub{};
  update::SecretKey sec{};
  update::generateKeyPair(pub, sec);
  std::string secretText = update::toBase64(sec.data(), sec.size()) + "\n";
  const std::string publicText = update::toBase64(pub.data(), pub.size());
  std::string error;
  const bool written = writeWholeFile(path, secretText, 0600, true, error);
  // The secret is overwritten with zeros before the result is tested, so the failing path passes
  // through here too.
  std::fill(secretText.begin(), secretText.end(), '\0');
  std::fill(sec.begin(), sec.end(), 0);
  // The public key is written only once the secret one is in place, so a refused overwrite leaves
  // the existing .pub file alone. That file itself may be replaced.
  if (!written || !writeWholeFile(path + ".pub", publicText + "\n", 0644, false, error)) {
    err << "Halvik keygen: " << error << "\n";
    return 1;
  }
  out << "Секретный ключ: " << path << " (храните его вне сервера обновлений)\n"
      << "Открытый ключ: " << path << ".pub\n"
      << "Строка для раздела [1] файла Cnfg.ini клиента:\n"
      << "UpdateKey=" << publicText << "\n";
  return 0;
}

int runSignUpdate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string keyPath;
  std::string version;
  std::string roleText;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string* target = nullptr;
    std::string_view name = arg;
    // Splits "--key=FILE" at the first '='. Only arguments starting with "--" are split, so a file
    // called "a=b" stays whole.
    if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
      name = arg.substr(0, eq);
    }
    if (name == "--key") target = &keyPath;
    if (name == "--version") target = &version;
    if (name == "--role") target = &roleText;
    // Not a known option: anything else starting with '-' is an error, and the rest are file
    // names, kept in order as IN and OUT.
    if (target == nullptr) {
      if (arg.starts_with("-")) {
        err << "Halvik sign-update: неизвестный параметр " << arg << "\n";
        return 2;
      }
      files.emplace_back(arg);
      continue;
    }
    // A name shorter than the argument means the value follows the '='. "--key=" gives an empty
    // value, which the check after the loop reports as missing. Otherwise the next argument is
    // taken as it is, even if it starts with '-'. A repeated option keeps its last value.
    if (name.size() < arg.size()) {
      *target = std::string(arg.substr(name.size() + 1));
    } else if (i + 1 < args.size()) {
      *target = args[++i];
    } else {
      err << "Halvik sign-update: после " << name << " нужно значение\n";
      return 2;
    }
  }
  if (keyPath.empty() || version.empty() || roleText.empty() || files.size() != 2) {
    err << "Halvik sign-update: нужно --key FILE --version V --role executable|installer IN OUT\n";
    return 2;
  }
  // Left unset here, because the branch that assigns no role returns.
  Role role;
  if (roleText == "executable") {
    role = Role::Executable;
  } else if (roleText == "installer") {
    role = Role::Installer;
  } else {
    err << "Halvik sign-update: --role: executable или installer, а не " << roleText << "\n";
    return 2;
  }
  // The last of the argument checks: all of them return 2 before a file is touched, while later
  // failures return 1.
  if (version.size() > update::kVersionBytes || !update::isVersion(version)) {
    err << "Halvik sign-update: --version: номер версии из цифр и точек, не длиннее "
        << update::kVersionBytes << " байт (например 1.2.020.), а не " << version << "\n";
    return 2;
  }

  std::string error;
  std::string keyText;
  if (!readWholeFile(keyPath, keyText, error)) {
    err << "Halvik sign-update: " << error << "\n";
    return 1;
  }
  auto key = update::secretKeyFromBase64(keyText);
  std::fill(keyText.begin(), keyText.end(), '\0');
  if (!key) {
    err << "Halvik sign-update: " << keyPath << ": это не секретный ключ Halvik keygen\n";
    return 1;
  }
  std::string content;
  if (!readWholeFile(files[0], content, error)) {
    err << "Halvik sign-update: " << error << "\n";
    return 1;
  }
  // A file that already carries a signature block is refused, so a second block is never put on
  // top of the first.
  if (update::readSignatureBlock(content)) {
    err << "Halvik sign-update: " << files[0] << " уже подписан\n";
    return 1;
  }
  // This is the last use of the key, so it is zeroed right after, whether signing worked or not.
  const auto signedFile = update::signFile(content, *key, version, role);
  std::fill(key->begin(), key->end(), 0);
  // If signing failed, OUT is not touched. IN is fully in memory by now and OUT is replaced as a
  // whole, so both may be the same path.
  if (!signedFile || !writeWholeFile(files[1], *signedFile, 0644, false, error)) {
    // A failed signing leaves error empty, so it gets a text of its own.
    err << "Halvik sign-update: " << (signedFile ? error : "не удалось подписать") << "\n";
    return 1;
  }
  // The size reported is that of IN, before signing.
  out << files[1] << ": " << content.size() << " байт, версия " << version << ", "
      << (role == Role::Executable ? "программа" : "установщик") << "\n";
  return 0;
}

// The raw literal is printed as it stands, so its line breaks and indentation are the layout of
// the help.
std::string releaseToolsHelpText() {
  return R"(keygen OUT              make an update signing key: the secret key in OUT (mode 0600),
                        the public key in OUT.pub; prints the client's UpdateKey line
sign-update --key FILE --version V --role executable|installer IN OUT
                        append the signature block to a release file: IN signed with the
                        secret key FILE as the client version V, written to OUT
)";
}

}  // namespace zirna::halvik
