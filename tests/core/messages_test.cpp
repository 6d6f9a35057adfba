/*
 * Checks a message table built from "key|text" entries, whose dialogs are answered from a scripted
 * queue.
 */
#include "platform/core/errors.h"
#include "platform/core/messages.h"
#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>

using namespace hostfw;

TEST(Messages, LooksUpByKeyAndShows)
{
    test::ScriptedHostUi ui;
    TMessages m({"Excl|Confirma Exclusão?", "Export_Inf|Deseja continuar?\r\n"});
    EXPECT_EQ(m.Msg("Excl"), "Confirma Exclusão?");
    EXPECT_EQ(m.Msg("Export_Inf"), "Deseja continuar?\r\n");
    // Keys are case-sensitive, and a missing key throws instead of giving empty text.
    EXPECT_THROW(m.Msg("excl"), Error);
    ui.messageAnswers.push_back(mrYes);
    EXPECT_EQ(m.ShowMsg("Excl", DialogType::Confirmation, mbYes | mbNo, 0), mrYes);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Confirma Exclusão?");
    EXPECT_EQ(ui.shown[0].buttons, unsigned(mbYes | mbNo));
}

TEST(Messages, MalformedEntriesAreRefused)
{
    EXPECT_THROW(TMessages({"no bar here"}), Error);
    // A repeated key is refused even when the texts differ.
    EXPECT_THROW(TMessages({"a|1", "a|2"}), Error);
}
