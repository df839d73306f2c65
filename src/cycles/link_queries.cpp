// link_queries.cpp - the query pointers of the link moves.
#include "cycles/link_queries.h"

#include "model/holder_path_check.h"
#include "model/holder_query.h"

namespace {

// The real holder queries; every install and reset starts from this pair.
const LinkQueries kReal = {holderQueryCollision, holderCheckPath};
LinkQueries g_queries = kReal;

}  // namespace

const LinkQueries& linkQueries() { return g_queries; }

void linkSetQueries(const LinkQueries* q) {
  // Starting from the real pair means a null member of q, or a null q, never keeps an earlier
  // installed fake.
  g_queries = kReal;
  if (q == nullptr) return;
  if (q->collision != nullptr) g_queries.collision = q->collision;
  if (q->checkPath != nullptr) g_queries.checkPath = q->checkPath;
}

void linkQueriesResetState() { g_queries = kReal; }
