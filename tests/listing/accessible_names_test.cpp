// What a screen reader calls the listing screen's controls.
#include "tests/listing/listing_fixture.h"

#include "platform/ui/accessibility.h"

namespace listingtest {
namespace {

using AccessibleNames = ListingTest;
using hostfw::accessibility::nameOf;
using ::testing::IsEmpty;

// Both helpers return the offending controls, so a failure lists them instead of only saying that
// one exists. The callback's checks mean nothing if the listing never opened, which is why the
// result of withListing is asserted.
TEST_F(AccessibleNames, EveryControlIsNamedAsItReads)
{
    ASSERT_TRUE(withListing([&](TfrmDadosGerRel&) {
        EXPECT_THAT(namelessControls(), IsEmpty());
        EXPECT_THAT(misnamedControls({
            {"medAgrupFilial", "Agrupamento de Filial"},
            {"sbtFili", "Pesquisar Filial"},
            {"rbtListaFili", "Lista"},
            {"depIni", "Mês Inicial"},
            {"depFim", "Mês Final"},
            {"speLimiteSeg", "Limite de Segurança"},
        }), IsEmpty());
    }));
}

} // namespace
} // namespace listingtest
