// What a screen reader calls the calendar screen's controls: each by the caption, label or
// hint a sighted buyer reads.
#include "tests/calendar/calendar_fixture.h"

#include "platform/ui/accessibility.h"
#include "platform/ui/tdb_calendar.h"

namespace cmptest {
namespace {

using AccessibleNames = CalendarScreenTest;
using hostfw::accessibility::nameOf;
using ::testing::IsEmpty;

TEST_F(AccessibleNames, EveryControlIsNamedAsItReads)
{
    ASSERT_NE(open(), nullptr);
    loadCalendar("0001", "01");
    ASSERT_TRUE(errors().empty());
    EXPECT_THAT(namelessControls(), IsEmpty());
    EXPECT_THAT(misnamedControls({
        {"medCdFilial", "Filial"},
        {"btpFilial", "Pesquisar Filial"},
        {"edtNmFilial", "Filial, nome"},
        {"medCdPeriodicidade", "Periodicidade"},
        {"btpServico", "Pesquisar Periodicidade"},
        {"edtNmServico", "Periodicidade, nome"},
        {"speYear", "Ano"},
        {"dbc1", "Janeiro de 2030"},
        {"dbc12", "Dezembro de 2030"},
        // The tool bar's glyph buttons by their hints, without the keys their tool tips name.
        {"sbtIncluir", "Incluir"},
        {"sbtCalcAno", "Calcular Entregas no Ano"},
    }), IsEmpty());
    // Another year: the months say it.
    clearAndType("speYear", QStringLiteral("2031"));
    EXPECT_EQ(nameOf(cal(3)).toStdString(), "Março de 2031");
}

} // namespace
} // namespace cmptest
