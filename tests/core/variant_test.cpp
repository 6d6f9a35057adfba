/*
 * Checks the Variant value type: its two kinds of emptiness, its conversions and its ordering. A
 * conversion that cannot be made throws instead of giving a default.
 */
#include "platform/core/errors.h"
#include "platform/core/variant.h"

#include <gtest/gtest.h>

using namespace hostfw;

TEST(Variant, UnassignedIsNotNull)
{
    Variant u;
    EXPECT_TRUE(u.isUnassigned());
    EXPECT_FALSE(u.isNull());
    // Unassigned reads as empty text, whereas null refuses toText, so callers must test for null
    // first.
    EXPECT_EQ(u.toText(), "");
    EXPECT_TRUE(Variant::null().isNull());
    EXPECT_FALSE(Variant::null() == u);
}

TEST(Variant, ValuesWithoutTextFormRefuseText)
{
    EXPECT_THROW(Variant::null().toText(), Error);
    EXPECT_THROW(Variant(std::vector<Variant>{1, 2}).toText(), Error);
}

TEST(Variant, ConvertsBetweenKinds)
{
    EXPECT_EQ(Variant(2024).toText(), "2024");
    EXPECT_EQ(Variant("2024").toInteger(), 2024);
    EXPECT_THROW(Variant("20x4").toInteger(), Error);
    EXPECT_EQ(Variant("2024-03-05").toDate(), Date(2024, 3, 5));
    // The text has the right shape, but 30 February does not exist, so the conversion throws.
    EXPECT_THROW(Variant("2024-02-30").toDate(), Error);
    EXPECT_EQ(Variant(Date(2024, 3, 5)).toText(), "2024-03-05");
    EXPECT_TRUE(Variant(true).toBool());
    EXPECT_THROW(Variant(true).toDate(), Error);
}

TEST(Variant, ComparesForSorting)
{
    // Null sorts below a value, and integers compare with fractions by amount.
    EXPECT_LT(Variant::compare(Variant::null(), Variant(1)), 0);
    EXPECT_LT(Variant::compare(Variant(1), Variant(2.5)), 0);
    EXPECT_GT(Variant::compare(Variant(Date(2024, 3, 5)), Variant(Date(2024, 3, 4))), 0);
    EXPECT_EQ(Variant::compare(Variant("a"), Variant("a")), 0);
}
