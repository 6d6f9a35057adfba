#include "server/transport/command_line.h"

#include "platform/core/version.h"
#include "platform/db/schema.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

using cmpserver::Command;
using cmpserver::parseCommandLine;
using cmpserver::UsageError;

namespace {

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::string word;
    for (char ch : line) {
        if (ch == ' ') {
            if (!word.empty())
                out.push_back(word);
            word.clear();
        } else {
            word += ch;
        }
    }
    if (!word.empty())
        out.push_back(word);
    return out;
}

} // namespace

TEST(CommandLine, ServeTakesItsOptionsAndListensOnLoopbackByDefault)
{
    auto c = parseCommandLine(split("serve --db sqlite:/tmp/x.db"));
    EXPECT_EQ(c.kind, Command::Kind::Serve);
    EXPECT_EQ(c.dbUrl, "sqlite:/tmp/x.db");
    EXPECT_EQ(c.listen, "127.0.0.1");
    EXPECT_EQ(c.port, 8211);
    EXPECT_EQ(c.answerCacheMb, 64u);
    EXPECT_EQ(c.signInHashes, 2);
    EXPECT_EQ(c.feedHost, "");
    EXPECT_EQ(c.keepAliveSeconds, 60);
    EXPECT_EQ(c.keyRetentionHours, 24);
    EXPECT_EQ(c.metricsListen, "");
    EXPECT_EQ(c.logFormat, "text");
    EXPECT_TRUE(c.answerTrust);
    EXPECT_GE(c.ioThreads, 2);
    EXPECT_LE(c.ioThreads, 16);

    c = parseCommandLine(split("serve --db postgresql://u@h/db --listen 0.0.0.0 --port 0 "
                               "--threads 4 --io-threads 3 --tls-cert c.pem --tls-key k.pem --data-dir /d "
                               "--max-body 4096 --answer-cache-mb 0 --sign-in-hashes 3 "
                               "--feed-host compras.example --keep-alive-seconds 2 "
                               "--key-retention-hours 48 --metrics-listen [::1]:9211 "
                               "--log-format json --answer-trust off"));
    EXPECT_FALSE(c.answerTrust);
    EXPECT_EQ(c.metricsListen, "[::1]:9211");
    EXPECT_EQ(c.logFormat, "json");
    EXPECT_EQ(c.listen, "0.0.0.0");
    EXPECT_EQ(c.port, 0);
    EXPECT_EQ(c.threads, 4);
    EXPECT_EQ(c.ioThreads, 3);
    EXPECT_EQ(c.tlsCert, "c.pem");
    EXPECT_EQ(c.tlsKey, "k.pem");
    EXPECT_EQ(c.dataDir, "/d");
    EXPECT_EQ(c.maxBodyBytes, 4096u);
    EXPECT_TRUE(c.trustedProxies.empty());
    EXPECT_EQ(c.logLevel, "info");
    EXPECT_EQ(c.answerCacheMb, 0u);
    EXPECT_EQ(c.signInHashes, 3);
    EXPECT_EQ(c.feedHost, "compras.example");
    EXPECT_EQ(c.keepAliveSeconds, 2);
    EXPECT_EQ(c.keyRetentionHours, 48);

    // Balancers: repeated, as a comma list, or both.
    c = parseCommandLine(split("serve --db sqlite:a --trusted-proxy 10.0.0.2,10.0.0.3 "
                               "--trusted-proxy ::1 --log-level debug"));
    EXPECT_EQ(c.trustedProxies, (std::vector<std::string>{"10.0.0.2", "10.0.0.3", "::1"}));
    EXPECT_EQ(c.logLevel, "debug");
}

