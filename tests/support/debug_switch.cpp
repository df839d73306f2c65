// debug_switch.cpp - the debug switch in a private home folder and a run folder for the dump tests.
#include "support/debug_switch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "framework/run_folder.h"
#include "geometry/geo_error.h"
#include "support/temp_dir.h"

namespace qdtest {

DebugSwitch::DebugSwitch(const std::string& text) {
  std::error_code ec;
  const std::string folder = (std::filesystem::current_path(ec) / "home").string();
  ::mkdir(folder.c_str(), 0700);
  ::chmod(folder.c_str(), 0700);
  file_ = folder + "/" + kGeoDebugSwitchFile;
  writeFile(file_, text);
  ::chmod(file_.c_str(), 0600);
  home_.set(folder);
  geoDebugResetState();
}

DebugSwitch::~DebugSwitch() { geoDebugResetState(); }  // HOME put back by home_

RunFolder::RunFolder() {
  const char* made = runFolderOpen(&owner_, ".");
  if (made == nullptr) {
    ADD_FAILURE() << "no run folder can be made here";
    return;
  }
  path_ = made;
}

RunFolder::~RunFolder() { runFolderClose(&owner_, 0); }

}  // namespace qdtest
