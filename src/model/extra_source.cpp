// extra_source.cpp - the choice of the file a run reads as its extra model.
#include "model/extra_source.h"

#include <cstdio>
#include <string>

#include "framework/global_params.h"
#include "framework/param_file.h"
#include "model/model_load.h"

namespace {
bool extraNamed(const char* path) { return path != nullptr && path[0] != '\0' && path[0] != ' '; }
}  // namespace

int modelExtraSource(int count, const char* qdx, const char* file3df, double tolerance,
                     ModelExtraConvertFn convert, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 0;
  try {
    std::string chosen;
    const char* key = nullptr;
    if (count > 0 && extraNamed(qdx)) {
      char converted[kParTextSize] = {};
      key = "*EXTRA_QDX";
      chosen = convert != nullptr && convert(qdx, tolerance, converted) == 1 ? converted : qdx;
    } else if (extraNamed(file3df)) {
      key = parEntryWhere("extraPolySource") != nullptr ? "extraPolySource" : "*EXTRA_3DF";
      chosen = file3df;
    } else {
      modelSetExtraKey(nullptr);
      return 0;
    }
    modelSetExtraKey(key);
    std::snprintf(out, size, "%s", chosen.c_str());
    return 1;
  } catch (...) {
    // No memory for a path of at most a few hundred characters: the named file as it stands.
    if (extraNamed(file3df) && out != file3df) std::snprintf(out, size, "%s", file3df);
    return extraNamed(file3df) ? 1 : 0;
  }
}
