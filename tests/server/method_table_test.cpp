// The checks the method table must pass when it compiles, on tables spoilt one way each, and
// the table's refusal reasons against docs/protocol.md's catalogue.
#include "server/rules/method_table.h"
#include "tests/net/protocol_doc.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cmpserver::Internal {
namespace {

// Serves only to fill a descriptor's run pointer; the checks look at how a method is described,
// not at what it returns.
MethodResult nothing(CallContext&, CallArgs&)
{
    return std::nullopt;
}

// The other way to answer, needed for the case that sets both ways at once.
void writeNothing(CallContext&, CallArgs&, std::string&) {}

ChangeScope noScope(CallContext&, const CallArgs&)
{
    return {};
}

TEST(MethodTable, EachCheckNamesTheMethodThatFailsIt)
{
    // Both descriptors must satisfy every check listed below, as each check is first run on these
    // two alone. A new check that rejects either one needs them adapted first.
    const MethodDescriptor read{.name = "GetX", .run = &nothing};
    const MethodDescriptor change{
        .name = "SetX", .run = &nothing, .writes = Writes::Commits, .history = &noScope};
    using Check = std::string_view (*)(std::span<const MethodDescriptor>);
    struct Case {
        const char* what;
        Check check;
        MethodDescriptor spoilt;
    };
    // Only Writes::Commits calls for a history scope, so a dry run that has one is refused like a
    // read. Running where the call arrives is stricter: it is barred to commits and dry runs
    // alike. The last case adds the sound change again, so only its repeated name is wrong.
    const std::vector<Case> cases{
        {"a change without its history scope", &changeWithoutHistory,
         {.name = "SetY", .run = &nothing, .writes = Writes::Commits}},
        {"a read with a history scope", &historyWithoutChange,
         {.name = "GetY", .run = &nothing, .history = &noScope}},
        {"a dry run with a history scope", &historyWithoutChange,
         {.name = "GetY", .run = &nothing, .writes = Writes::RolledBack, .history = &noScope}},
        {"neither a run function nor an answer writer", &answerNotOneWay, {.name = "GetY"}},
        {"both", &answerNotOneWay,
         {.name = "GetY", .run = &nothing, .writeAnswer = &writeNothing}},
        {"a change on the loops", &writerWhereItArrives,
         {.name = "SetY", .run = &nothing, .runs = Runs::WhereItArrives,
          .writes = Writes::Commits, .history = &noScope}},
        {"a dry run on the loops", &writerWhereItArrives,
         {.name = "GetY", .run = &nothing, .runs = Runs::WhereItArrives,
          .writes = Writes::RolledBack}},
        {"a name twice", &nameTwice, change},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<MethodDescriptor> sound{read, change};
        // An empty answer means the table passes. Checking this first shows that the name reported
        // next comes from the added entry.
        EXPECT_EQ(c.check(sound), "");
        // The spoilt entry goes last, so a check has to look past two sound ones to find it.
        const std::vector<MethodDescriptor> spoilt{read, change, c.spoilt};
        EXPECT_EQ(c.check(spoilt), c.spoilt.name);
    }
    // An empty name returned as it is would read as a pass, so nameTwice reports it with a text of
    // its own.
    const std::vector<MethodDescriptor> unnamed{read, {.run = &nothing}};
    EXPECT_EQ(nameTwice(unnamed), "(no name)");
}

TEST(MethodTable, AMethodIsFoundByItsWholeNameOnly)
{
    ASSERT_NE(findMethod("GetCaleComp"), nullptr);
    EXPECT_EQ(findMethod("GetCaleComp")->name, "GetCaleComp");
    // Near misses: empty, other case, one letter short, one letter over and a trailing blank.
    for (const char* other : {"", "getcalecomp", "GetCaleCom", "GetCaleCompX", "GetCaleComp "})
        EXPECT_EQ(findMethod(other), nullptr) << "'" << other << "'";
}

// The reasons each method names are those the catalogue's "methods" column gives it.
TEST(MethodTable, EachMethodNamesTheReasonsTheCatalogueGivesIt)
{
    const auto doc = test::ProtocolDoc::read(PROTOCOL_DOC);
    // The catalogue lists methods per reason; this turns it round to reasons per method, the form
    // the table holds.
    std::map<std::string, std::set<std::string>> documented;
    for (const auto& r : doc.refusalReasons) {
        std::istringstream cell(r.methods);
        std::string method;
        // A cell "A, B" splits into "A" and " B", hence the trimming. An empty cell yields no
        // piece and adds nothing.
        while (std::getline(cell, method, ',')) {
            const auto first = method.find_first_not_of(' ');
            const auto last = method.find_last_not_of(' ');
            // A blank piece has no first character, and substr would throw on that position, so
            // the test stops here with the row's name.
            ASSERT_NE(first, std::string::npos) << "an empty method in the row of " << r.name;
            method = method.substr(first, last - first + 1);
            EXPECT_NE(findMethod(method), nullptr)
                << r.name << ": the catalogue names a method the server has not: " << method;
            documented[method].insert(r.name);
        }
    }
    for (const MethodDescriptor& m : methodTable()) {
        SCOPED_TRACE(std::string(m.name));
        std::set<std::string> named;
        for (const auto& info : refusalReasons())
            if (m.reasons.has(info.reason))
                named.insert(info.name);
        // A method absent from the catalogue gets an empty set from operator[], so it passes only
        // if it names no reasons itself.
        EXPECT_EQ(named, documented[std::string(m.name)]);
    }
}

} // namespace
} // namespace cmpserver::Internal
