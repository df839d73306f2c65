// run_folder.cpp - the run's own temporary folder: which run made it, how deep in the host's
// runs, and its path. Making it, reaching its files through it (platAnchorFolder) and removing it
// are the platform layer's.
#include "framework/run_folder.h"

#include <errno.h>

#include <string>

#include "framework/global_params.h"
#include "framework/host_entry.h"
#include "framework/platform.h"
#include "framework/pof_writer.h"
#include "qdmill/qdmill.h"

namespace {
// Room for the base folder and the folder's own name: the path goes into "*TMP_DIR".
constexpr std::size_t kRunFolderPathMax = kParTextSize;

struct RunFolderState {
  const void* owner = nullptr;  // the record whose run made the folder; null: none open
  int hostDepth = 0;            // host runs active when it was made
  std::string path;
  PlatFileId id;       // the folder made: the path is checked against it before anything is removed
  char why[512] = "";  // why the last runFolderOpen failed where errno cannot tell it; or empty
};
RunFolderState runFolder;
void (*runFolderMadeHook)(const char* path) = nullptr;  // test seam: runs once a folder is made

// The POF writers keep the texts of named files in the open folder (pofSetRunFolder).
void runFolderForget() {
  runFolder = RunFolderState{};
  pofSetRunFolder(nullptr);
  platReleaseFolder();
}

// Removes the open folder (unless kept) and forgets it: the files the run made there, by their
// names, and then the folder when that leaves it empty. 1, or 0 with errno set.
int runFolderRemove(bool keep) {
  int ok = 1;
  if (runFolder.owner != nullptr && !keep) {
    if (platIsFolder(runFolder.path.c_str(), &runFolder.id) == 1) {
      ok = platRemoveAnchoredFolder();
    } else {
      ok = 0;  // moved or replaced: what the path names now is not the run's to remove
      errno = ESTALE;
    }
  }
  const int err = errno;
  runFolderForget();
  errno = err;
  return ok;
}
}  // namespace

const char* runFolderOpen(const void* owner, const char* base) {
  runFolder.why[0] = '\0';
  if (owner == nullptr || base == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (runFolder.owner != nullptr) {
    const bool nested = runFolder.owner != owner && hostRunDepth() > runFolder.hostDepth;
    if (nested) return runFolder.path.c_str();
    runFolderRemove(false);  // left open by a run that is over
  }
  char path[kRunFolderPathMax];
  PlatFileId id;
  if (platMakeRunFolder(base, path, sizeof path, &id, runFolder.why, sizeof runFolder.why) != 1) {
    if (runFolder.why[0] != '\0') errno = EACCES;
    return nullptr;
  }
  // The run's files are reached through the folder made, whatever its path comes to name.
  bool kept = false;
  try {
    runFolder.path = path;
    kept = platAnchorFolder(path, &id) == 1;
  } catch (...) {
    errno = ENOMEM;
  }
  if (!kept) {
    const int err = errno;
    if (platIsFolder(path, &id) == 1) platRemoveFolderTree(path);
    runFolder.path.clear();
    errno = err;
    return nullptr;
  }
  runFolder.owner = owner;
  runFolder.id = id;
  runFolder.hostDepth = hostRunDepth();
  pofSetRunFolder(runFolder.path.c_str());
  if (runFolderMadeHook != nullptr) runFolderMadeHook(runFolder.path.c_str());
  return runFolder.path.c_str();
}

void runFolderSetMadeHookForTest(void (*hook)(const char* path)) { runFolderMadeHook = hook; }

int runFolderClose(const void* owner, int keep) {
  if (owner == nullptr || runFolder.owner != owner) return 1;
  return runFolderRemove(keep == 1);
}

void runFolderSetKept(const void* owner, int keep) {
  if (owner == nullptr || runFolder.owner != owner) return;
  platKeepAnchoredFolder(keep);
}

const char* runFolderPath() {
  return runFolder.owner != nullptr ? runFolder.path.c_str() : nullptr;
}

const void* runFolderOwner() { return runFolder.owner; }

const char* runFolderProblem() { return runFolder.why[0] != '\0' ? runFolder.why : nullptr; }

int runFolderIntact() {
  if (runFolder.owner == nullptr) return 1;
  return platIsFolder(runFolder.path.c_str(), &runFolder.id);
}

void runFolderResetState() { runFolderRemove(false); }

static_assert(kPlatAnchoredKept == QDMILL_RUN_FILES_KEPT, "the host reads the kept answer");
QDMILL_API int qdCSremoveRunFiles(void) { return platRemoveAnchoredNow(); }
