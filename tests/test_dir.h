// A scratch directory of the test process: CTest runs tests in parallel processes, so fixed
// names under the shared temporary directory would collide.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace zirna {

inline std::string testTempDir() {
  struct Dir {
    std::filesystem::path path;
    Dir()
        : path(std::filesystem::path(testing::TempDir()) /
               ("zirna-test-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Dir dir;
  return dir.path.string() + "/";
}

}  // namespace zirna
