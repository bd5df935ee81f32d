// Whole-file reading and writing for the user's own files. A file is written to a temporary
// file in the same folder, flushed to disk and renamed over the target, so an existing file is
// either replaced whole or left as it was.
#pragma once

#include <string>

namespace zirna {

// Writes bytes to path in place of what stood there. Returns an empty text on success,
// otherwise a Russian message naming the file and the reason; the target is then unchanged.
std::string saveFileAtomically(const std::string& path, const std::string& bytes);

// Reads the whole file into bytes. Returns an empty text on success, otherwise a Russian
// message naming the file and the reason.
std::string readWholeFile(const std::string& path, std::string& bytes);

// Whether path names an existing file system entry.
bool pathExists(const std::string& path);

// The reason for a failed file operation, in Russian.
std::string fileErrorReason(int errorNumber);

}  // namespace zirna
