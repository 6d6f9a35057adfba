// What a screen reader calls the export screen's controls.
#include "tests/export/export_fixture.h"

#include "platform/ui/accessibility.h"

namespace cmptest {
namespace {

using AccessibleNames = ExportScreenTest;
using hostfw::accessibility::nameOf;
using ::testing::IsEmpty;

// Both checks expect an empty list: no control without a name, and none of the listed ones named
// differently from its expected text.
TEST_F(AccessibleNames, EveryControlIsNamedAsItReads)
{
    // Set inside the script, so the test fails if the export screen never ran it, instead of
    // passing with nothing checked.
    bool ran = false;
    runExport([&] {
        ran = true;
        EXPECT_THAT(namelessControls(), IsEmpty());
        EXPECT_THAT(misnamedControls({
            {"medCdFilial", "Filial de Origem"},
            {"btpFilial", "Pesquisar Filial de Origem"},
            {"edtNmFilial", "Filial de Origem, nome"},
            {"depDtIni", "Inicial"},
            {"depDtFim", "Final"},
            {"amnTempo", "Exportando calendário de compras"},
        }), IsEmpty());
    });
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace cmptest
