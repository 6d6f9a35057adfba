/*
 * Checks the origin branch code of the export screen: the check made on leaving the field, the
 * lookup that fills it, and the destination choice that depends on it. Typing a code changes the
 * state of the destination controls at once, while the check waits until the focus moves on, here
 * to depDtIni. That check completes the code, fills in the name and may ask the server through
 * GetCaleCompExp; a refusal shows a message and brings the focus back. The logs in relay() and
 * ui() are cleared just before the step under test, so that counts cover that step alone.
 */
#include "tests/export/export_fixture.h"

#include "platform/db/connection.h"
#include "platform/ui/tmask_edit.h"

#include <QLineEdit>
#include <QRadioButton>

using hostfw::TMaskEdit;

namespace cmptest {
namespace {

using OriginBranch = ExportScreenTest;
using ::testing::ElementsAre;
using hostfw::db::Params;

// Stands in either argument of GetCaleCompExp: second, after the code, when one branch is checked,
// and first, before "T", when the lookup asks for its list.
const std::string kPound = "\u00a3";

TEST_F(OriginBranch, LeavingAnEmptyCodeShowsNothingAndEmptiesTheDestinationChoice)
{
    runExport([&] {
        click("rbtTodas");
        EXPECT_EQ(form()->stListaFiliDest, "T");
        clearAndType("medCdFilial", "");
        // Cleared after the typing, so the empty log below speaks only for leaving the field.
        relay().clear();
        focus("depDtIni");
        EXPECT_TRUE(errors().empty());
        EXPECT_TRUE(relay().calls().empty());
        EXPECT_FALSE(w("rbtTodas")->isEnabled());
        EXPECT_FALSE(w("rbtLista")->isEnabled());
        EXPECT_FALSE(w("sbtFilialDest")->isEnabled());
        EXPECT_EQ(form()->stListaFiliDest, "");
    });
}

TEST_F(OriginBranch, TheCheckOnLeavingTheField)
{
    h().db().execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC) "
                     "VALUES ('AB12', 'Filial Letras', 'N', :D)",
                     Params().set("D", hostfw::Date(kYear, 1, 1)));
    // Gives the new branch a calendar day; without one it would be refused like 0009.
    addDays("AB12", "01", {"2030-01-07"});
    struct Case {
        const char* typed;
        const char* shown;       // the code after the check
        const char* name;        // the name box after the check
        const char* message;     // "" for none
        bool askedServer;        // GetCaleCompExp(code, "£") was called
    };
    // The rows follow the check step by step: "ab12" is put in capitals, "2" is padded to "0002",
    // 0099 fails as unregistered before the server is asked, and 0009 is registered, so its name
    // appears, but the server's answer then refuses it.
    const Case cases[] = {
        {"ab12", "AB12", "Filial Letras", "", true},
        {"2", "0002", "Filial Campinas", "", true},
        {"0099", "0099", "", "Filial não cadastrada.", false},
        {"0009", "0009", "Filial Fortaleza", "Filial não possui calendário de compras.", true},
    };
    runExport([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            ui().clear();
            relay().clear();
            clearAndType("medCdFilial", c.typed);
            focus("depDtIni");
            EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), QString::fromUtf8(c.shown));
            EXPECT_EQ(w<QLineEdit>("edtNmFilial")->text(), QString::fromUtf8(c.name));
            const auto asked = relay().calls("GetCaleCompExp");
            if (c.askedServer) {
                ASSERT_EQ(asked.size(), 1u);
                // The server gets the completed code, not the typed one: for "2" the arguments are
                // "0002" and the pound sign.
                EXPECT_EQ(asked[0].args, nlohmann::json::array({c.shown, kPound}));
                ASSERT_EQ(ui().busyLog.size(), 1u);
                EXPECT_EQ(ui().busyLog[0], std::make_pair(6, std::string()));
                // Back at zero also for 0009, so a refusal does not leave the screen busy.
                EXPECT_EQ(ui().busyDepth, 0);
            } else {
                EXPECT_TRUE(asked.empty());
            }
            // Looks at the first character: an empty message means the code is accepted and the
            // focus may stay in the next field.
            if (*c.message) {
                EXPECT_THAT(errors(), ElementsAre(c.message));
                EXPECT_EQ(focused(), w("medCdFilial")) << "the focus goes back to the code";
            } else {
                EXPECT_TRUE(errors().empty());
                EXPECT_EQ(focused(), w("depDtIni"));
            }
        }
    });
}

TEST_F(OriginBranch, TheLookupOffersTheBranchesWithACalendarAndFillsCodeAndName)
{
    runExport([&] {
        // The answer is a row index from zero, so 2 takes the third row, 0003. It has to be queued
        // before the click, during which the list is shown and answered.
        ui().pickOneAnswers.push_back(2);
        relay().clear();
        click("btpFilial");
        ASSERT_EQ(ui().shown.size(), 1u);
        const auto& list = ui().shown[0];
        EXPECT_EQ(list.kind, "pickOne");
        EXPECT_EQ(list.text, "Filial");
        ASSERT_EQ(list.table.columns.size(), 2u);
        EXPECT_EQ(list.table.columns[0].title, "Código");
        EXPECT_EQ(list.table.columns[1].title, "Nome");
        std::vector<std::string> codes;
        for (const auto& row : list.table.rows)
            codes.push_back(row.at(0));
        // 0009 is registered but has no calendar, so it must be missing from this list.
        EXPECT_THAT(codes, ElementsAre("0001", "0002", "0003", "0004", "0005", "0006"));
        EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), QStringLiteral("0003"));
        EXPECT_EQ(w<QLineEdit>("edtNmFilial")->text(), QStringLiteral("Filial Curitiba"));
        // The list only holds branches with a calendar: no check of the picked one.
        const auto calls = relay().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].method, "GetCaleCompExp");
        EXPECT_EQ(calls[0].args, nlohmann::json::array({kPound, "T"}));
    });
}

TEST_F(OriginBranch, ADestinationListStaysForAnotherCodeAndGoesWithAnEmptyOne)
{
    runExport([&] {
        // Queued before the click that opens the picker, like the lookup's answer.
        pickCodes({"0002"});
        click("sbtFilialDest");
        EXPECT_EQ(form()->stListaFiliDest, "_0002_");
        // Straight from one code to another: a pick in the lookup.
        ui().pickOneAnswers.push_back(2);
        // The code goes from 0001 to 0003 without being empty in between, which is what lets the
        // list survive.
        click("btpFilial");
        EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), QStringLiteral("0003"));
        EXPECT_EQ(form()->stListaFiliDest, "_0002_");
        EXPECT_TRUE(w("sbtFilialDest")->isEnabled());
        // No change of focus follows: the list is emptied by the text change itself, not by the
        // check on leaving.
        clearAndType("medCdFilial", "");
        EXPECT_EQ(form()->stListaFiliDest, "");
        // A new code enables the controls again but does not bring back the list that was lost.
        clearAndType("medCdFilial", "0004");
        EXPECT_TRUE(w("rbtTodas")->isEnabled());
        EXPECT_TRUE(w("sbtFilialDest")->isEnabled());
        EXPECT_EQ(form()->stListaFiliDest, "");
    });
}

} // namespace
} // namespace cmptest
