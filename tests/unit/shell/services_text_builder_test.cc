// TextBuilder: appends, formatted appends, cuts and the hand-over, and that
// a failed allocation anywhere leaves no text and no block behind.
#include <gtest/gtest.h>

#include <string>

#include "shell/services/text_builder.h"
#include "unit/common/pool_fixture.h"

namespace {
std::u16string Take(TextBuilder &B) {
  CHAR16 *text = B.Take();
  std::u16string s = text ? std::u16string(text) : u"<null>";
  rt::Free(text);
  return s;
}

TEST(TextBuilder, AppendsAndHandsOn) {
  pool_fixture::Scope pool;
  {
    TextBuilder b;
    EXPECT_EQ(std::u16string(b.Text()), u"");
    b.Append(u"map");
    b.Append(nullptr);
    b.Append(u"pings", 4);
    b.AppendChar(u',');
    b.AppendFormat(u"%d-%s", 42, u"x");
    EXPECT_EQ(b.Length(), 12u);
    EXPECT_EQ(std::u16string(b.Text()), u"mapping,42-x");
    b.Truncate(7);
    b.Truncate(99);
    EXPECT_EQ(Take(b), u"mapping");
    // Taken: the builder starts again, and an empty one gives "".
    EXPECT_EQ(Take(b), u"");
    b.Append(u"left to the destructor");
  }
  EXPECT_EQ(pool.Leaked(), 0);
}

// Each allocation the build makes fails in turn: the failure sticks, later
// appends do nothing, Take gives null and nothing is left allocated.
TEST(TextBuilder, EveryFailedAllocationIsRemembered) {
  pool_fixture::Scope pool;
  auto build = [](TextBuilder &b) {
    for (int i = 0; i < 200; ++i) {
      b.Append(u"word ");
      b.AppendFormat(u"%d;", i);
    }
  };
  TextBuilder whole;
  build(whole);
  const std::u16string expected(whole.Text());
  bool reachedEnd = false;
  for (long k = 0; !reachedEnd && k < 64; ++k) {
    long live = pool_fixture::Pool().Live;
    {
      pool.FailAfter(k);
      TextBuilder b;
      build(b);
      reachedEnd = !b.Failed();
      if (reachedEnd) {
        EXPECT_EQ(std::u16string(b.Text()), expected);
      } else {
        EXPECT_EQ(b.Length(), 0u) << "allocation " << k;
        b.Append(u"more");
        EXPECT_EQ(b.Take(), nullptr) << "allocation " << k;
      }
    }
    EXPECT_EQ(pool_fixture::Pool().Live, live) << "allocation " << k;
  }
  pool_fixture::Pool().FailAt = -1;
  EXPECT_TRUE(reachedEnd);
}
}  // namespace
