// pof_stamps.h - a POF text without the lines that differ from one run of a job to the next,
// for tests and benchmarks that compare two runs' output.
#pragma once

#include <sstream>
#include <string>

namespace qdtest {

// The text without its "ucid", "time" and "elapsed" lines (the job id, the time of day the file
// was written and the run's time): what two runs of one job must share.
inline std::string withoutRunStamps(const std::string& pof) {
  std::istringstream in(pof);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find(": ucid(") != std::string::npos || line.find(": time(") != std::string::npos ||
        line.find(": elapsed(") != std::string::npos) {
      continue;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace qdtest
