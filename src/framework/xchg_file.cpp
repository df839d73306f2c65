// xchg_file.cpp - opening exchange files and handing out their elements. Standard input may be a
// regular file, a pipe or a terminal that the host still needs, so it is never closed here.
#include "framework/xchg_file.h"

#include <cstdlib>
#include <cstring>

#include "framework/memory.h"
#include "framework/platform.h"

namespace {
constexpr std::size_t kPathMax = 511;

struct XchgFileState {
  int lastOpenKind = kPlatNoFile;  // what the last xchgOpen found at its path
};
XchgFileState xchgFileState;

// Opens the stream a path names: standard input, a name under HOME, or a plain file. Only a
// regular file is opened: a folder, FIFO or device is refused at once (*kind kPlatOtherFile).
std::FILE* xchgOpenPath(const char* path, int* kind) {
  if (std::strcmp(path, "| stdin") == 0) {
    *kind = kPlatRegularFile;
    return stdin;
  }
  if (path[0] != '~') return platOpenInput(path, kind);
  const char* home = platHomeDir();
  if (home == nullptr) return nullptr;
  const std::size_t homeLen = std::strlen(home);
  const std::size_t restLen = std::strlen(path + 1);
  if (homeLen + restLen > kPathMax) return nullptr;
  char full[kPathMax + 1];
  std::memcpy(full, home, homeLen);
  std::memcpy(full + homeLen, path + 1, restLen + 1);
  return platOpenInput(full, kind);
}
}  // namespace

int xchgLastOpenKind() { return xchgFileState.lastOpenKind; }

void xchgFileResetState() { xchgFileState = XchgFileState{}; }

std::FILE* xchgOpen(const char* path, XchgHeader* header) {
  xchgFileState.lastOpenKind = kPlatNoFile;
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
