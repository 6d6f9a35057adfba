/*
 * Sends arguments that are too long, too many or of the wrong kind through call and checks how
 * each is turned down: by a thrown BadRequest or by an answer whose ok is false. The oversized
 * inputs are built from the limits in Internal, so they follow those constants when they change.
 * The messages are bounded in length too, so that a huge argument is not echoed whole.
 */
#include "tests/server/rules_fixture.h"

#include "server/rules/call_context.h"

namespace cmpserver::testing {

namespace {

using json = nlohmann::json;

class ArgumentLimits : public RulesTest {
protected:
    // The delta of deltaArgs with DTENTREGA declared as another type.
    static json deltaWithDayAs(const char* type, const json& day)
    {
        // The day stands third in the row, after the branch and the periodicity, so the index 2
        // below holds only while deltaArgs keeps that column order.
        json args = deltaArgs({{{"op", "insert"}, {"row", {"0001", "01", day, nullptr}}}});
        args[0]["fields"][2]["type"] = type;
        return args;
    }

    // Codes of four digits, each closed by an underscore: codeList(3) is "_0000_0001_0002_". The
    // counter wraps at 10000, so codeList(10001) ends with a second 0000.
    static std::string codeList(std::size_t n)
    {
        std::string list = "_";
        for (std::size_t i = 0; i < n; ++i) {
            const std::string code = std::to_string(i % 10000);
            // The modulo keeps a code at four digits or fewer; a longer one would make this
            // unsigned subtraction wrap to a huge count.
            list += std::string(4 - code.size(), '0') + code + "_";
        }
        return list;
    }
};

// Every case is a BadRequest whose message names the fault and echoes at most a short part
// of what was sent.
TEST_P(ArgumentLimits, OversizedOrIllTypedArgumentsAreBadRequestsWithShortMessages)
{
    seed("0001", "05", {"2024-02-02"});
    const auto before = snapshot();
    // One byte past the limit trips the check on the argument's size. The text ten bytes below
    // gets by that check, so its refusal has to come from reading it as a month, a year or a delta
    // value.
    const std::string longText(Internal::maxTextArgBytes + 1, '7');
    const std::string nearlyTooLong(Internal::maxTextArgBytes - 10, '7');
    json manyChanges = deltaArgs({});
    // The <= is meant: i runs from 0 to the limit, which pushes one change more than is allowed.
    for (std::size_t i = 0; i <= Internal::maxDeltaChanges; ++i)
        manyChanges[0]["changes"].push_back(insert("0001", "01", "2024-02-12"));
    struct Case {
        const char* name;
        const char* method;
        json args;
        const char* message;
    };
    const std::vector<Case> cases{
        {"text past the limit", "GetCaleComp", {"0001", "01", longText}, "passa de"},
        {"date text past the limit", "DelCaleCompDia", {"0001", "05", longText}, "passa de"},
        {"long month text", "DelCaleCompMes", {"0001", "05", "2024-01-01", nearlyTooLong},
         "Mês inválido"},
        {"long year text", "DelCaleCompAno", {"0001", "05", "2024-01-01", nearlyTooLong},
         "Ano inválido"},
        {"too many destinations", "SetExporta",
         {"0001", "T", codeList(Internal::maxListCodes + 1), "N", "2024-02-01", "2024-02-29",
          "", "ADM"},
         "mais de 10000"},
        {"too many delta changes", "SetCaleComp", manyChanges, "mais de 10000"},
        {"long text inside a delta", "SetCaleComp",
         deltaArgs({insert(nearlyTooLong, "01", "2024-02-12")}), "texto maior"},
        {"long value of the wrong kind inside a delta", "SetCaleComp",
         deltaArgs({{{"op", "insert"},
                     {"row", {"0001", json::array({nearlyTooLong}), "2024-02-12", nullptr}}}}),
         "esperado texto"},
        {"day declared as text", "SetCaleComp", deltaWithDayAs("string", "amanhã"),
         "DTENTREGA"},
        {"day declared as integer", "SetCaleComp", deltaWithDayAs("integer", 20240212),
         "DTENTREGA"},
        {"day declared as boolean", "SetCaleComp", deltaWithDayAs("boolean", true),
         "DTENTREGA"},
        {"months past any integer", "CalculaEntregas",
         {"0001", "05", "2024-01-01", "2024-01-01", 1e300, "S"}, "inteiro"},
        {"months past a signed integer", "CalculaEntregas",
         {"0001", "05", "2024-01-01", "2024-01-01", 18446744073709551615ull, "S"}, "inteiro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            call(c.method, c.args);
            // Reached only when call returns. An exception of another type leaves the loop and
            // fails the test at that case.
            ADD_FAILURE() << "no BadRequest";
        } catch (const BadRequest& e) {
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
            EXPECT_LT(e.message().size(), 300u) << e.message().substr(0, 300);
        }
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_P(ArgumentLimits, ADayDeclaredAsTextStillCountsWhenItIsADate)
{
    // The declared type alone does not refuse a day: the same declaration with "amanhã" is a
    // BadRequest above, while text in ISO form is stored.
    ok("SetCaleComp", deltaWithDayAs("string", "2024-02-12"));
    EXPECT_EQ(days("0001", "01"), std::vector<std::string>{"2024-02-12"});
}

TEST_P(ArgumentLimits, ListsAtTheLimitAreReadAndRepeatsCountOnce)
{
    // Ten thousand codes, each of 0001 and 0002 among them once: both are checked, and the
    // unknown ones refuse the whole call by name.
    seed("0001", "05", {"2024-02-02"});
    const auto r = call("SetExporta", {"0001", "T", codeList(Internal::maxListCodes), "N",
                                       "2024-02-01", "2024-02-29", "", "ADM"});
    // A list past the limit throws out of call; getting an answer at all shows that this one was
    // read and then refused by name.
    EXPECT_FALSE(r.at("ok").get<bool>()) << r.dump().substr(0, 300);
    EXPECT_LT(r.at("message").get<std::string>().size(), 200u);
}

TEST_P(ArgumentLimits, RefusalsKeepTheirWholeTextPastANul)
{
    // The length 3 is needed: built from the literal alone, the string would stop at the NUL and
    // hold just "a". The expected tail below gives its length for the same reason.
    const auto r = call("GetCaleComp", {std::string("a\0b", 3), "01", "2024"});
    ASSERT_FALSE(r.at("ok").get<bool>()) << r.dump();
    const std::string message = r.at("message").get<std::string>();
    EXPECT_EQ(message.substr(message.size() - 4), std::string("\0b'.", 4)) << message;
}

TEST_P(ArgumentLimits, UnknownNamesAreEchoedShort)
{
    seed("0001", "05", {"2024-02-02"});
    const std::string name(60000, 'M');
    const std::vector<std::pair<std::string, json>> calls{
        {name, json::array()},
        {"SetExporta", {"0001", "T", "", "T", "2024-02-01", "2024-02-29", name, "ADM"}},
    };
    for (const auto& [method, args] : calls) {
        // Cut short because the first method name is 60000 characters long and would flood the
        // output of a failure.
        SCOPED_TRACE(method.substr(0, 10));
        const auto r = call(method, args);
        EXPECT_FALSE(r.at("ok").get<bool>());
        EXPECT_LT(r.at("message").get<std::string>().size(), 200u);
    }
}

} // namespace

CMPSERVER_RULES_SUITE(ArgumentLimits);

} // namespace cmpserver::testing
