// Serving the update files and checking them at start.
#include "server/update/update_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "link/reply_frame.h"
#include "platform/cp1251.h"
#include "server/update/release_tools.h"
#include "update/signature_block.h"

namespace zirna::halvik {
namespace {

constexpr std::string_view kExecutableRequest = "CL_E";
constexpr std::string_view kInstallerRequest = "CL_B";
constexpr std::string_view kExecutableName = "Velmor.ex";
constexpr std::string_view kInstallerName = "VelmorE.exe";

// Messages are written in UTF-8 here and converted to Windows-1251 before they join the reply.
std::string zero(std::string_view utf8) { return "$ZERO=" + utf8ToCp1251(utf8); }

// "$CODE=" and then the bytes of an open file, read with pread as they are asked for.
class FileReplyStream final : public ReplyStream {
 public:
  FileReplyStream(std::string head, int fd, std::size_t fileBytes)
      : m_head(std::move(head)), m_fd(fd), m_fileBytes(fileBytes) {}
  // The stream owns the descriptor from construction on, so nobody else may close it.
  ~FileReplyStream() override { ::close(m_fd); }
  // A copy would close the same descriptor a second time.
  FileReplyStream(const FileReplyStream&) = delete;
  FileReplyStream& operator=(const FileReplyStream&) = delete;

  // Fixed at construction and never measured again: a 6-byte head and a 1000-byte file give 1006,
  // and next() must deliver exactly that many.
  std::size_t size() const override { return m_head.size() + m_fileBytes; }

  // Appends one piece and keeps what out already holds. Head and file never share a piece: with a
  // 6-byte head and a budget of 4, the calls give 4 bytes, 2 bytes, then file bytes.
  void next(std::string& out, std::size_t budget) override {
    // A zero budget counts as one byte, so that each call makes progress until everything is sent.
    budget = std::max<std::size_t>(budget, 1);
    if (m_headSent < m_head.size()) {
      const std::size_t n = std::min(budget, m_head.size() - m_headSent);
      out.append(m_head, m_headSent, n);
      m_headSent += n;
      return;
    }
    // Zero once the whole file has gone out, so a further call appends nothing.
    const std::size_t n = std::min(budget, m_fileBytes - m_offset);
    const std::size_t at = out.size();
    out.resize(at + n);
    std::size_t got = 0;
    while (got < n) {
      // pread may return fewer bytes than asked for, hence the loop; the explicit offset makes the
      // descriptor's own position irrelevant.
      const ssize_t r =
          ::pread(m_fd, out.data() + at + got, n - got, static_cast<off_t>(m_offset + got));
      // An interrupted read is tried again; end of file or another error ends the loop with got
      // below n.
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    // A file cut short while it is sent: the size is promised, so the rest goes out as zero
    // bytes, which the client's signature check refuses.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(at + got), out.end(), '\0');
    // Advances by n and not by got, because the zero filling counts towards the promised size too.
    m_offset += n;
  }

 private:
  std::string m_head;
  std::size_t m_headSent = 0;
  int m_fd;
  std::size_t m_fileBytes;
  std::size_t m_offset = 0;
};

}  // namespace

bool UpdateFiles::handles(std::string_view code) {
  return code == kExecutableRequest || code == kInstallerRequest;
}

// Any code other than "CL_E" is taken as the installer, so handles() must have accepted the code
// first.
std::string UpdateFiles::answer(std::string_view code) const {
  const std::string_view name = code == kExecutableRequest ? kExecutableName : kInstallerName;
  if (m_folder.empty()) return zero("На сервере нет обновлений программы");
  const std::string path = (std::filesystem::path(m_folder) / name).string();
  std::string content;
  std::string error;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return zero("Файл обновления " + std::string(name) + " не найден на сервере");
  }
  if (!readWholeFile(path, content, error)) {
    return zero("Файл обновления " + std::string(name) + " не читается на сервере");
  }
  std::string reply;
  // The 2 is for the "$" and "=" around the code: "$CL_E=" takes 4 + 2 bytes.
  reply.reserve(code.size() + 2 + content.size());
  reply += replyKey(code);
  reply += content;
  return reply;
}

ServiceReply UpdateFiles::reply(std::string_view code) const {
  const std::string_view name = code == kExecutableRequest ? kExecutableName : kInstallerName;
  if (m_folder.empty()) return {zero("На сервере нет обновлений программы"), nullptr};
  const std::string path = (std::filesystem::path(m_folder) / name).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // Type and size come from the open descriptor, not from the path, so they describe the very file
  // that will be read.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // errno is read before close() can change it. A directory opens for reading but fails the
    // regular-file test, so it is reported as unreadable, not as missing.
    const bool missing = fd < 0 && errno == ENOENT;
    if (fd >= 0) ::close(fd);
    return {zero("Файл обновления " + std::string(name) +
                 (missing ? " не найден на сервере" : " не читается на сервере")),
            nullptr};
  }
  // The descriptor passes to the stream here. An empty text with a stream means a file; a text
  // with a null stream means "ZERO".
  return {std::string(), std::make_unique<FileReplyStream>(replyKey(code), fd,
                                                           static_cast<std::size_t>(st.st_size))};
}

std::vector<std::string> UpdateFiles::problems(std::string_view offeredVersion,
                                               std::size_t maxReplyBytes) const {
  std::vector<std::string> out;
  if (m_folder.empty()) {
    out.push_back("версия " + std::string(offeredVersion) +
                  " предлагается, но папка обновлений не задана");
    return out;
  }
  for (const auto& [name, role] : {std::pair{kExecutableName, update::Role::Executable},
                                   std::pair{kInstallerName, update::Role::Installer}}) {
    const std::string path = (std::filesystem::path(m_folder) / name).string();
    std::string content;
    std::string error;
    // An unreadable file gives this one line, since nothing further can be checked.
    if (!readWholeFile(path, content, error)) {
      out.push_back(error);
      continue;
    }
    const auto block = update::readSignatureBlock(content);
    // Only the first mismatch of the signature is reported, in the order block, role, version.
    if (!block) {
      out.push_back(path + ": нет подписи (Halvik sign-update)");
    } else if (block->role != role) {
      out.push_back(path + ": подписан не как " +
                    (role == update::Role::Executable ? "executable" : "installer"));
    } else if (block->version != offeredVersion) {
      out.push_back(path + ": подписан как версия " + block->version + ", а предлагается " +
                    std::string(offeredVersion));
    }
    // Checked apart from the signature, so one file can give two lines. With a limit of 1000, a
    // file of 936 bytes passes and one of 937 is reported.
    if (content.size() + 64 > maxReplyBytes) {
      out.push_back(path + ": " + std::to_string(content.size()) +
                    " байт, локальному клиенту не пройдёт: больше половины max_output_bytes");
    }
  }
  return out;
}

}  // namespace zirna::halvik
