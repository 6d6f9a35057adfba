/*
 * Checks the text helpers for fixed-width codes and for code lists written between underscores.
 * The helpers are free functions, while CodeList parses a list and writes the same form back.
 */
#include "platform/core/errors.h"
#include "platform/core/text.h"

#include <gtest/gtest.h>

using namespace hostfw;

TEST(Text, AjustaPadsDigitCodesAndLeavesOthers)
{
    struct Case {
        const char* in;
        int width;
        const char* out;
    };
    // Only all-digit text is padded; letters, blanks and text already wide enough pass through
    // uncut. Trailing spaces are dropped before padding, so "12  " at width 10 becomes eight zeros
    // and "12".
    for (const Case& c : std::initializer_list<Case>{{"24", 4, "0024"},
                                                     {"1", 4, "0001"},
                                                     {"AB", 4, "AB"},
                                                     {"1A", 4, "1A"},
                                                     {"", 4, ""},
                                                     {"    ", 4, "    "},
                                                     {"12345", 4, "12345"},
                                                     {"0024", 4, "0024"},
                                                     {"7", 2, "07"},
                                                     {"12  ", 10, "0000000012"}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Ajusta(c.in, c.width), c.out);
    }
}

TEST(Text, EmptyStringAndStrZero)
{
    EXPECT_TRUE(EmptyString(""));
    EXPECT_TRUE(EmptyString("   "));
    EXPECT_FALSE(EmptyString(" a "));
    EXPECT_EQ(StrZero(3, 2, 0), "03");
    EXPECT_EQ(StrZero(12, 2, 0), "12");
    EXPECT_EQ(StrZero(9, 4, 0), "0009");
    // Longer than any fixed buffer, whole.
    EXPECT_EQ(std::stod(StrZero(1e200, 3, 0)), 1e200);
    // The width counts the point and the decimals: 146 zeros plus the four characters of "7.00"
    // make 150.
    EXPECT_EQ(StrZero(7, 150, 2), std::string(146, '0') + "7.00");
}

TEST(Text, CodeListsReadAndWriteTheirForm)
{
    EXPECT_TRUE(CodeList::parse("T").all);
    // Empty text means no choice was made, while "_" is a choice that holds no codes.
    EXPECT_FALSE(CodeList::parse("").chosen);
    EXPECT_TRUE(CodeList::parse("_").codes.empty());
    EXPECT_TRUE(CodeList::parse("_").chosen);
    auto l = CodeList::parse("_0001_0002_0010_");
    EXPECT_EQ(l.codes, (std::vector<std::string>{"0001", "0002", "0010"}));
    EXPECT_EQ(l.text(), "_0001_0002_0010_");
    // A list needs both outer underscores, and no code between them may be empty.
    for (const char* bad : {"0001", "_0001", "__", "_a__b_", "X"})
        EXPECT_THROW(CodeList::parse(bad), Error) << bad;
}
