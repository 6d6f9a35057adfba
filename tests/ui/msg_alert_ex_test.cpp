/*
 * Checks the alert function against a scripted host, which plays back queued answers and records
 * what it was asked to show. Tests queue the answers first, call the function, then inspect the
 * recorded calls.
 */
#include "platform/ui/msg_alert_ex.h"

#include "tests/support/scripted_host_ui.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

TEST(MsgAlertExTest, ReturnsTheAlertsAnswerForTheCaptionsInOrder)
{
    hostfw::test::ScriptedHostUi ui;
    // One answer is used up per call, in this order: 10 for the first caption, 11 for the second,
    // 0 for no button.
    ui.alertAnswers = {10, 11, 0};
    for (int expected : {10, 11, 0}) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(hostfw::MsgAlertEx("Continuar?\r\n", hostfw::DialogType::Confirmation,
                                     {"Sim", "Não"}, 2, 0, 0),
                  expected);
    }
    ASSERT_EQ(ui.shown.size(), 3u);
    EXPECT_EQ(ui.shown[0].kind, "alert");
    EXPECT_EQ(ui.shown[0].text, "Continuar?\r\n");
    EXPECT_EQ(ui.shown[0].type, hostfw::DialogType::Confirmation);
    EXPECT_THAT(ui.shown[0].captions, ElementsAre("Sim", "Não"));
}

// Callers compare with the names; the numbers are the host's, which other code relies on.
TEST(MsgAlertExTest, NamedAnswersKeepTheHostsNumbers)
{
    // alertButton() counts from zero and adds 10, so index 2, the third button, gives 12.
    const std::pair<int, int> answers[] = {{hostfw::alNone, 0},
                                           {hostfw::alFirstButton, 10},
                                           {hostfw::alSecondButton, 11},
                                           {hostfw::alertButton(0), 10},
                                           {hostfw::alertButton(2), 12}};
    for (const auto& [named, number] : answers) {
        SCOPED_TRACE(number);
        EXPECT_EQ(named, number);
    }
}

TEST(MsgAlertExTest, ButtonCountLimitsTheCaptions)
{
    hostfw::test::ScriptedHostUi ui;
    ui.alertAnswers = {10, 10};
    hostfw::MsgAlertEx("a", hostfw::DialogType::Warning, {"Um", "Dois", "Três"}, 1, 0, 0);
    // A count of 0 means no limit and shows all three captions, whereas the count of 1 above keeps
    // just "Um".
    hostfw::MsgAlertEx("b", hostfw::DialogType::Warning, {"Um", "Dois", "Três"}, 0, 0, 0);
    EXPECT_THAT(ui.shown[0].captions, ElementsAre("Um"));
    EXPECT_THAT(ui.shown[1].captions, ElementsAre("Um", "Dois", "Três"));
}

} // namespace
