/*
 * Pins down how branch and periodicity codes in a request are read, both as a delimited list and
 * as a single typed code. Malformed lists raise BadRequest, while a bad single code raises
 * Refusal.
 */
#include "server/rules/access.h"

#include "server/rules/dispatcher.h"

#include <gtest/gtest.h>

using cmpserver::BadRequest;
using cmpserver::Internal::CodeSelection;
using cmpserver::Internal::normalizeCode;
using cmpserver::Internal::parseCodeSelection;
using cmpserver::Internal::Refusal;

TEST(Access, CodeSelectionsReadTheirForms)
{
    struct Case {
        const char* text;
        bool all;
        std::vector<std::string> codes;
    };
    // "T" selects all and "_" none. In "_1_A1_1_" the 1 is padded to 0001 and its repeat dropped,
    // while A1 keeps its length because only digits are padded.
    for (const Case& c : {Case{"T", true, {}}, Case{"_", false, {}},
                          Case{"_0001_0002_", false, {"0001", "0002"}},
                          Case{"_1_A1_1_", false, {"0001", "A1"}},
                          Case{"_ 7 _", false, {"0007"}}}) {
        SCOPED_TRACE(c.text);
        const CodeSelection s = parseCodeSelection(c.text, 4, "filiais");
        EXPECT_EQ(s.all, c.all);
        EXPECT_EQ(s.codes, c.codes);
    }
}

TEST(Access, MalformedOrHostileListsAreBadRequests)
{
    // "_00001_" fails for exceeding four characters, and "t" because the letter's case matters.
    for (const char* text : {"", "0001", "_0001", "0001_", "__", "_0001__0002_",
                             "_0001'; DROP TABLE X;--_", "_00001_", "_A B_", "_ção_", "t"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(parseCodeSelection(text, 4, "filiais"), BadRequest);
    }
}

TEST(Access, TypedCodesAreAdjustedOrRefused)
{
    EXPECT_EQ(normalizeCode("1", 4, "filial"), "0001");
    EXPECT_EQ(normalizeCode(" 12 ", 4, "filial"), "0012");
    EXPECT_EQ(normalizeCode("AB", 4, "filial"), "AB");
    EXPECT_EQ(normalizeCode("5", 2, "periodicidade"), "05");
    for (const char* text : {"", "   ", "00001", "A-1", "0001'--", "ABCDE"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(normalizeCode(text, 4, "filial"), Refusal);
    }
}
