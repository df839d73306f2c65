// file_opens.h - the opens of files for reading that reach the file system, counted by the file's
// identity through the platform's open hook, for tests that hold each input to one open a run.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "framework/platform.h"

namespace qdtest {

// The opens counted since the last clear, by (device, inode).
inline std::map<std::pair<std::uint64_t, std::uint64_t>, int>& fileOpens() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, int> counted;
  return counted;
}

// The hook to hand to platSetReadOpenHookForTest.
inline void countFileOpen(const char*, const PlatFileId* id) { ++fileOpens()[{id->dev, id->ino}]; }

// How often the file now at path was opened; -1 when there is no such file.
inline int opensOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  const auto at = fileOpens().find({st.st_dev, st.st_ino});
  return at == fileOpens().end() ? 0 : at->second;
}

}  // namespace qdtest
