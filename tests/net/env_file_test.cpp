/*
 * Checks how the text of an environment file becomes a map from names to values, and what is
 * refused on the way. The accepted texts go through parseEnvFile and are compared with what
 * systemd would give; the refused ones must raise UsageError with the number of the line at fault.
 * The template in the source tree is read by the same parser, so it has to stay within these
 * rules. readEnvFile is tried on real files, where the file's mode counts too and where messages
 * must not show a value.
 */
#include "server/transport/env_file.h"

#include "server/transport/command_line.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

using cmpserver::parseEnvFile;
using cmpserver::UsageError;

namespace {

// One file's text and the value systemd gives CMPSERVER_DB_URL (nullopt: not set).
struct Case {
    const char* what;
    std::string text;
    // Set to nothing and not set are different results: "CMPSERVER_DB_URL=" expects an empty
    // string, a text with only another variable expects nullopt.
    std::optional<std::string> value;
};

// It holds '=' twice more after the name's own, so a parser that split at the last '=' would fail
// the first row.
const std::string url = "postgresql://cmp@db/cmp?sslmode=disable&connect_timeout=5";

TEST(EnvFile, ValuesAreReadAsSystemdReadsThem)
{
    // In the raw literals a backslash stands for itself, so the line end comes from an ordinary
    // "\n" joined behind them. In double quotes a backslash goes away before a quote, a backslash,
    // '$' and a backquote, but stays before another character: \" gives ", while \x stays \x. In
    // single quotes it always stays.
    const std::vector<Case> cases = {
        {"unquoted with ? and &", "CMPSERVER_DB_URL=" + url + "\n", url},
        {"double quotes", "CMPSERVER_DB_URL=\"" + url + "\"\n", url},
        {"single quotes", "CMPSERVER_DB_URL='" + url + "'\n", url},
        {"blanks around name and value cut", "  CMPSERVER_DB_URL = \t" + url + "  \t\n", url},
        {"no newline at the end", "CMPSERVER_DB_URL=" + url, url},
        {"CRLF lines", "# x\r\nCMPSERVER_DB_URL=" + url + "\r\n", url},
        {"comments and blank lines", "# a comment\n\n; another\n   # indented\nCMPSERVER_DB_URL="
                                         + url + "\n",
         url},
        {"a later line wins", "CMPSERVER_DB_URL=sqlite:/a\nCMPSERVER_DB_URL=sqlite:/b\n",
         "sqlite:/b"},
        {"no expansion", "CMPSERVER_DB_URL=sqlite:$HOME/x.db\n", "sqlite:$HOME/x.db"},
        {"no expansion in double quotes", "CMPSERVER_DB_URL=\"sqlite:${HOME}/x\"\n",
         "sqlite:${HOME}/x"},
        {"escapes in double quotes", R"(CMPSERVER_DB_URL="a\"b\\c\$d\`e\xf")" "\n",
         R"(a"b\c$d`e\xf)"},
        {"no escapes in single quotes", R"(CMPSERVER_DB_URL='a\"b\\c')" "\n", R"(a\"b\\c)"},
        {"unquoted backslash keeps the next character", R"(CMPSERVER_DB_URL=a\ b\\c\#)" "\n",
         R"(a b\c#)"},
        {"an escaped trailing blank is kept", "CMPSERVER_DB_URL=ab\\ \n", "ab "},
        {"interior blanks kept", "CMPSERVER_DB_URL=a  b\n", "a  b"},
        {"quotes after the start kept", "CMPSERVER_DB_URL=a\"b\"\n", "a\"b\""},
        {"quoted parts joined", "CMPSERVER_DB_URL=\"a b\" 'c'd\n", "a bcd"},
        {"blanks inside quotes kept", "CMPSERVER_DB_URL=\"  a  \"\n", "  a  "},
        {"a '#' after the value is part of it", "CMPSERVER_DB_URL=sqlite:/x # c\n",
         "sqlite:/x # c"},
        {"a continued line", "CMPSERVER_DB_URL=sqlite:/a\\\nb\n", "sqlite:/ab"},
        {"a continued line in double quotes", "CMPSERVER_DB_URL=\"sqlite:/a\\\nb\"\n",
         "sqlite:/ab"},
        {"a quoted value over two lines", "CMPSERVER_DB_URL='a\nb'\nX=1\n", "a\nb"},
        {"a backslash ends no comment", "# c \\\nCMPSERVER_DB_URL=v\n", "v"},
        {"an empty value", "CMPSERVER_DB_URL=\n", ""},
        {"other variables only", "CMPSERVER_TOKEN_SECRET=abc\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto vars = parseEnvFile(c.text);
        const auto it = vars.find("CMPSERVER_DB_URL");
        if (!c.value) {
            EXPECT_EQ(it, vars.end());
            // The row is done here: going on would ask for an entry that is rightly absent.
            continue;
        }
        ASSERT_NE(it, vars.end());
        EXPECT_EQ(it->second, *c.value);
    }
}

TEST(EnvFile, TheShippedTemplateGivesTheUnitsThreeSettings)
{
    // The path starts at the source directory given by the build, so the working directory of the
    // run does not matter.
    std::ifstream in(HOSTFW_SOURCE_DIR "/server/deploy/cmpserver.env");
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto vars = parseEnvFile(text);
    // The count catches a fourth setting added to the template without a check here. The secret
    // must be present though empty, because at() throws for a missing name.
    EXPECT_EQ(vars.size(), 3u);
    EXPECT_EQ(vars.at("CMPSERVER_DB_URL"), "sqlite:/var/lib/cmpserver/cmpserver.db");
    EXPECT_EQ(vars.at("CMPSERVER_TOKEN_SECRET"), "");
    EXPECT_EQ(vars.at("CMPSERVER_OPTIONS"), "--listen 127.0.0.1 --port 8211");
}

TEST(EnvFile, LinesSystemdWouldSkipAreRefusedWithTheirNumber)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"# ok\nCMPSERVER_DB_URL\n", "linha 2: falta \"=\""},
        {"A=1\n\nexport CMPSERVER_DB_URL=x\n", "linha 3: tire o \"export\""},
        {"1A=x\n", "linha 1: \"1A\" não é um nome"},
        {"A-B=x\n", "linha 1: \"A-B\" não é um nome"},
        {"=x\n", "linha 1: \"\" não é um nome"},
        {"A=1\nCMPSERVER_DB_URL=\"sqlite:/x\nB=2\n", "linha 2: as aspas \" abertas aqui"},
        {"A='x\n", "linha 1: as aspas ' abertas aqui"},
        {"A=\"a\nb\"\nC\n", "linha 3: falta \"=\""},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        try {
            parseEnvFile(text);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // rfind from position 0 matches only at the start, so the message may go on after the
            // expected part.
            EXPECT_EQ(e.message().rfind(message, 0), 0u) << e.message();
        }
    }
}

TEST(EnvFile, AFileEveryoneMayReadIsRefusedWithoutShowingItsValues)
{
    // The process id keeps two runs at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path()
                     / ("env-file-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "cmpserver.env";
    // The stream is a temporary, closed at the end of the statement, so the text is written before
    // the mode is set and the file read.
    std::ofstream(file) << "CMPSERVER_DB_URL=postgresql://cmp:s3cret@db/cmp\n";
    ::chmod(file.c_str(), 0644);
    try {
        cmpserver::readEnvFile(file.string());
        ADD_FAILURE() << "read a file every user may read";
    } catch (const UsageError& e) {
        EXPECT_NE(e.message().find("chmod 640"), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("s3cret"), std::string::npos);
    }
    ::chmod(file.c_str(), 0640);
    EXPECT_EQ(cmpserver::readEnvFile(file.string()).at("CMPSERVER_DB_URL"),
              "postgresql://cmp:s3cret@db/cmp");
    // A bad line names the file and the line, never the value.
    std::ofstream(file) << "CMPSERVER_DB_URL=\"postgresql://cmp:s3cret@db/cmp\n";
    // The rewrite keeps the mode 0640 set above, so this refusal comes from the quote and not from
    // the permissions.
    try {
        cmpserver::readEnvFile(file.string());
        ADD_FAILURE() << "accepted an unclosed quote";
    } catch (const UsageError& e) {
        EXPECT_EQ(e.message().rfind(file.string() + ", linha 1:", 0), 0u) << e.message();
        EXPECT_EQ(e.message().find("s3cret"), std::string::npos);
    }
    // A file that does not exist gives the same exception type as a bad one, so a caller has one
    // thing to catch.
    EXPECT_THROW(cmpserver::readEnvFile((dir / "none.env").string()), UsageError);
    std::filesystem::remove_all(dir);
}

} // namespace
