// ZIP archives in memory through libzip.
#include "server/sources/zip_archive.h"

#include <zip.h>

namespace zirna::halvik {

std::unique_ptr<ZipArchive> ZipArchive::open(std::string_view bytes, std::string& error) {
  zip_error_t ze;
  zip_error_init(&ze);
  // The zero tells libzip not to free the buffer: the bytes stay the caller's and are read in
  // place.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
  if (source == nullptr) {
    error = std::string("архив не читается: ") + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return nullptr;
  }
  // On success the archive takes over the source; on failure it is still ours, so only that branch
  // frees it. The message is copied before the error object that holds it is finished.
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
  if (archive == nullptr) {
    error = std::string("повреждённый ZIP-архив: ") + zip_error_strerror(&ze);
    zip_source_free(source);
    zip_error_fini(&ze);
    return nullptr;
  }
  zip_error_fini(&ze);
  return std::unique_ptr<ZipArchive>(new ZipArchive(archive));
}

// Discarding closes the archive without trying to write anything back.
ZipArchive::~ZipArchive() { zip_discard(m_archive); }

std::vector<std::string> ZipArchive::names() const {
  std::vector<std::string> out;
  const zip_int64_t n = zip_get_num_entries(m_archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    // Raw names are not converted, and read() searches with the same flag, so a name listed here
    // is found again byte for byte.
    const char* name = zip_get_name(m_archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name != nullptr) out.emplace_back(name);
  }
  return out;
}

bool ZipArchive::read(const std::string& name, std::string& bytes, std::string& error) {
  bytes.clear();
  const zip_int64_t index = zip_name_locate(m_archive, name.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    error = "в архиве нет " + name;
    return false;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(m_archive, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
      (st.valid & ZIP_STAT_SIZE) == 0) {
    error = "не читается запись архива " + name;
    return false;
  }
  // Checked before any memory is taken. The first test limits st.size to 64 MiB, so the sum cannot
  // overflow. With 500 MiB already read, an entry of 20 MiB is refused.
  if (st.size > kMaxEntry || m_read + st.size > kMaxTotal) {
    error = "запись архива " + name + " слишком велика (" + std::to_string(st.size >> 20) + " МиБ)";
    return false;
  }
  zip_file_t* file = zip_fopen_index(m_archive, static_cast<zip_uint64_t>(index), 0);
  if (file == nullptr) {
    error = "не открывается запись архива " + name + ": " + zip_strerror(m_archive);
    return false;
  }
  bytes.resize(st.size);
  zip_uint64_t done = 0;
  bool ok = true;
  // One call may return fewer bytes than asked for; getting none before the stated size means the
  // entry is cut short.
  while (done < st.size) {
    const zip_int64_t got = zip_fread(file, bytes.data() + done, st.size - done);
    if (got <= 0) {
      ok = false;
      break;
    }
    done += static_cast<zip_uint64_t>(got);
  }
  // A stored size smaller than the data, or a checksum that does not match, is damage.
  char extra = 0;
  if (ok && zip_fread(file, &extra, 1) != 0) ok = false;
  if (!ok) error = "повреждена запись архива " + name + ": " + zip_file_strerror(file);
  zip_fclose(file);
  // Counted even when the read failed, and again when the same entry is read twice: the total
  // covers the life of the object.
  m_read += done;
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace zirna::halvik
