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
#include "platform/regular_file.h"
#include "update/signature_block.h"

namespace zirna::halvik {
namespace {

constexpr std::string_view kExecutableRequest = "CL_E";
constexpr std::string_view kInstallerRequest = "CL_B";
constexpr std::string_view kExecutableName = "Velmor.ex";
constexpr std::string_view kInstallerName = "VelmorE.exe";

// No release is larger; a larger file is refused unread.
constexpr std::uint64_t kMaxUpdateBytes = std::uint64_t{512} << 20;

// The message is converted from UTF-8 to Windows-1251 before it goes into the reply; the key in
// front of it is plain ASCII.
std::string zero(std::string_view utf8) { return "$ZERO=" + utf8ToCp1251(utf8); }

// Any name but the executable's counts as the installer, so only the two names above may be
// passed.
update::Role roleOf(std::string_view name) {
  return name == kExecutableName ? update::Role::Executable : update::Role::Installer;
}

// Whether the open file ends in a signature block for the role; the block is read from the
// descriptor, so that it is the one of the bytes that go out.
bool signedFor(int fd, std::uint64_t size, update::Role role) {
  // Must come before the subtraction below: the sizes are unsigned, and a shorter file would make
  // the offset wrap round to a huge value.
  if (size < update::kBlockBytes) return false;
  std::string tail(update::kBlockBytes, '\0');
  std::size_t got = 0;
  const auto at = static_cast<off_t>(size - update::kBlockBytes);
  // pread may return less than asked, so it is repeated until the block is whole. An interrupted
  // call is retried; an error or an early end of the file means no block.
  while (got < tail.size()) {
    const ssize_t r =
        ::pread(fd, tail.data() + got, tail.size() - got, at + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  const auto block = update::readSignatureBlock(tail);
  // Only the role is compared here. The version in the block is checked by problems().
  return block && block->role == role;
}

// The update file opened for serving: a regular file (no link, FIFO or device), bounded, that
// carries a block for its role; -1 with the ZERO reply otherwise.
int openServed(const std::string& folder, std::string_view name, std::uint64_t& size,
               std::string& refusal) {
  const std::string path = (std::filesystem::path(folder) / name).string();
  const RegularFile file = openRegularFile(path, kMaxUpdateBytes);
  if (file.refusal == FileRefusal::Missing) {
    refusal = zero("Файл обновления " + std::string(name) + " не найден на сервере");
    return -1;
  }
  // The block is looked for only in a file that opened without refusal, since signedFor() needs a
  // valid descriptor.
  if (file.refusal != FileRefusal::None || !signedFor(file.fd, file.size, roleOf(name))) {
    // The descriptor is a plain int that nothing else closes. It is still open when the file was
    // accepted but its block was not.
    if (file.fd >= 0) ::close(file.fd);
    refusal = zero("Файл обновления " + std::string(name) + " не читается на сервере");
    return -1;
  }
  size = file.size;
  // From here the descriptor belongs to the caller; answer() and reply() both hand it to a
  // FileReplyStream, which closes it.
  return file.fd;
}

// "$CODE=" and then the bytes of an open file, read with pread as they are asked for.
class FileReplyStream final : public ReplyStream {
 public:
  // Takes over the descriptor and closes it in the destructor. Copying is disabled because two
  // copies would close the same one twice.
  FileReplyStream(std::string head, int fd, std::size_t fileBytes)
      : m_head(std::move(head)), m_fd(fd), m_fileBytes(fileBytes) {}
  ~FileReplyStream() override { ::close(m_fd); }
  FileReplyStream(const FileReplyStream&) = delete;
  FileReplyStream& operator=(const FileReplyStream&) = delete;

  // Fixed from the size found at opening, so it does not change if the file does; next() delivers
  // exactly this many bytes in all.
  std::size_t size() const override { return m_head.size() + m_fileBytes; }

  void next(std::string& out, std::size_t budget) override {
    // A budget of 0 is raised to 1, so that every call moves forward while anything is left and a
    // loop over next() comes to an end.
    budget = std::max<std::size_t>(budget, 1);
    if (m_headSent < m_head.size()) {
      const std::size_t n = std::min(budget, m_head.size() - m_headSent);
      out.append(m_head, m_headSent, n);
      m_headSent += n;
      // One call gives either head or file bytes, not both, so a piece may be smaller than the
      // budget even though more follows.
      return;
    }
    const std::size_t n = std::min(budget, m_fileBytes - m_offset);
    const std::size_t at = out.size();
    out.resize(at + n);
    std::size_t got = 0;
    while (got < n) {
      // Reads at an explicit position counted from m_offset, so the descriptor's own file position
      // plays no part.
      const ssize_t r =
          ::pread(m_fd, out.data() + at + got, n - got, static_cast<off_t>(m_offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    // A file cut short while it is sent: the size is promised, so the rest goes out as zero
    // bytes, which the client's signature check refuses.
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(at + got), out.end(), '\0');
    // Advances by the n bytes appended, not by those actually read, so the total matches size()
    // even after padding.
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

std::string UpdateFiles::answer(std::string_view code) const {
  // Any code but the executable's selects the installer, so handles() must have accepted the code
  // first.
  const std::string_view name = code == kExecutableRequest ? kExecutableName : kInstallerName;
  if (m_folder.empty()) return zero("На сервере нет обновлений программы");
  std::uint64_t size = 0;
  std::string refusal;
  const int fd = openServed(m_folder, name, size, refusal);
  if (fd < 0) return refusal;
  FileReplyStream stream(replyKey(code), fd, static_cast<std::size_t>(size));
  // Drains the same stream that reply() hands out, so both give the same bytes, but here the whole
  // file is held in memory. The descriptor is closed when stream goes out of scope.
  std::string reply;
  reply.reserve(stream.size());
  while (reply.size() < stream.size()) stream.next(reply, stream.size() - reply.size());
  return reply;
}

ServiceReply UpdateFiles::reply(std::string_view code) const {
  const std::string_view name = code == kExecutableRequest ? kExecutableName : kInstallerName;
  if (m_folder.empty()) return {zero("На сервере нет обновлений программы"), nullptr};
  std::uint64_t size = 0;
  std::string refusal;
  const int fd = openServed(m_folder, name, size, refusal);
  // Either the text or the stream is filled: a refusal travels as text with a null stream, a file
  // as a stream with empty text.
  if (fd < 0) return {refusal, nullptr};
  return {std::string(),
          std::make_unique<FileReplyStream>(replyKey(code), fd, static_cast<std::size_t>(size))};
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
    std::string reason;
    // Reads the whole file, unlike serving, which reads only the block before it starts. After a
    // failure there is nothing more to check, so the loop goes on to the other file.
    if (!readRegularFile(path, kMaxUpdateBytes, content, reason)) {
      out.push_back(path + ": " + reason);
      continue;
    }
    const auto block = update::readSignatureBlock(content);
    // The tests form a chain, so a file gets at most one complaint about its signature: a wrong
    // role hides a wrong version.
    if (!block) {
      out.push_back(path + ": нет подписи (Halvik sign-update)");
    } else if (block->role != role) {
      out.push_back(path + ": подписан не как " +
                    (role == update::Role::Executable ? "executable" : "installer"));
    } else if (block->version != offeredVersion) {
      out.push_back(path + ": подписан как версия " + block->version + ", а предлагается " +
                    std::string(offeredVersion));
    }
    // Stands apart from the chain above, so one file can be reported both for its signature and
    // for its size. With a maxReplyBytes of 1000, a file of 936 bytes passes and one of 937 is
    // reported.
    if (content.size() + 64 > maxReplyBytes) {
      out.push_back(path + ": " + std::to_string(content.size()) +
                    " байт, локальному клиенту не пройдёт: больше половины max_output_bytes");
    }
  }
  return out;
}

}  // namespace zirna::halvik
