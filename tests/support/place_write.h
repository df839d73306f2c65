// place_write.h - the tests' short forms of the platform's named-output writers: a file named by
// its path, reached and written as a run reaches and writes it (platPlaceOpen, then the writer).
#pragma once

#include <errno.h>

#include <cstddef>
#include <cstdio>

#include "framework/platform.h"

namespace qdtest {

// platPlaceAppendText of path: 1; 0 with errno set; kPlatPlaceRefused (also when the way to it is
// refused).
inline int appendText(const char* path, const char* text, std::size_t n) {
  PlatPlace* place = nullptr;
  const int opened = platPlaceOpen(path, &place, nullptr, 0);
  if (opened != 1) return opened;
  const int written = platPlaceAppendText(place, text, n);
  const int err = errno;
  platPlaceClose(place);
  errno = err;
  return written;
}

// platPlaceAppendWhole (replace false) or platPlaceReplaceWhole of path: 1; 0 with errno set;
// kPlatPlaceRefused (also when the way to it is refused).
inline int writeWhole(const char* path, std::FILE* from, bool replace = false) {
  PlatPlace* place = nullptr;
  const int opened = platPlaceOpen(path, &place, nullptr, 0);
  if (opened != 1) return opened;
  const int written =
      replace ? platPlaceReplaceWhole(place, from) : platPlaceAppendWhole(place, from);
  const int err = errno;
  platPlaceClose(place);
  errno = err;
  return written;
}

// Appends text to the run's own file path as the run's modules write their files
// (platOpenNoLink: inside the anchored run folder, through its descriptor, and noted as made
// there): 1; 0 with errno set.
inline int appendRunFile(const char* path, const char* text) {
  std::FILE* f = platOpenNoLink(path, "a");
  if (f == nullptr) return 0;
  const bool ok = std::fputs(text, f) >= 0;
  return std::fclose(f) == 0 && ok ? 1 : 0;
}

}  // namespace qdtest
