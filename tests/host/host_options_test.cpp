#include "host/host_options.h"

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

TEST(HostOptions, RefusesWhatItDoesNotKnow)
{
    const struct {
        const char* name;
        QStringList args;
        const char* reason;
    } cases[] = {
        {"unknown option", {"--demo", "--fast"}, "--fast"},
        {"data dir without value", {"--data-dir"}, "--data-dir"},
        {"value that is an option", {"--settings", "--demo"}, "--settings"},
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