TEST(CommandLine, AdminCommands)
{
    EXPECT_EQ(parseCommandLine(split("init --db sqlite:a.db")).kind, Command::Kind::Init);
    EXPECT_EQ(parseCommandLine(split("demo --db sqlite:a.db")).kind, Command::Kind::Demo);
    const auto c = parseCommandLine(split("add-operator --db sqlite:a.db --operator OPER1 "
                                          "--name Maria"));
    EXPECT_EQ(c.kind, Command::Kind::AddOperator);
    EXPECT_EQ(c.operatorCode, "OPER1");
    EXPECT_EQ(c.name, "Maria");
    EXPECT_EQ(parseCommandLine(split("--help")).kind, Command::Kind::Help);
    const auto b = parseCommandLine(split("backup --db sqlite:a.db --to /b/copy.db"));
    EXPECT_EQ(b.kind, Command::Kind::Backup);
    EXPECT_EQ(b.backupTarget, "/b/copy.db");
    const auto add = parseCommandLine(split("feed-key add --db sqlite:a.db --operator OPER1"));
    EXPECT_EQ(add.kind, Command::Kind::FeedKeyAdd);
    EXPECT_EQ(add.operatorCode, "OPER1");
    EXPECT_EQ(parseCommandLine(split("feed-key list --db sqlite:a.db")).kind,
              Command::Kind::FeedKeyList);
    const auto revoke = parseCommandLine(split("feed-key revoke 12 --db sqlite:a.db"));
    EXPECT_EQ(revoke.kind, Command::Kind::FeedKeyRevoke);
    EXPECT_EQ(revoke.keyId, 12);
    const auto apiAdd = parseCommandLine(
        {"api-key", "add", "--db", "sqlite:a.db", "--operator", "OPER1", "--name",
         " Integração ERP "});
    EXPECT_EQ(apiAdd.kind, Command::Kind::ApiKeyAdd);
    EXPECT_EQ(apiAdd.operatorCode, "OPER1");
    EXPECT_EQ(apiAdd.name, "Integração ERP");
    EXPECT_EQ(parseCommandLine(split("api-key list --db sqlite:a.db")).kind,
              Command::Kind::ApiKeyList);
    const auto apiRevoke = parseCommandLine(split("api-key revoke 7 --db sqlite:a.db"));
    EXPECT_EQ(apiRevoke.kind, Command::Kind::ApiKeyRevoke);
    EXPECT_EQ(apiRevoke.keyId, 7);
    const auto prune =
        parseCommandLine(split("history prune --db sqlite:a.db --before 2024-07-01"));
    EXPECT_EQ(prune.kind, Command::Kind::HistoryPrune);
    EXPECT_EQ(prune.historyBefore, "2024-07-01");

    const auto all = parseCommandLine(
        split("holidays import feriados.ics --db sqlite:a.db --branches all --dry-run"));
    EXPECT_EQ(all.kind, Command::Kind::HolidaysImport);
    EXPECT_EQ(all.holidayFile, "feriados.ics");
    EXPECT_TRUE(all.allBranches);
    EXPECT_TRUE(all.dryRun);
    const auto listed =
        parseCommandLine(split("holidays import f.csv --branches 1,0002, --db sqlite:a.db"));
    EXPECT_FALSE(listed.allBranches);
    EXPECT_FALSE(listed.dryRun);
    EXPECT_EQ(listed.branches, (std::vector<std::string>{"1", "0002"}));
    const auto grouped =
        parseCommandLine(split("holidays import f.csv --grouping 2 --db sqlite:a.db"));
    EXPECT_EQ(grouped.grouping, "2");
    EXPECT_TRUE(grouped.branches.empty());
}

// RELEASING.md: a schema migration raises at least the minor version, and while the major
// version is 0 the minor one is the schema version, so a new migration without a new version
// fails here.
TEST(CommandLine, VersionFollowsTheSchema)
{
    int major = -1, minor = -1, patch = -1;
    ASSERT_EQ(std::sscanf(HOSTFW_TEST_VERSION, "%d.%d.%d", &major, &minor, &patch), 3)
        << HOSTFW_TEST_VERSION;
    if (major == 0) {
        EXPECT_EQ(minor, hostfw::db::latestSchemaVersion()) << HOSTFW_TEST_VERSION;
    }
}

