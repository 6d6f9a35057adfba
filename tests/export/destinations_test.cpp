/*
 * Checks how the export screen's destination branches and periodicities are chosen: by radio
 * button, by pick list and by grouping. Each test scripts the open screen through runExport,
 * queues the pick list's answer before the action that opens the list, and then reads the form's
 * two choice strings. Those strings hold "T" for all, an empty text for nothing chosen yet, or the
 * picked codes between underscores. Some tests first change the database, so that the lists
 * offered depend on rows they know.
 */
#include "tests/export/export_fixture.h"

#include "platform/db/connection.h"
#include "platform/ui/tmask_edit.h"

#include <QLineEdit>
#include <QRadioButton>

using hostfw::TMaskEdit;

namespace cmptest {
namespace {

using Destinations = ExportScreenTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using hostfw::db::Params;

// Pick lists carry the code in their first column, so this gives the offered codes in display
// order.
std::vector<std::string> firstColumn(const hostfw::ListTable& table)
{
    std::vector<std::string> out;
    for (const auto& row : table.rows)
        out.push_back(row.at(0));
    return out;
}

TEST_F(Destinations, TheRadioButtonsSetTheChoicesAndTheSearchButtons)
{
    runExport([&] {
        click("rbtTodas");
        EXPECT_EQ(form()->stListaFiliDest, "T");
        // The search button only serves a list, so choosing all disables it and choosing the list
        // enables it again.
        EXPECT_FALSE(w("sbtFilialDest")->isEnabled());
        click("rbtLista");
        EXPECT_EQ(form()->stListaFiliDest, "");
        EXPECT_TRUE(w("sbtFilialDest")->isEnabled());
        click("rbtTodasPeri");
        EXPECT_EQ(form()->stListaPeriEntr, "T");
        EXPECT_FALSE(w("sbtPeriEntr")->isEnabled());
        click("rbtListaPeri");
        EXPECT_EQ(form()->stListaPeriEntr, "");
        EXPECT_TRUE(w("sbtPeriEntr")->isEnabled());
    });
}

TEST_F(Destinations, F9OnTheListButtonsOpensTheirPickLists)
{
    runExport([&] {
        // Whatever the search button's state: "Todas" selected disables it.
        click("rbtTodas");
        // The answer has to be queued first, because the key press opens the pick list and goes
        // through it to the end.
        pickCodes({"0003", "0005"});
        key("rbtLista", Qt::Key_F9);
        ASSERT_EQ(ui().shown.size(), 1u);
        EXPECT_EQ(ui().shown[0].kind, "pickMany");
        EXPECT_EQ(ui().shown[0].text, "Filial");
        EXPECT_EQ(form()->stListaFiliDest, "_0003_0005_");
        // The picked list replaces the "T" although the radio button for all stays checked: F9
        // changes the choice, not the selection.
        EXPECT_TRUE(w<QRadioButton>("rbtTodas")->isChecked());

        pickCodes({"02"});
        key("rbtListaPeri", Qt::Key_F9);
        ASSERT_EQ(ui().shown.size(), 2u);
        EXPECT_EQ(ui().shown[1].text, "Periodicidade");
        EXPECT_THAT(firstColumn(ui().shown[1].table),
                    ElementsAre("01", "02", "03", "04", "05", "06", "07"));
        EXPECT_EQ(form()->stListaPeriEntr, "_02_");

        key("rbtLista", Qt::Key_A); // other keys: nothing
        EXPECT_EQ(ui().shown.size(), 2u);
    });
}

TEST_F(Destinations, ThePickListLeavesOutTheOriginAndFollowsTheOperatorsBranches)
{
    struct Case {
        const char* restriction;
        std::vector<std::string> offered;
    };
    const Case cases[] = {
        {"N", {"0002", "0003", "0004", "0005", "0006", "0007", "0008", "0009", "0010", "0011",
               "0012"}},
        {"S", {"0003", "0005"}},
    };
    // The operator's branches are set from scratch: 0001, 0003 and 0005. With the restriction "S"
    // the origin 0001 drops out and 0003 and 0005 are left; with "N" the list runs from 0002 to
    // 0012 whatever these rows say.
    h().db().execute("DELETE FROM FILIOPER WHERE CDOPERADOR = 'DEMO'");
    for (const char* code : {"0001", "0003", "0005"})
        h().db().execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES (:F, 'DEMO')",
                         Params().set("F", std::string(code)));
    runExport([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.restriction);
            // Changed while the screen is open, so the test also shows that the restriction is
            // read anew at each opening of the list.
            h().db().execute("UPDATE PARAMGERAL SET IDRESTRFILIOPER = :R",
                             Params().set("R", std::string(c.restriction)));
            ui().clear();
            // Accepting the list with no row marked gives "_", which differs from the empty text
            // of a choice not yet made.
            pickCodes({});
            click("sbtFilialDest");
            ASSERT_EQ(ui().shown.size(), 1u);
            EXPECT_THAT(firstColumn(ui().shown[0].table), ElementsAreArray(c.offered));
            EXPECT_EQ(form()->stListaFiliDest, "_") << "no branch marked";
        }
    });
}

