// home_guard.h - $HOME changed for a test and put back as it was however the test ends: a
// restore written after an ASSERT is passed over when the ASSERT fails, and every later test of
// the program then ran under the changed HOME.
#pragma once

#include <cstdlib>
#include <string>

namespace qdtest {

// While it lives HOME may be changed (set); afterwards it is as it was when the guard was made
// (unset, if it was).
class HomeGuard {
 public:
  HomeGuard() {
    const char* home = std::getenv("HOME");
    had_ = home != nullptr;
    if (had_) old_ = home;
  }
  ~HomeGuard() {
    if (had_) {
      ::setenv("HOME", old_.c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  HomeGuard(const HomeGuard&) = delete;
  HomeGuard& operator=(const HomeGuard&) = delete;
  // HOME set to value (null: unset). false when the system refused.
  bool set(const char* value) {
    return value != nullptr ? ::setenv("HOME", value, 1) == 0 : ::unsetenv("HOME") == 0;
  }
  bool set(const std::string& value) { return set(value.c_str()); }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace qdtest
