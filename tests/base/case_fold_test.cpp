#include "base/case_fold.h"

#include <gtest/gtest.h>

namespace tillane {

TEST(LowerUnicode, FoldsTheScriptsShopsTypeIn) {
  struct Case {
    const char* rule;
    const char* in;
    const char* out;
  } cases[] = {
      {"ASCII", "Panadol 500MG", "panadol 500mg"},
      {"Latin-1 capitals", "\xC3\x89\x43LAIR \xC3\x80", "\xC3\xA9\x63lair \xC3\xA0"},  // ÉCLAIR À
      {"the multiplication sign is no letter", "2\xC3\x97" "3", "2\xC3\x97" "3"},
      {"sharp s has no capital here", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},
      {"Latin Extended-A pairs", "\xC4\x80\xC5\x81\xC5\xBD", "\xC4\x81\xC5\x82\xC5\xBE"},  // ĀŁŽ
      {"capital Y with diaeresis", "\xC5\xB8", "\xC3\xBF"},
      {"dotted capital I keeps its dot", "\xC4\xB0", "i\xCC\x87"},
      {"Greek", "\xCE\xA3\xCE\x86\xCE\x8C", "\xCF\x83\xCE\xAC\xCF\x8C"},  // ΣΆΌ
      {"Cyrillic", "\xD0\x96\xD0\x81", "\xD0\xB6\xD1\x91"},              // ЖЁ
      {"Armenian", "\xD4\xB1", "\xD5\xA1"},                              // Ա
      {"Vietnamese letters", "\xE1\xBA\xA0", "\xE1\xBA\xA1"},            // Ạ
      {"full-width Latin", "\xEF\xBC\xA1", "\xEF\xBD\x81"},              // Ａ
      {"Urdu has no case", "\xD9\xBE\xD9\x86\xD8\xA7\xDA\x88\xD9\x88\xD9\x84",
       "\xD9\xBE\xD9\x86\xD8\xA7\xDA\x88\xD9\x88\xD9\x84"},
      {"a stray byte stays as it is", "A\xFF" "B", "a\xFF" "b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_unicode(c.in), c.out) << c.rule;
}

}  // namespace tillane
