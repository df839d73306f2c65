// library_pch.h - the standard headers most library sources include, precompiled once for the
// library's objects when QDMILL_LIBRARY_PCH is on (scripts/test.sh): a source spends about half
// its compile in them, <algorithm> with its ranges alone a third of a second. Standard headers
// only: a project header here would hide a missing include from the layering.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <numbers>
#include <source_location>
#include <string>
#include <vector>
