/*
 * Runs parseHostOptions on plain argument lists and checks the version and usage texts. A good
 * list gives a result that tests true and carries the options; a bad one gives a result that tests
 * false and leaves the reason in the caller's QString.
 */
#include "host/host_options.h"

#include "platform/core/version.h"

#include <gtest/gtest.h>

namespace hostfw {
namespace {

TEST(HostOptions, ReadsTheOptionsTheScriptsUse)
{
    QString error;
    const auto o = parseHostOptions({"--demo", "--data-dir", "/tmp/x", "--open-calendar"},
                                    &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_TRUE(o->demo);
    EXPECT_EQ(o->dataDir, "/tmp/x");
    EXPECT_TRUE(o->openCalendar);
    EXPECT_TRUE(o->settingsFile.isEmpty());
}

TEST(HostOptions, VersionAndReportCheck)
{
    QString error;
    const auto o = parseHostOptions({"--version", "--report-pdf", "/tmp/list.pdf"}, &error);
    ASSERT_TRUE(o) << error.toStdString();
    EXPECT_TRUE(o->version);
    EXPECT_EQ(o->reportPdf, "/tmp/list.pdf");
    const QString revision = QString::fromLatin1(hostfw::revision());
    // The git suffix appears only if the build knows its revision: with "abc123" the text ends in
    // " (git abc123)", with none it ends at the version.
    EXPECT_EQ(hostVersionText(), QStringLiteral("erphost " HOSTFW_TEST_VERSION)
                                     + (revision.isEmpty() ? QString() : " (git " + revision + ")"));
    // The line break, two spaces and trailing space demand an entry of its own for the option; a
    // mention inside another option's description does not count.
    for (const char* option : {"--demo", "--data-dir", "--settings", "--open-calendar",
                               "--report-pdf", "--help", "--version"})
        EXPECT_TRUE(hostUsage().contains(QStringLiteral("\n  ") + option + " ")) << option;
}

TEST(HostOptions, RefusesWhatItDoesNotKnow)
{
    // Here reason is a piece of text the error must contain, which is the offending option. In the
    // third case "--demo" must not be swallowed as the value of "--settings".
    const struct {
        const char* name;
        QStringList args;
        const char* reason;
    } cases[] = {
        {"unknown option", {"--demo", "--fast"}, "--fast"},
        {"data dir without value", {"--data-dir"}, "--data-dir"},
        {"value that is an option", {"--settings", "--demo"}, "--settings"},
        {"report without its file", {"--demo", "--report-pdf"}, "--report-pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(parseHostOptions(c.args, &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    }
}

} // namespace
} // namespace hostfw
