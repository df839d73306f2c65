// test_cfg_key_list.cpp - qdCSgetCfgKey: the keys of a configuration source as a host receives
// them, checked against the keyword table and the block at load (the values the library reads a
// source into) and against the framework's list of the keys it reads beyond the block.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/global_params.h"
#include "framework/param_keys.h"
#include "qdmill/qdmill.h"

namespace {
// The number a row's default text says, read as strtod does in the "C" locale (the test keeps
// that locale); a point's three numbers are read one after another.
bool sameNumber(const char* text, double want) {
  char* end = nullptr;
  const double got = std::strtod(text, &end);
  return end != text && std::fabs(got - want) <= 5e-6 * std::fabs(want);
}

void expectDefaultOf(const ParamKeyword& row, const char* value) {
  ASSERT_NE(value, nullptr) << row.key;
  switch (row.type) {
    case kParTypeShort:
      EXPECT_TRUE(sameNumber(value, *static_cast<const std::int16_t*>(row.target))) << value;
      break;
    case kParTypeLong:
      EXPECT_TRUE(sameNumber(value, *static_cast<const std::int32_t*>(row.target))) << value;
      break;
    case kParTypeDouble:
      EXPECT_TRUE(sameNumber(value, *static_cast<const double*>(row.target))) << value;
      break;
    case kParTypePoint: {
      const auto* p = static_cast<const double*>(row.target);
      const char* at = value;
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(sameNumber(at, p[i])) << value << " number " << i;
        at = std::strchr(at, ' ');
        if (at == nullptr) {
          EXPECT_EQ(i, 2) << value;
          break;
        }
        ++at;
      }
      break;
    }
    case kParTypeText: EXPECT_STREQ(value, static_cast<const char*>(row.target)); break;
    default: FAIL() << row.key << ": type " << row.type;
  }
}
}  // namespace

// Section 0 is the keyword table in its order with the block's defaults; section 1 the framework's
// own keys in theirs, without defaults; every row has a unit and a meaning; the list ends with
// null.
TEST(CfgKeyList, RowsAreTheTablesTheLibraryReadsWith) {
  parRunReset();
  int i = 0;
  for (const ParamKeyword* row = parKeywordTable(); row->key != nullptr; ++row, ++i) {
    const QdmillCfgKey* k = qdCSgetCfgKey(i);
    ASSERT_NE(k, nullptr) << "row " << i;
    SCOPED_TRACE(row->key);
    EXPECT_STREQ(k->key, row->key);
    EXPECT_EQ(k->section, 0);
    EXPECT_EQ(k->form, 0);
    expectDefaultOf(*row, k->value);
  }
  for (const ParKnownKey& known : parFrameworkCfgKeys()) {
    const QdmillCfgKey* k = qdCSgetCfgKey(i++);
    ASSERT_NE(k, nullptr) << known.name;
    EXPECT_STREQ(k->key, known.name);
    EXPECT_EQ(k->section, 1);
    EXPECT_EQ(k->form, static_cast<int>(known.form)) << known.name;
    EXPECT_EQ(k->value, nullptr) << known.name;
  }
  EXPECT_EQ(qdCSgetCfgKey(i), nullptr);
  EXPECT_EQ(qdCSgetCfgKey(-1), nullptr);
  for (int j = 0; j < i; ++j) {
    const QdmillCfgKey* k = qdCSgetCfgKey(j);
    EXPECT_TRUE(k->unit != nullptr && k->unit[0] != '\0') << k->key;
    EXPECT_TRUE(k->meaning != nullptr && k->meaning[0] != '\0') << k->key;
  }
}

// The defaults are written as "%g" in the "C" locale, whatever locale the host set: a decimal
// comma never reaches a host. Known texts pin the form.
TEST(CfgKeyList, DefaultsAreCLocaleNumbers) {
  const char* const german[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
  bool comma = false;
  for (const char* name : german) comma = comma || std::setlocale(LC_NUMERIC, name) != nullptr;
  auto valueOf = [](const char* key) -> std::string {
    for (int i = 0; const QdmillCfgKey* k = qdCSgetCfgKey(i); ++i) {
      if (std::strcmp(k->key, key) == 0) return k->value == nullptr ? "(null)" : k->value;
    }
    return "(missing)";
  };
  EXPECT_EQ(valueOf("*FRRADIUS"), "4");
  EXPECT_EQ(valueOf("*TIEF"), "-10000");
  EXPECT_EQ(valueOf("*PRECISION"), "0.01");
  EXPECT_EQ(valueOf("*TMP_DIR"), ".");
  EXPECT_EQ(valueOf("*APPROX"), "");
  EXPECT_EQ(valueOf("*JOBNAME"), "(null)");
  std::setlocale(LC_NUMERIC, "C");
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed";
}
