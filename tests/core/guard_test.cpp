/*
 * Checks that runGuarded turns exceptions into a false result and a message on the scripted UI,
 * which must exist before the guarded code runs.
 */
#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>

using namespace hostfw;

TEST(Guard, AbortIsSilentOtherErrorsAreShown)
{
    test::ScriptedHostUi ui;
    // AbortWith shows its message itself and then throws; the guard adds no second one, so exactly
    // one error is listed.
    EXPECT_FALSE(runGuarded([] { AbortWith("Filial deve ser informada."); }));
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Filial deve ser informada."});
    EXPECT_FALSE(runGuarded([] { throw std::runtime_error("falhou"); }));
    // Even a thrown int is reported, which makes the third error.
    EXPECT_FALSE(runGuarded([] { throw 42; }));
    EXPECT_EQ(ui.errors().size(), 3u);
    EXPECT_EQ(ui.errors()[1], "falhou");
    EXPECT_TRUE(runGuarded([] {}));
}

TEST(Guard, NonAbortingMessageGoesOn)
{
    test::ScriptedHostUi ui;
    bool after = false;
    EXPECT_TRUE(runGuarded([&] {
        ShowError("Operação bloqueada.");
        after = true;
    }));
    EXPECT_TRUE(after);
}

TEST(Guard, BusyScopeHidesOnEveryPath)
{
    test::ScriptedHostUi ui;
    runGuarded([] {
        BusyScope outer(6, "Recebendo...");
        BusyScope inner(1);
        // Thrown at depth two: unwinding ends both scopes, so the depth returns to 0 while the
        // count of shows stays 2.
        throw std::runtime_error("x");
    });
    EXPECT_EQ(ui.busyDepth, 0);
    EXPECT_EQ(ui.busyShows, 2);
}
