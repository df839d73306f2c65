// path_join.cpp - folder and file name joined with one separator.
#include "framework/path_join.h"

#include <climits>
#include <cstdio>
#include <cstring>

#ifdef PATH_MAX
static_assert(kPathTextSize >= PATH_MAX, "a path as long as the system takes fits kPathTextSize");
#endif

void pathExcerpt(char* out, std::size_t size, const char* path, std::size_t room) {
  if (out == nullptr || size == 0) return;
  out[0] = '\0';
  if (path == nullptr) return;
  if (room < kPathExcerptMin) room = kPathExcerptMin;
  const std::size_t len = std::strlen(path);
  if (len <= room) {
    std::snprintf(out, size, "%s", path);
    return;
  }
  // a third of the room for the start, the rest for the end, which names the file
  const std::size_t head = (room - 3) / 3;
  const std::size_t tail = room - 3 - head;
  std::snprintf(out, size, "%.*s...%s", static_cast<int>(head), path, path + len - tail);
}

int pathJoinDirName(char* out, std::size_t size, const char* dir, const char* name) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  if (dir == nullptr || name == nullptr) return 0;
  const std::size_t len = std::strlen(dir);
  const bool separated = len == 0 || dir[len - 1] == '/' || dir[len - 1] == '\\';
  const int n = std::snprintf(out, size, "%s%s%s", dir, separated ? "" : "/", name);
  if (n < 0 || static_cast<std::size_t>(n) >= size) {
    out[0] = '\0';
    return 0;
  }
  return 1;
}
