// Path cleaning and dropping the last element, over tables of cases.
#include <string>

#include "lib_fixture.h"
#include "shell/services/mapping.h"

namespace {

class PathTest : public libtest::LibTest {};

TEST_F(PathTest, CleanPath) {
  const struct {
    const char16_t *In, *Out;
  } cases[] = {
      {u"fs0:/a/./b/../c", u"fs0:\\a\\c"},
      {u"FS0:\\..", u"FS0:\\"},
      {u"FS0:\\a\\..\\..", u"FS0:\\"},
      {u"a//b", u"a\\b"},
      {u"a\\..\\b", u"a\\b"},
      {u"FS0:\\dir\\.", u"FS0:\\dir\\"},
      {u"FS0:\\a\\..x", u"FS0:\\a\\..x"},
      {u"FS0:\\a\\b\\..\\..\\c\\", u"FS0:\\c\\"},
      {u"\\.\\.\\x", u"\\x"},
      {u".", u"."},
      {u"", u""},
  };
  for (const auto &c : cases) {
    std::u16string s = c.In;
    CleanPath(reinterpret_cast<CHAR16 *>(s.data()));
    EXPECT_EQ(std::u16string(s.c_str()), c.Out) << std::string(s.begin(), s.end());
  }
}

TEST_F(PathTest, DropLastPathElement) {
  const struct {
    const char16_t *In, *Out;
    bool Dropped;
  } cases[] = {
      {u"FS0:\\a\\b\\", u"FS0:\\a\\", true},
      {u"FS0:\\a\\b", u"FS0:\\a\\", true},
      {u"FS0:\\", u"FS0:\\", false},
      {u"FS0:a", u"FS0:", true},
      {u"FS0:", u"FS0:", false},
      {u"abc", u"abc", false},
  };
  for (const auto &c : cases) {
    std::u16string s = c.In;
    EXPECT_EQ(DropLastPathElement(reinterpret_cast<CHAR16 *>(s.data())), c.Dropped)
        << std::string(s.begin(), s.end());
    EXPECT_EQ(std::u16string(s.c_str()), c.Out);
  }
}

}  // namespace
