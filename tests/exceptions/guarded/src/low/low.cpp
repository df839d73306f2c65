// low.cpp - entry points whose allocations all lie inside their try blocks.
#include "low/low.h"

#include <string>
#include <vector>

namespace {

// Grows with no try of its own: its callers call it inside theirs.
int lowHelper(int n) {
  std::vector<int> v;
  v.push_back(n);
  return v.back();
}

}  // namespace

int lowAllInTry(const char* dir) {
  int size = 0;
  try {
    const std::string text = std::string("dir ") + dir;
    size = static_cast<int>(text.size());
  } catch (...) {
    return -1;
  }
  return size;
}

int lowNoexcept(int n) noexcept {
  try {
    return lowHelper(n);
  } catch (...) {
    return -1;
  }
}

int lowFunctionTry(int n) try { return lowHelper(n); } catch (...) {
  return -1;
}

int lowNoGrowth(int n) { return n + 1; }
