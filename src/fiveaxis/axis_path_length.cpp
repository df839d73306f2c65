// axis_path_length.cpp - the length of a stretch of a toolpath.
#include "fiveaxis/axis_path_length.h"

#include <algorithm>

#include "geometry/path_list.h"

double axisPathLength(int last, int first, const PathList* path) {
  if (path == nullptr || path->count == 0) return 0.0;
  first = std::max(first, 0);
  last = std::min(last, path->count - 1);
  double sum = 0.0;
  for (int i = first + 1; i <= last; ++i)
    sum += vecDistance(path->positions[i - 1], path->positions[i]);
  return sum;
}
