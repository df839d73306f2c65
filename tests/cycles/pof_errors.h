// pof_errors.h - the messages a run's POF text carries, for tests that expect one message.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace qdtest {

// The messages of a POF text ("<code>,<text>" of its "0: error(...)" lines): faults, warnings
// and notes alike.
inline std::vector<std::string> errorsOf(const std::string& out) {
  std::vector<std::string> found;
  const std::regex line(R"(0: error\((\d+,[^\n]*)\)\n)");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
       ++it) {
    found.push_back((*it)[1].str());
  }
  return found;
}

}  // namespace qdtest
