/*
 * Checks how the calendar screen opens the export screen: its state at rest, the order of its
 * messages and the cases in which it must not open. runExport runs the body only while the screen
 * is shown, so form() and w() are used there. Where opening is refused the body must not run: it
 * holds a failure, and the script left waiting in ui().modalScripts is cleared afterwards.
 */
#include "tests/export/export_fixture.h"

#include <algorithm>

#include "platform/ui/busy_animation.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

using hostfw::BusyAnimation;
using hostfw::TButtonFlat;
using hostfw::TDateEditPlus;
using hostfw::TMaskEdit;

namespace cmptest {
namespace {

using Opening = ExportScreenTest;
using ::testing::ElementsAre;

// The state is read before anything is touched, so it is what the launcher and the first
// activation leave behind.
TEST_F(Opening, OpensForTheCalendarsBranchWithJanuaryToJanuaryOfItsYear)
{
    // The checks below count only if the body ran; a screen that never opened would otherwise pass
    // in silence.
    bool ran = false;
    runExport([&] {
        ran = true;
        EXPECT_EQ(form()->windowTitle(), QStringLiteral("Exportação do Calendário de Compras"));
        EXPECT_EQ(w<QLabel>("lblCodTela")->text(), QStringLiteral("CMP01102"));
        EXPECT_EQ(form()->helpContext, 10401102);
        EXPECT_EQ(w<TButtonFlat>("sbtImportExport")->hint(), QStringLiteral("Exportar"));
        EXPECT_EQ(w<TButtonFlat>("sbtImportExport")->toolTip(),
                  QStringLiteral("Exportar (Ctrl+Enter)"));
        EXPECT_FALSE(w<TButtonFlat>("sbtImportExport")->icon().isNull());
        EXPECT_EQ(w<TMaskEdit>("medCdFilial")->text(), QStringLiteral("0001"));
        EXPECT_EQ(w<QLineEdit>("edtNmFilial")->text(), QStringLiteral("Matriz São Paulo"));
        EXPECT_EQ(w<TDateEditPlus>("depDtIni")->text(), QStringLiteral("01/2030"));
        EXPECT_EQ(w<TDateEditPlus>("depDtFim")->text(), QStringLiteral("01/2030"));
        // At rest, with the code filled in by the launcher.
        EXPECT_TRUE(w<QRadioButton>("rbtLista")->isChecked());
        EXPECT_TRUE(w<QRadioButton>("rbtLista")->isEnabled());
        EXPECT_TRUE(w<QRadioButton>("rbtTodas")->isEnabled());
        EXPECT_TRUE(w("sbtFilialDest")->isEnabled());
        EXPECT_TRUE(w<QRadioButton>("rbtListaPeri")->isChecked());
        EXPECT_TRUE(w("sbtPeriEntr")->isEnabled());
        // The list buttons are checked but no code is picked yet, so both lists start empty.
        EXPECT_EQ(form()->stListaFiliDest, "");
        EXPECT_EQ(form()->stListaPeriEntr, "");
        EXPECT_FALSE(w("panAnimacao")->isVisible());
        EXPECT_FALSE(w("panProgresso")->isVisible());
        EXPECT_FALSE(w<BusyAnimation>("amnTempo")->active());
        // The first activation asks the server nothing: only the calendar's own check ran.
        ASSERT_EQ(relay().calls().size(), 1u);
        EXPECT_EQ(relay().calls()[0].method, "GetPesqCaleComp");
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(errors().empty());
}

TEST_F(Opening, KeepsTheCatalogueInItsStoredOrder)
{
    runExport([&] {
        // The screen's own entries first, in their order; the preview's own after them.
        auto keys = form()->msgPadrao.keys();
        // The search at position 0 matches only a key that begins with Prev_. With no such key the
        // result is the end, and the two steps below do nothing.
        const auto preview = std::find_if(keys.begin(), keys.end(), [](const std::string& k) {
            return k.rfind("Prev_", 0) == 0;
        });
        // From the first Prev_ key on there may be no other kind, so a screen entry added after
        // them fails here.
        EXPECT_TRUE(std::all_of(preview, keys.end(), [](const std::string& k) {
            return k.rfind("Prev_", 0) == 0;
        }));
        keys.erase(preview, keys.end());
        // Checks order and number at once: a new screen entry must be added here at its own place.
        EXPECT_THAT(keys,
                    ElementsAre("Filial", "FilOri_N_Inf", "Fil_N_Cad", "AgrupFili_NCAD",
                                "FilDest_N_Inf", "Fil_N_CalComp", "Per_N_Inf", "DiaEnt_N_Cad",
                                "Per_N_Cad", "CalComp_N_Exis", "tpSemana", "tpMes",
                                "tpRecorrente", "DATAINI_DEVE", "DATAFIN_DEVE", "mes/ano_me",
                                "exp_ok", "Valida", "PERIODICIDADE", "Peri_N_Inf",
                                "Export_Inf", "Sim", "Nao"));
    });
}

// An empty year and 0 are both refused, with one error each.
TEST_F(Opening, AYearThatIsNotAWholeNumberIsReportedAndTheScreenNotShown)
{
    for (const char* year : {"", "0"}) {
        SCOPED_TRACE(year);
        ui().clear();
        runExport([] { ADD_FAILURE() << "the screen must not be shown"; }, year);
        // The body was not used; left in place, it would still be waiting in the next round.
        ui().modalScripts.clear();
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_NE(errors()[0].find("Ano inválido"), std::string::npos) << errors()[0];
        EXPECT_EQ(form(), nullptr);
        // The error message itself is among the things shown, so only the modal kind is ruled out.
        for (const auto& s : ui().shown)
            EXPECT_NE(s.kind, "modal");
    }
}

TEST_F(Opening, ABranchWithoutCalendarAndBranchModeNeverOpenIt)
{
    // The calendar screen's own refusals (its tests cover the texts); here: no export screen.
    auto* calendarCode = h().find(QStringLiteral("medCdFilial"));
    ASSERT_NE(calendarCode, nullptr);
    // Changes the code on the calendar screen, which is where the export takes its origin branch
    // from.
    qobject_cast<QLineEdit*>(calendarCode)->setText(QStringLiteral("0009"));
    runExport([] { ADD_FAILURE() << "the screen must not be shown"; });
    ui().modalScripts.clear();
    EXPECT_THAT(errors(), ElementsAre("Filial não possui calendário de compras."));
    EXPECT_EQ(form(), nullptr);
}

TEST_F(Opening, EachOpeningMakesANewScreenThatStartsAfresh)
{
    // Kept past the first opening for a null check only. It must not be dereferenced there, as the
    // first screen may be gone.
    TfrmExportCaleComp* first = nullptr;
    runExport([&] {
        first = form();
        click("rbtTodas");
        EXPECT_EQ(form()->stListaFiliDest, "T");
    });
    // The T chosen in the first opening must not come back: the list button is checked and the
    // list is empty again.
    runExport([&] {
        EXPECT_NE(form(), nullptr);
        EXPECT_TRUE(w<QRadioButton>("rbtLista")->isChecked());
        EXPECT_EQ(form()->stListaFiliDest, "");
    });
    EXPECT_NE(first, nullptr);
}

} // namespace
} // namespace cmptest
