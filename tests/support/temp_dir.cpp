// temp_dir.cpp - temporary working folders and small file helpers for the tests.
#include "support/temp_dir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace qdtest {

// Remembers the old working directory, makes a unique folder and enters it; when mkdtemp fails,
// path_ stays empty, so the destructor removes nothing.
ScopedTempDir::ScopedTempDir() {
  std::error_code ec;
  previous_ = std::filesystem::current_path(ec).string();
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "qdmill-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so path_ gets the real
  // name.
  char* made = ::mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder";
    return;
  }
  path_ = made;
  std::filesystem::current_path(path_, ec);
  if (ec) ADD_FAILURE() << "cannot enter " << path_;
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ec;
  // The old directory is restored before the removal, so the process never stands in the folder it
  // deletes.
  if (!previous_.empty()) std::filesystem::current_path(previous_, ec);
  // Setting QDMILL_KEEP_TEST_DIRS to any value keeps the folder for inspection.
  if (!path_.empty() && std::getenv("QDMILL_KEEP_TEST_DIRS") == nullptr) {
    std::filesystem::remove_all(path_, ec);
  }
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // ASSERT_TRUE returns from writeFile only; the calling test continues.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
  out << text;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

std::vector<std::string> folderNames(const char* path) {
  std::vector<std::string> names;
  std::error_code ec;
  // An error on opening or stepping ends the loop, keeping the names read so far.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  // Sorted, because directory order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qdtest
