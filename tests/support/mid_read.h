// mid_read.h - what another program does to a file a run reads, done at a chosen byte of the
// reading (the platform's read seam, platSetInputReadHookForTest), with no timing.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace qdtest {

// The file, the byte at whose read the deed is done (the first read of a reading that begins at
// or past it), the bytes the deed writes, the deed, and whether it was done (it is done once).
struct MidRead {
  std::string path;
  long long at = 0;
  std::string bytes;
  void (*deed)(const std::string& path, const std::string& bytes) = nullptr;
  bool done = false;
};
inline MidRead& midRead() {
  static MidRead m;
  return m;
}

// The read hook that does midRead()'s deed (install it with platSetInputReadHookForTest).
inline void doAtByteOfReading(const char* path, long long offset, std::size_t) {
  MidRead& m = midRead();
  if (m.done || offset < m.at || m.path != path) return;
  m.done = true;
  m.deed(m.path, m.bytes);
}

// The deeds another program does. Writes bytes over the file's start, the same file (as dd
// conv=notrunc does).
inline void deedWriteOver(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
// The file cut to nothing, then written anew (as cp does).
inline void deedCopyOver(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
// bytes added at the file's end.
inline void deedGrow(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
// A new file of bytes renamed over the name (as an editor saves).
inline void deedRename(const std::string& path, const std::string& bytes) {
  const std::string aside = path + ".new";
  std::FILE* f = std::fopen(aside.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ASSERT_EQ(std::rename(aside.c_str(), path.c_str()), 0);
}

}  // namespace qdtest
