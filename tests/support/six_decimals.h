// six_decimals.h - a length as the POF and the messages write it, for tests that expect a text.
#pragma once

#include <cstdio>
#include <string>

namespace qdtest {

// v with six decimals, trailing zeros and a bare point dropped ("-0" written "0").
inline std::string sixDecimals(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", v);
  std::string out = text;
  out.erase(out.find_last_not_of('0') + 1);
  if (out.back() == '.') out.pop_back();
  return out == "-0" ? "0" : out;
}

}  // namespace qdtest
