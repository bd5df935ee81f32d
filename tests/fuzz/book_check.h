// Properties every book that a reader accepts has, shared by the source readers' fuzz targets,
// and an in-memory ZIP archive made with libzip for the archive formats' targets.
#pragma once

#include <zip.h>

#include <string>
#include <utility>
#include <vector>

#include "server/sources/book.h"
#include "tests/fuzz/fuzz_check.h"

namespace zirna::fuzz {

inline bool isTrimmedLine(std::string_view line) {
  return !line.empty() && line.front() != ' ' && line.back() != ' ' &&
         line.find("  ") == std::string_view::npos && line.find('\t') == std::string_view::npos &&
         line.find('\r') == std::string_view::npos;
}

// An accepted book has paragraphs, each of non-empty trimmed lines, and a year of four digits
// or none; a refused one says why.
inline void checkBook(bool ok, const halvik::BookText& book, const std::string& error) {
  if (!ok) {
    FUZZ_CHECK(!error.empty());
    return;
  }
  FUZZ_CHECK(!book.paragraphs.empty());
  for (const std::string& p : book.paragraphs) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = p.find('\n', start);
      FUZZ_CHECK(isTrimmedLine(std::string_view(p).substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  FUZZ_CHECK(book.year.empty() || (book.year.size() == 4 &&
                                   book.year.find_first_not_of("0123456789") == std::string::npos));
  FUZZ_CHECK(book.name.find('\n') == std::string::npos);
}

// A ZIP archive of the given entries, stored or deflated.
inline std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                           bool deflate) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
  FUZZ_CHECK(buffer != nullptr);
  zip_source_keep(buffer);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &ze);
  FUZZ_CHECK(archive != nullptr);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    FUZZ_CHECK(s != nullptr);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), s, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(s);
      continue;
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                             deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  FUZZ_CHECK(zip_close(archive) == 0);
  std::string out;
  FUZZ_CHECK(zip_source_open(buffer) == 0);
  char chunk[4096];
  zip_int64_t got = 0;
  while ((got = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
    out.append(chunk, static_cast<std::size_t>(got));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&ze);
  return out;
}

// Splits the input at "\n--\n" into at most n parts.
inline std::vector<std::string> parts(std::string_view input, std::size_t n) {
  std::vector<std::string> out;
  while (out.size() + 1 < n) {
    const std::size_t cut = input.find("\n--\n");
    if (cut == std::string_view::npos) break;
    out.emplace_back(input.substr(0, cut));
    input.remove_prefix(cut + 4);
  }
  out.emplace_back(input);
  out.resize(n);
  return out;
}

}  // namespace zirna::fuzz
