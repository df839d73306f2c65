// debug_switch.h - the geometry's debug switch and the run's folder for the tests of the dumps:
// the switch file in a private home folder of the test's working folder with $HOME pointed there,
// and a run folder opened as a run opens it, where every dump goes.
#pragma once

#include <string>

#include "support/home_guard.h"

namespace qdtest {

// While it lives: "home" (mode 0700) in the working folder holds "wogdebug.info" with text, $HOME
// names that folder by its absolute path, and the switch is undecided (the next geoDebugOn reads
// the file). Afterwards $HOME is as it was and the switch undecided again.
class DebugSwitch {
 public:
  explicit DebugSwitch(const std::string& text = "DEBUG 1\n");
  ~DebugSwitch();
  DebugSwitch(const DebugSwitch&) = delete;
  DebugSwitch& operator=(const DebugSwitch&) = delete;
  // The switch file's absolute path.
  const std::string& file() const { return file_; }

 private:
  HomeGuard home_;
  std::string file_;
};

// While it lives: the run's own folder, made in the working folder as a run makes it
// (runFolderOpen), so that the dumps have their place; removed at the end with the files made in
// it.
class RunFolder {
 public:
  RunFolder();
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  // The folder's path and the path of a file in it.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  int owner_ = 0;  // its address stands for the run that made the folder
  std::string path_;
};

}  // namespace qdtest
