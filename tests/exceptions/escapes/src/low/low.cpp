// low.cpp - entry points whose try blocks leave an allocation outside them.
#include "low/low.h"

#include <string>
#include <vector>

namespace {

// Grows with no try of its own.
int lowHelper(int n) {
  std::vector<int> v;
  v.push_back(n);
  return v.back();
}

}  // namespace

int lowBeforeTry(const char* dir) {
  const std::string text = std::string("dir ") + dir;
  try {
    return static_cast<int>(text.size());
  } catch (...) {
    return -1;
  }
}

int lowInHandler(int n) {
  try {
    return lowHelper(n);
  } catch (...) {
    std::vector<int> kept(4, n);
    return kept.back();
  }
}

int lowThroughHelper(int n) {
  const int first = lowHelper(n);
  try {
    return first + lowHelper(n);
  } catch (...) {
    return -1;
  }
}

int lowAfterTry(int n) {
  std::vector<int> v;
  try {
    v.reserve(4);
  } catch (...) {
    return -1;
  }
  v.push_back(n);
  return static_cast<int>(v.size());
}
