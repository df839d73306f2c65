// xchg_file.cpp - opening exchange files and handing out their elements. Standard input may be a
// regular file, a pipe or a terminal that the host still needs, so it is never closed here.
#include "framework/xchg_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/memory.h"
#include "framework/param_file.h"
#include "framework/path_join.h"
#include "framework/platform.h"

namespace {
// A name under HOME as long as the system takes, its zero not counted.
constexpr std::size_t kPathMax = kPathTextSize - 1;

struct XchgFileState {
  int lastOpenKind = kPlatNoFile;  // what the last xchgOpen found at its path
};
XchgFileState xchgFileState;

// The name of the file a path names under HOME ('~' first), as the parameter files take it
// (parHomePath), into *full; false with errno set when HOME is not set (ENOENT), the name is
// longer than kPathMax (ENAMETOOLONG) or there is no memory for it (ENOMEM).
bool xchgHomeName(const char* path, std::string* full) {
  if (platHomeDir() == nullptr) {
    errno = ENOENT;
    return false;
  }
  try {
    *full = parHomePath(path);
  } catch (...) {
    errno = ENOMEM;
    return false;
  }
  if (full->size() > kPathMax) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Opens the stream a path names: standard input, a name under HOME, or a plain file. Only a
// regular file is opened: a folder, FIFO or device is refused at once (*kind kPlatOtherFile).
std::FILE* xchgOpenPath(const char* path, int* kind) {
  if (std::strcmp(path, "| stdin") == 0) {
    *kind = kPlatRegularFile;
    return stdin;
  }
  if (path[0] != '~') return platOpenInput(path, kind);
  std::string full;
  if (!xchgHomeName(path, &full)) return nullptr;
  return platOpenInput(full.c_str(), kind);
}
}  // namespace

int xchgLastOpenKind() { return xchgFileState.lastOpenKind; }

bool xchgInputChanged(const char* path) {
  if (path == nullptr || path[0] != '~') return platInputChanged(path);
  std::string full;
  return xchgHomeName(path, &full) && platInputChanged(full.c_str());
}

const char* xchgInputProblem(const char* path) {
  if (path == nullptr || path[0] != '~') return platInputProblem(path);
  if (platHomeDir() == nullptr) return "a name beginning with ~ and HOME not set";
  std::string full;
  if (!xchgHomeName(path, &full)) return std::strerror(errno);
  return platInputProblem(full.c_str());
}

void xchgFileResetState() { xchgFileState = XchgFileState{}; }

std::FILE* xchgOpen(const char* path, XchgHeader* header) {
  xchgFileState.lastOpenKind = kPlatNoFile;
  xchgHeaderRefusalClear();
  if (header == nullptr) return nullptr;
  xchgHeaderFree(header);
  if (path == nullptr) return nullptr;
  std::FILE* f = xchgOpenPath(path, &xchgFileState.lastOpenKind);
  if (f == nullptr) return nullptr;
  if (xchgReadHeader(f, header) != 1) {
    xchgClose(f);
    return nullptr;
  }
  return f;
}

void xchgClose(std::FILE* stream) {
  if (stream == nullptr) return;
  if (stream == stdin) {
    std::clearerr(stream);
    return;
  }
  std::fclose(stream);
}

int xchgNextElement(std::FILE* stream, XchgElement* element) {
  if (element == nullptr) return 0;
  xchgElementClear(element);
  if (stream == nullptr) return 0;
  return xchgLexElement(stream, element);
}

int xchgElementFromText(const char** cursor, XchgElement* element) {
  if (element == nullptr) return 0;
  xchgElementClear(element);
  return xchgLexFromText(cursor, element);
}