TEST_F(Destinations, AGroupingOffersItsMembersAndItsChangeEmptiesTheChoice)
{
    runExport([&] {
        click("rbtTodas");
        clearAndType("medAgrupFilial", "2");
        EXPECT_EQ(form()->stListaFiliDest, "") << "a change of grouping empties the choice";
        // The radio button stays on all while the choice behind it is empty, so the two can differ
        // after a change of grouping.
        EXPECT_TRUE(w<QRadioButton>("rbtTodas")->isChecked());
        // Leaving the field completes the code: "2" becomes "0000000002", and the name is looked
        // up.
        focus("depDtIni");
        EXPECT_EQ(w<TMaskEdit>("medAgrupFilial")->text(), QStringLiteral("0000000002"));
        EXPECT_EQ(w<QLineEdit>("edtAgrupFilial")->text(), QStringLiteral("Região Sudeste"));

        // "Todas" has disabled the search button, so the list must be selected before that button
        // can be clicked.
        click("rbtLista");
        relay().clear();
        ui().clear();
        pickCodes({"0001", "0006"});
        click("sbtFilialDest");
        const auto members = relay().calls("GetFiliAgrupFiliOper");
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].args, nlohmann::json::array({"0000000002", "DEMO"}));
        ASSERT_EQ(ui().busyLog.size(), 1u);
        EXPECT_EQ(ui().busyLog[0].first, 6);
        // Back at zero, so the busy notice shown for the lookup was also taken away.
        EXPECT_EQ(ui().busyDepth, 0);
        ASSERT_EQ(ui().shown.size(), 1u);
        EXPECT_EQ(ui().shown[0].text, "Filial");
        // The screen itself does not leave the origin out of the members.
        EXPECT_THAT(firstColumn(ui().shown[0].table), ElementsAre("0001", "0002", "0005", "0006"));
        EXPECT_EQ(form()->stListaFiliDest, "_0001_0006_");
    });
}

TEST_F(Destinations, AnUnknownGroupingIsRefusedWithTheExportScreensText)
{
    runExport([&] {
        clearAndType("medAgrupFilial", "77");
        focus("depDtIni");
        EXPECT_THAT(errors(), ElementsAre("Agrupamento não cadastrado."));
        // The focus comes back to the refused code although the test had moved it to the initial
        // month.
        EXPECT_EQ(focused(), w("medAgrupFilial"));
        EXPECT_EQ(w<QLineEdit>("edtAgrupFilial")->text(), QString());
    });
}

TEST_F(Destinations, TheDayTypeIsShownByItsName)
{
    // A day type without a name of its own, to show what is displayed for a value the screen does
    // not know.
    h().db().execute("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA) "
                     "VALUES ('X1', 'Outro tipo', 'N', 'X')");
    runExport([&] {
        // Opening the list fills the query that is read below; no periodicity needs to be picked.
        pickCodes({});
        click("sbtPeriEntr");
        hostfw::db::TADOIBQuery& q = form()->qryPeriEntr;
        // The field follows the query's current row, so one reference taken before the loop gives
        // each row's text.
        const hostfw::Field& type = q.fieldByName("IDTIPODIA");
        EXPECT_FALSE(type.visible());
        std::map<std::string, std::string> shown;
        for (q.first(); !q.eof(); q.next())
            shown[q.fieldByName("CDPERIENTR").asString()] = type.displayText();
        EXPECT_EQ(shown["01"], "Semana");
        EXPECT_EQ(shown["02"], "Mês");
        EXPECT_EQ(shown["03"], "Recorrente - Semanal");
        EXPECT_EQ(shown["X1"], "X");
    });
}

} // namespace
} // namespace cmptest