TEST(CommandLine, VersionIsTheProjectsAndHelpDescribesEveryOption)
{
    EXPECT_EQ(parseCommandLine(split("--version")).kind, Command::Kind::Version);
    // Built from this git checkout, the line names the commit too.
    const std::string revision = hostfw::revision();
    EXPECT_TRUE(std::regex_match(revision, std::regex("([0-9a-f]{10}(-dirty)?)?"))) << revision;
    EXPECT_EQ(cmpserver::versionText(),
              std::string("cmpserver ") + HOSTFW_TEST_VERSION
                  + (revision.empty() ? "" : " (git " + revision + ")") + "\n");
    // Each option on a line of its own, as the manual page (help2man) lists them.
    for (const char* option : {"--db", "--db-file", "--env-file", "--operator", "--name", "--listen",
                               "--port",
                               "--threads", "--io-threads", "--tls-cert", "--tls-key", "--data-dir",
                               "--max-body", "--trusted-proxy", "--log-level", "--answer-cache-mb", "--answer-trust",
                               "--sign-in-hashes", "--feed-host", "--to", "--before",
                               "--keep-alive-seconds", "--key-retention-hours", "--help",
                               "--metrics-listen", "--log-format", "--branches", "--grouping",
                               "--dry-run", "--version"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(cmpserver::usageText().find(std::string("\n  ") + option + " "), std::string::npos);
    }
}

TEST(CommandLine, BadArgumentsGiveAMessageNamingTheProblem)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Informe um comando"},
        {"start --db sqlite:a.db", "Comando desconhecido: \"start\""},
        {"serve", "Falta a opção --db"},
        {"serve --db", "Falta o valor de --db"},
        {"serve --db mysql://x", "URL de banco inválida"},
        {"serve --db sqlite:a.db --answer-cache-mb -1", "--answer-cache-mb espera um número"},
        {"serve --db sqlite:a.db --answer-trust sim", "--answer-trust espera on ou off"},
        {"serve --db postgresql://u:segredo@h/db", "não pode ter senha"},
        {"serve --db postgresql://u@h/db?sslmode=require&password=segredo",
         "não pode ter senha"},
        {"init --db sqlite:a --db-file url.txt", "não os dois"},
        {"serve --db-file /nonexistent/url.txt", "Não foi possível ler"},
        {"serve --db sqlite:a --port 70000", "--port espera um número de 0 a 65535"},
        {"serve --db sqlite:a --port 12ab", "--port espera"},
        {"serve --db sqlite:a --threads 0", "--threads espera"},
        {"serve --db sqlite:a --io-threads 0", "--io-threads espera"},
        {"serve --db sqlite:a --sign-in-hashes 0", "--sign-in-hashes espera um número de 1"},
        {"serve --db sqlite:a --feed-host a@b", "--feed-host espera um nome de máquina"},
        {"serve --db sqlite:a --keep-alive-seconds 0", "--keep-alive-seconds espera um número"},
        // Kept less than a day, a key could go while its client still resends.
        {"serve --db sqlite:a --key-retention-hours 23",
         "--key-retention-hours espera um número de 24 a 8760"},
        {"serve --db sqlite:a --tls-cert c.pem", "--tls-cert e --tls-key vão juntos"},
        {"serve --db sqlite:a --db sqlite:b", "Opção repetida: --db"},
        {"init --db sqlite:a --port 1", "Opção desconhecida para init: \"--port\""},
        {"add-operator --db sqlite:a --name X", "Falta a opção --operator"},
        {"add-operator --db sqlite:a --operator x'OR'1=1 --name X", "Código de operador"},
        {"add-operator --db sqlite:a --operator ABCDEFGHIJK --name X", "Código de operador"},
        {"serve --db sqlite:a --trusted-proxy balancer.example", "--trusted-proxy espera"},
        {"serve --db sqlite:a --trusted-proxy 10.0.0.2,10.0.0.300", "--trusted-proxy espera"},
        {"serve --db sqlite:a --trusted-proxy ,", "--trusted-proxy espera"},
        {"serve --db sqlite:a --log-level verbose", "--log-level espera"},
        {"serve --db sqlite:a --log-level info --log-level debug", "Opção repetida"},
        {"serve --db sqlite:a --log-format xml", "--log-format espera text ou json"},
        {"serve --db sqlite:a --metrics-listen 9211", "--metrics-listen espera ENDEREÇO:PORTA"},
        {"serve --db sqlite:a --metrics-listen ::1:9211", "--metrics-listen espera"},
        {"init --db sqlite:a --metrics-listen h:1", "Opção desconhecida para init"},
        {"backup --db sqlite:a", "Falta a opção --to"},
        {"backup --db sqlite:a --to b --port 1", "Opção desconhecida para backup"},
        {"feed-key", "feed-key add, feed-key list ou feed-key revoke ID"},
        {"feed-key show --db sqlite:a", "Comando desconhecido: \"feed-key show\""},
        {"feed-key add --db sqlite:a", "Falta a opção --operator"},
        {"feed-key revoke", "Informe o número da chave"},
        {"feed-key revoke x1 --db sqlite:a", "espera um número"},
        {"feed-key list --db sqlite:a --operator X", "Opção desconhecida para feed-key list"},
        {"api-key", "api-key add, api-key list ou api-key revoke ID"},
        {"api-key add --db sqlite:a --operator OPER1", "Falta a opção --name"},
        {"api-key add --db sqlite:a --name ERP", "Falta a opção --operator"},
        {"api-key add --db sqlite:a --operator x'OR'1=1 --name ERP", "Código de operador"},
        {"api-key add --db sqlite:a --operator OPER1 --name " + std::string(41, 'n'),
         "--name espera o nome da chave"},
        // A name is printed in the list's tab-separated columns, one line per key.
        {"api-key add --db sqlite:a --operator OPER1 --name ERP\tX", "--name espera o nome"},
        {"api-key add --db sqlite:a --operator OPER1 --name ERP\nX", "--name espera o nome"},
        {"api-key revoke --db sqlite:a", "espera um número"},
        {"api-key revoke 0 --db sqlite:a", "api-key revoke espera um número de 1"},
        {"api-key list --db sqlite:a --name X", "Opção desconhecida para api-key list"},
        {"history", "history prune --before AAAA-MM-DD"},
        {"history purge --db sqlite:a", "Comando desconhecido: \"history purge\""},
        {"history prune --db sqlite:a", "Falta a opção --before"},
        {"history prune --db sqlite:a --before 2024-02-30", "--before espera um dia AAAA-MM-DD"},
        {"history prune --db sqlite:a --before 2024-2-3", "--before espera um dia AAAA-MM-DD"},
        {"history prune --db sqlite:a --before 2024-07-01T00:00", "--before espera um dia"},
        {"history prune --db sqlite:a --before 9999-12-31", "não pode ser depois de hoje"},
        {"holidays", "holidays import ARQUIVO"},
        {"holidays export f.ics --db sqlite:a", "Comando desconhecido: \"holidays export\""},
        {"holidays import --db sqlite:a --branches all", "Informe o arquivo dos feriados"},
        {"holidays import f.ics --db sqlite:a", "--branches all|LISTA ou --grouping"},
        {"holidays import f.ics --db sqlite:a --branches all --grouping 1", "um dos dois"},
        {"holidays import f.ics --db sqlite:a --branches ,", "--branches espera all"},
        {"holidays import f.ics --db sqlite:a --branches all --dry-run --dry-run",
         "Opção repetida: --dry-run"},
        {"holidays import f.ics --db sqlite:a --dry-run yes --branches all",
         "Opção desconhecida para holidays import: \"yes\""},
        {"init --db sqlite:a --dry-run", "Opção desconhecida para init: \"--dry-run\""},
    };
    ::unsetenv(cmpserver::dbUrlVariable);
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        try {
            parseCommandLine(split(line));
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(expected), std::string::npos) << e.what();
        }
    }
}

TEST(CommandLine, TheDatabaseUrlComesFromTheEnvironmentOrAnOwnersOnlyFile)
{
    const std::string secretUrl = "postgresql://cmp:segredo@dbhost:5432/cmp";
    ::setenv(cmpserver::dbUrlVariable, secretUrl.c_str(), 1);
    EXPECT_EQ(parseCommandLine(split("serve")).dbUrl, secretUrl);
    // The command line wins over the environment.
    EXPECT_EQ(parseCommandLine(split("init --db sqlite:a.db")).dbUrl, "sqlite:a.db");
    ::unsetenv(cmpserver::dbUrlVariable);

    const auto file = std::filesystem::temp_directory_path()
                      / ("cmp-db-url-" + std::to_string(::getpid()));
    std::ofstream(file) << "  " << secretUrl << "\n";
    ::chmod(file.c_str(), 0600);
    EXPECT_EQ(parseCommandLine(split("serve --db-file " + file.string())).dbUrl, secretUrl);
    ::chmod(file.c_str(), 0644);
    try {
        parseCommandLine(split("serve --db-file " + file.string()));
        ADD_FAILURE() << "a file others may read was accepted";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find("chmod 600"), std::string::npos) << e.what();
        EXPECT_EQ(std::string(e.what()).find("segredo"), std::string::npos) << e.what();
    }
    std::filesystem::remove(file);
}
