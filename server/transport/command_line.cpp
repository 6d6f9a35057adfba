/*
 * Turns the argument words into a checked Command and runs the administrative ones.
 * parseCommandLine() finds the command in a table, gathers its options into a map, settles the
 * database URL and then checks each value, throwing UsageError at the first problem and opening no
 * database. runAdminCommand() relies on those checks and turns the outcome into an exit code. For
 * serve, refusalToServe() only tells whether the database is fit to be served.
 */
#include "server/transport/command_line.h"

#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/core/version.h"
#include "platform/db/connection.h"
#include "platform/db/db_error.h"
#include "platform/db/schema.h"
#include "platform/db/sqlite_backup.h"
#include "server/rules/history_methods.h"
#include "server/transport/client_address.h"
#include "server/transport/env_file.h"
#include "server/transport/feed_keys.h"
#include "server/transport/holiday_file.h"
#include "server/transport/log_level.h"
#include "server/transport/metrics_listener.h"
#include "server/transport/operators.h"
#include "server/transport/service_keys.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <istream>
#include <map>
#include <ostream>
#include <set>

namespace cmpserver {

namespace {

// The parser refuses what is not in `allowed` before it looks at `required`, so a required option
// must be listed in both sets.
struct CommandOptions {
    std::set<std::string> required;
    std::set<std::string> allowed;
};

// The options naming the database, which every command but serve takes as they are.
std::set<std::string> withDb(std::initializer_list<std::string> more)
{
    std::set<std::string> options{"--db", "--db-file", "--env-file"};
    options.insert(more);
    return options;
}

// Keyed by the full command name, second word included, as parseCommandLine() joins it. A new
// command needs an entry here, and a branch in runAdminCommand() if it is an administrative one.
// Rules that a set can't express, such as one of two options for "holidays import", are checked in
// the parser.
const std::map<std::string, std::pair<Command::Kind, CommandOptions>>& commands()
{
    static const std::map<std::string, std::pair<Command::Kind, CommandOptions>> table = {
        {"init", {Command::Kind::Init, {{}, withDb({})}}},
        {"demo", {Command::Kind::Demo, {{}, withDb({})}}},
        {"add-operator",
         {Command::Kind::AddOperator,
          {{"--operator", "--name"}, withDb({"--operator", "--name"})}}},
        {"serve",
         {Command::Kind::Serve,
          {{},
           {"--db", "--db-file", "--listen", "--port", "--threads", "--io-threads", "--sign-in-hashes",
            "--tls-cert", "--tls-key", "--data-dir", "--max-body", "--trusted-proxy",
            "--log-level", "--answer-cache-mb", "--feed-host", "--keep-alive-seconds",
            "--key-retention-hours", "--metrics-listen", "--log-format", "--answer-trust"}}}},
        {"backup", {Command::Kind::Backup, {{"--to"}, withDb({"--to"})}}},
        {"feed-key add", {Command::Kind::FeedKeyAdd, {{"--operator"}, withDb({"--operator"})}}},
        {"feed-key list", {Command::Kind::FeedKeyList, {{}, withDb({})}}},
        {"feed-key revoke", {Command::Kind::FeedKeyRevoke, {{}, withDb({})}}},
        {"api-key add",
         {Command::Kind::ApiKeyAdd, {{"--operator", "--name"}, withDb({"--operator", "--name"})}}},
        {"api-key list", {Command::Kind::ApiKeyList, {{}, withDb({})}}},
        {"api-key revoke", {Command::Kind::ApiKeyRevoke, {{}, withDb({})}}},
        {"history prune", {Command::Kind::HistoryPrune, {{"--before"}, withDb({"--before"})}}},
        {"holidays import",
         {Command::Kind::HolidaysImport, {{}, withDb({"--branches", "--grouping", "--dry-run"})}}},
    };
    return table;
}

// Accepts a whole decimal number from lo to hi, both included, and throws a message naming the
// option otherwise.
long long number(const std::string& option, const std::string& text, long long lo,
                 long long hi)
{
    long long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it can't use: "80x" reads 80 but leaves p at the x,
    // so the end must be compared too. Empty text, a leading space or plus sign and an overflow
    // come back as an error code.
    if (ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi)
        throw UsageError(option + " espera um número de " + std::to_string(lo) + " a "
                         + std::to_string(hi) + ", não \"" + text + "\"");
    return v;
}

// "sqlite:" has 7 characters, so a longer text is needed for there to be a path. For PostgreSQL
// only the scheme is checked here; the rest is left to the connection.
bool validDbUrl(const std::string& url)
{
    return (url.rfind("sqlite:", 0) == 0 && url.size() > 7)
           || url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

// A PostgreSQL URI with a password, in its user part or as a parameter.
bool hasPassword(const std::string& url)
{
    // A URL without "://", such as sqlite:PATH, has no user part and so no password.
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    const std::string rest = url.substr(scheme + 3);
    const std::string authority = rest.substr(0, rest.find_first_of("/?"));
    const auto at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
        return true;
    // Lower-cased so that "?Password=" is found as well. The search starts at the '?', which keeps
    // a database name or path from matching.
    std::string lower = rest;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto query = lower.find('?');
    return query != std::string::npos
           && (lower.find("?password=", query) != std::string::npos
               || lower.find("&password=", query) != std::string::npos);
}

// The URL from a file that only its owner may read: it may hold the password.
std::string urlFromFile(const std::string& path)
{
    // Only a regular file is accepted, so a directory or a pipe is refused before it is opened.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw UsageError("Não foi possível ler o arquivo da URL do banco: " + path);
    // 077 covers all the permission bits of group and others: mode 0640 leaves 040 and is refused,
    // 0600 leaves 0. Write and execute bits count as well as read.
    if ((st.st_mode & 077) != 0)
        throw UsageError("O arquivo " + path + " pode ser lido por outros usuários; "
                         "restrinja-o ao dono (chmod 600 " + path + ")");
    // Only the first line is used, and trimming removes a carriage return or stray spaces. An
    // empty file throws here; a blank first line gives an empty URL, which parseCommandLine() then
    // refuses.
    std::ifstream in(path);
    std::string url;
    if (!in || !std::getline(in, url))
        throw UsageError("Não foi possível ler o arquivo da URL do banco: " + path);
    return hostfw::trim(url);
}

// --db (never with a password: every user of the machine sees the command line), --db-file,
// or the environment.
std::string databaseUrl(const std::string& command,
                        const std::map<std::string, std::string>& given)
{
    // The sources in order: --env-file, which must stand alone, then --db, then --db-file, then
    // the process's environment. An option thus wins over the variable, and two options that name
    // a database are an error, not a silent choice.
    const auto db = given.find("--db");
    const auto file = given.find("--db-file");
    const auto envFile = given.find("--env-file");
    if (db != given.end() && file != given.end())
        throw UsageError("Use --db ou --db-file, não os dois");
    if (envFile != given.end()) {
        if (db != given.end() || file != given.end())
            throw UsageError("Use --env-file sem --db nem --db-file");
        // The service's own settings, read as systemd reads them for the unit.
        const auto vars = readEnvFile(envFile->second);
        // The variable is looked for in the file only: when it is missing or empty there, the
        // process's own variable does not step in.
        const auto url = vars.find(dbUrlVariable);
        if (url == vars.end() || url->second.empty())
            throw UsageError("O arquivo " + envFile->second + " não define "
                             + std::string(dbUrlVariable));
        return url->second;
    }
    if (db != given.end()) {
        // Only --db is checked for a password; the other sources may hold one, as they don't show
        // on the command line.
        if (hasPassword(db->second))
            throw UsageError("A URL em --db não pode ter senha (ela ficaria visível na lista "
                             "de processos): use " + std::string(dbUrlVariable)
                             + " ou --db-file");
        return db->second;
    }
    if (file != given.end())
        return urlFromFile(file->second);
    // A variable set to empty text counts as not set, so the user gets the message below and not
    // one about an invalid URL.
    if (const char* env = std::getenv(dbUrlVariable); env && *env)
        return env;
    throw UsageError("Falta a opção --db para " + command + " (ou --db-file, --env-file, ou a "
                     "variável " + dbUrlVariable + ")");
}

// Options that take no value.
bool flag(const std::string& option)
{
    // The parser does not take the next word as this option's value. It stores an empty text, and
    // only the option's presence matters.
    return option == "--dry-run";
}

// Options that may be given more than once; their values are joined with commas.
bool repeatable(const std::string& option)
{
    // The joined text is split again by commaList(), so repeating the option and giving one list
    // have the same result. For other options a repetition is an error.
    return option == "--trusted-proxy";
}

// Splits at commas, trims the items and drops empty ones: "a, ,b," gives a and b. Callers must
// expect an empty result, as from ",".
std::vector<std::string> commaList(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // At the last item `comma` is npos and the count is huge, which substr cuts to the end of
        // the text. The item is stored before the loop returns, so text without a comma gives one
        // item.
        if (std::string item = hostfw::trim(text.substr(start, comma - start)); !item.empty())
            out.push_back(std::move(item));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

// An existing database is changed only at the schema version this program's servers use.
bool atOurSchema(hostfw::db::Connection& conn, std::ostream& err)
{
    // False means that the reason is already written to err, so callers just return 1. Older and
    // newer schemas are both refused.
    const int version = hostfw::db::schemaVersion(conn);
    if (version == hostfw::db::latestSchemaVersion())
        return true;
    err << "cmpserver: o banco " << conn.safeUrl() << " está na versão " << version
        << " do esquema e este cmpserver usa a versão " << hostfw::db::latestSchemaVersion()
        << ": use o cmpserver dessa versão, ou atualize o banco com cmpserver init.\n";
    return false;
}

// Prunes only a database this program's servers use: one that exists, at its schema version.
int pruneHistory(const Command& cmd, std::ostream& out, std::ostream& err)
{
    // openExisting() does not create a database, so a mistyped path ends in an error and not in an
    // empty file reported as pruned.
    auto conn = hostfw::db::Connection::openExisting(cmd.dbUrl);
    if (!atOurSchema(*conn, err))
        return 1;
    // Dereferenced unchecked because parseCommandLine() accepts the command only with a day that
    // parses. A Command filled in by other code must keep that rule.
    const hostfw::Date before = *hostfw::Date::parseIso(cmd.historyBefore);
    // Qualified because the unqualified name is this function's own.
    const long long removed = Internal::pruneHistory(*conn, before);
    out << removed << " lote(s) de alteração feitos antes de " << before.iso()
        << " apagados do histórico.\n";
    return 0;
}

// Holidays go only into a database this program's servers use, as the history is pruned. The
// file is read whole before the database is opened: a bad file writes nothing.
int importHolidayFile(const Command& cmd, std::ostream& out, std::ostream& err)
{
    const auto holidays = readHolidayFile(cmd.holidayFile);
    auto conn = hostfw::db::Connection::openExisting(cmd.dbUrl);
    if (!atOurSchema(*conn, err))
        return 1;
    // parseCommandLine() fills exactly one of the three for this command: the flag, the list of
    // codes or the grouping. The others keep their defaults.
    BranchSelection selection;
    selection.all = cmd.allBranches;
    selection.codes = cmd.branches;
    selection.grouping = cmd.grouping;
    // A dry run takes the same path and prints the same report; only the flag handed to
    // importHolidays() differs.
    printHolidayImport(importHolidays(*conn, holidays, selection, cmd.dryRun), out);
    return 0;
}

} // namespace

// Besides serving as help, this is what runAdminCommand() prints for a command it does not run.
// The defaults and limits in the text are written by hand, so a change to a number() range or to a
// default in Command must be made here too.
std::string usageText()
{
    // One line per option under "Opções", so that the manual page (help2man) lists each.
    return "Uso:\n"
           "  cmpserver init [--db URL | --db-file ARQ]\n"
           "  cmpserver demo [--db URL | --db-file ARQ]\n"
           "  cmpserver add-operator [--db URL | --db-file ARQ] --operator CODIGO --name NOME\n"
           "  cmpserver serve [--db URL | --db-file ARQ] [opções de serve]\n"
           "  cmpserver backup [--db sqlite:CAMINHO | --db-file ARQ] --to ARQUIVO\n"
           "  cmpserver feed-key add [--db URL | --db-file ARQ] --operator CODIGO\n"
           "  cmpserver feed-key list [--db URL | --db-file ARQ]\n"
           "  cmpserver feed-key revoke ID [--db URL | --db-file ARQ]\n"
           "  cmpserver api-key add [--db URL | --db-file ARQ] --operator CODIGO --name NOME\n"
           "  cmpserver api-key list [--db URL | --db-file ARQ]\n"
           "  cmpserver api-key revoke ID [--db URL | --db-file ARQ]\n"
           "  cmpserver history prune [--db URL | --db-file ARQ] --before AAAA-MM-DD\n"
           "  cmpserver holidays import ARQUIVO [--db URL | --db-file ARQ]\n"
           "            (--branches all|FILIAL[,FILIAL] | --grouping CODIGO) [--dry-run]\n"
           "  cmpserver --help | --version\n"
           "\n"
           "Comandos:\n"
           "  init               cria ou atualiza as tabelas do banco\n"
           "  demo               como init, com os dados de demonstração\n"
           "  add-operator       cria ou atualiza um operador (senha lida da entrada padrão)\n"
           "  serve              atende os clientes por HTTP até SIGINT ou SIGTERM\n"
           "  backup             copia um banco SQLite em uso para ARQUIVO (PostgreSQL: pg_dump)\n"
           "  feed-key           cria (add), lista (list) ou revoga (revoke ID) as chaves dos\n"
           "                     calendários para outros programas (/feed)\n"
           "  api-key            cria (add), lista (list) ou revoga (revoke ID) as chaves de\n"
           "                     serviço dos programas que chamam os métodos (/call)\n"
           "  history prune      apaga do histórico de alterações os lotes feitos antes do dia\n"
           "                     de --before (UTC), dos mais antigos em diante\n"
           "  holidays import    grava os feriados de compras de ARQUIVO (.ics ou .csv) para\n"
           "                     as filiais escolhidas, numa transação, e lista por filial os\n"
           "                     feriados novos e as entregas que caem neles, com o que a\n"
           "                     regra de feriado da periodicidade fará delas no próximo\n"
           "                     cálculo ou exportação. .ics: os eventos de dia inteiro\n"
           "                     (cada dia de DTSTART até antes de DTEND); .csv: uma linha\n"
           "                     DATA;DESCRIÇÃO por feriado, DATA AAAA-MM-DD ou DD/MM/AAAA,\n"
           "                     a descrição opcional; linhas vazias, linhas com # e uma\n"
           "                     primeira linha de títulos (data;descricao) são puladas.\n"
           "                     Um arquivo com erro não grava nada e diz a linha\n"
           "\n"
           "Opções:\n"
           "  --db URL           o banco: sqlite:CAMINHO ou\n"
           "                     postgresql://usuario@maquina:porta/banco\n"
           "                     (nunca com senha: use --db-file ou CMPSERVER_DB_URL)\n"
           "  --db-file ARQ      arquivo (modo 0600) com a URL do banco, que pode ter a senha\n"
           "  --env-file ARQ     em vez de --db: o arquivo de ambiente do serviço\n"
           "                     (/etc/cmpserver/cmpserver.env), lido como o systemd o lê;\n"
           "                     a URL é a de CMPSERVER_DB_URL (todo comando menos serve)\n"
           "  --operator CODIGO  o código do operador (add-operator)\n"
           "  --name NOME        o nome do operador (add-operator) ou da chave (api-key add)\n"
           "  --to ARQUIVO       o arquivo da cópia (backup)\n"
           "  --before DIA       AAAA-MM-DD: os lotes feitos antes deste dia (history prune)\n"
           "  --branches FILIAIS all (as filiais não rescindidas) ou os códigos separados por\n"
           "                     vírgula (holidays import)\n"
           "  --grouping CODIGO  as filiais não rescindidas do agrupamento (holidays import)\n"
           "  --dry-run          mostra o que holidays import faria, sem gravar nada\n"
           "  --listen ENDEREÇO  endereço em que serve escuta (padrão 127.0.0.1)\n"
           "  --port PORTA       porta de serve (padrão 8211; 0: uma livre)\n"
           "  --threads N        trabalhos de banco ao mesmo tempo (padrão 16)\n"
           "  --io-threads N     laços de eventos que servem as conexões (padrão: um por\n"
           "                     processador, de 2 a 16); no SQLite também respondem às\n"
           "                     leituras de um calendário\n"
           "  --sign-in-hashes N senhas conferidas ao mesmo tempo (padrão 2; cada uma usa\n"
           "                     64 MiB de memória)\n"
           "  --tls-cert ARQ     certificado TLS (PEM), com --tls-key\n"
           "  --tls-key ARQ      chave privada TLS (PEM), com --tls-cert\n"
           "  --data-dir PASTA   pasta de dados do servidor (padrão ~/.local/share/cmpserver)\n"
           "  --max-body BYTES   tamanho máximo de uma requisição (padrão 16777216)\n"
           "  --keep-alive-seconds N\n"
           "                     espera de uma conexão ociosa pelo próximo pedido (padrão 60)\n"
           "  --key-retention-hours N\n"
           "                     horas que as chaves das alterações (Idempotency-Key) ficam\n"
           "                     guardadas (padrão 24, o mínimo; até 8760)\n"
           "  --trusted-proxy ENDEREÇO[,ENDEREÇO]\n"
           "                     balanceador cujo X-Forwarded-For e X-Request-Id valem\n"
           "                     (pode repetir)\n"
           "  --log-level NÍVEL  error, warn, info (padrão) ou debug\n"
           "  --log-format FORMATO\n"
           "                     text (padrão) ou json: um objeto JSON por linha\n"
           "  --metrics-listen ENDEREÇO:PORTA\n"
           "                     GET /metrics (Prometheus) num endereço próprio, sem TLS\n"
           "                     (padrão: desligado)\n"
           "  --answer-cache-mb MB\n"
           "                     respostas do calendário guardadas em memória (padrão 64;\n"
           "                     0 desliga)\n"
           "  --answer-trust on|off\n"
           "                     no PostgreSQL, responde do cache sem ir ao banco enquanto\n"
           "                     ouve os avisos de mudança (padrão on)\n"
           "  --feed-host NOME   domínio dos identificadores dos eventos dos calendários\n"
           "                     (/feed; padrão cmpserver, o mesmo em toda instância)\n"
           "  --help             mostra esta ajuda e sai\n"
           "  --version          mostra a versão e sai\n"
           "\n"
           "Sem --db, --db-file nem --env-file, a URL vem de CMPSERVER_DB_URL.\n"
           "O segredo dos tokens vem de CMPSERVER_TOKEN_SECRET ou do arquivo token.key da "
           "pasta de dados.\n";
}

std::string versionText() { return hostfw::versionLine("cmpserver") + "\n"; }

// Works from left to right: the command's one or two words, then its key number or file, then the
// options. Only after all options are gathered are they judged, in a fixed order, so the first
// error reported need not be the first one typed.
Command parseCommandLine(const std::vector<std::string>& args)
{
    Command cmd;
    if (args.empty())
        throw UsageError("Informe um comando: init, demo, add-operator, serve ou backup");
    // A help request returns the Command with its defaults. Only the first word is looked at:
    // "--help" after a command is refused as an unknown option.
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        return cmd;
    if (args[0] == "--version") {
        cmd.kind = Command::Kind::Version;
        return cmd;
    }
    // "feed-key" takes a second word, and "revoke" the key's number after it.
    std::string name = args[0];
    // Index of the first word not yet consumed. It moves past a second command word and past a key
    // number or file name, and the option loop starts there.
    size_t first = 1;
    // These names are joined with the next word, so "feed-key" and "add" become the table's
    // "feed-key add". A wrong second word is not noticed here but by the lookup below.
    if (name == "feed-key" || name == "api-key") {
        if (args.size() < 2)
            throw UsageError("Informe: " + name + " add, " + name + " list ou " + name
                             + " revoke ID");
        name += " " + args[1];
        first = 2;
    } else if (name == "history") {
        if (args.size() < 2)
            throw UsageError("Informe: history prune --before AAAA-MM-DD");
        name += " " + args[1];
        first = 2;
    } else if (name == "holidays") {
        if (args.size() < 2)
            throw UsageError("Informe: holidays import ARQUIVO --branches all|LISTA ou "
                             "--grouping CODIGO");
        name += " " + args[1];
        first = 2;
    }
    const auto found = commands().find(name);
    if (found == commands().end())
        throw UsageError("Comando desconhecido: \"" + name + "\"");
    cmd.kind = found->second.first;
    // A reference into the static table, which lives as long as the program.
    const CommandOptions& options = found->second.second;
    if (cmd.kind == Command::Kind::FeedKeyRevoke || cmd.kind == Command::Kind::ApiKeyRevoke) {
        // The command has taken two words, so the number must be the third, before any option. It
        // is read by number(), with the command's name standing in for the option's in the
        // message.
        if (args.size() < 3)
            throw UsageError("Informe o número da chave: " + name + " ID");
        cmd.keyId = number(name, args[2], 1, 1ll << 62);
        first = 3;
    }
    if (cmd.kind == Command::Kind::HolidaysImport) {
        // A word that starts with "--" is taken for an option, so "holidays import --dry-run" is
        // reported as lacking its file and does not look for a file of that name.
        if (args.size() < 3 || args[2].rfind("--", 0) == 0)
            throw UsageError("Informe o arquivo dos feriados: holidays import ARQUIVO");
        cmd.holidayFile = args[2];
        first = 3;
    }

    // Option name to value, with at most one entry per option. Whether an option was given is
    // asked of this map later, since the fields of Command can't tell a default from the same
    // value typed.
    std::map<std::string, std::string> given;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // Checked before a value is taken, so an option of another command, such as --port for
        // init, is refused by name.
        if (!options.allowed.contains(opt))
            throw UsageError("Opção desconhecida para " + name + ": \"" + opt + "\"");
        if (flag(opt)) {
            if (!given.emplace(opt, "").second)
                throw UsageError("Opção repetida: " + opt);
            continue;
        }
        if (i + 1 >= args.size())
            throw UsageError("Falta o valor de " + opt);
        // The next word is the value whatever it looks like, even one starting with "--". The
        // increment keeps the loop from reading it again as an option.
        const std::string& value = args[++i];
        // emplace leaves an existing entry alone, so `it` still holds the earlier value. With a
        // repeatable option, a and then b become "a,b".
        if (auto [it, fresh] = given.emplace(opt, value); !fresh) {
            if (!repeatable(opt))
                throw UsageError("Opção repetida: " + opt);
            it->second += "," + value;
        }
    }
    // Proves presence only. An option given with an empty value passes here and has to be caught
    // by its own check below.
    for (const auto& req : options.required)
        if (!given.contains(req))
            throw UsageError("Falta a opção " + req + " para " + name);

    // Leaves the field's default in place when the option was not given.
    auto get = [&](const std::string& opt, std::string& into) {
        if (auto it = given.find(opt); it != given.end())
            into = it->second;
    };
    // Settled for every command, serve included, and before the other values are checked: without
    // a database, that is the error shown even if --port is wrong too. Help and version have
    // returned earlier and need none.
    cmd.dbUrl = databaseUrl(name, given);
    // One check for all the sources, so a bad URL from a file or the environment is refused just
    // like one from --db.
    if (!validDbUrl(cmd.dbUrl))
        throw UsageError("URL de banco inválida: use sqlite:CAMINHO ou postgresql://...");
    get("--operator", cmd.operatorCode);
    // Limited to the commands that take --operator, since for the others the code is simply not
    // set.
    if ((cmd.kind == Command::Kind::AddOperator || cmd.kind == Command::Kind::FeedKeyAdd
         || cmd.kind == Command::Kind::ApiKeyAdd)
        && !validOperatorCode(cmd.operatorCode))
        throw UsageError("Código de operador inválido: use de 1 a 10 letras, dígitos, '_', "
                         "'.' ou '-'");
    get("--name", cmd.name);
    // Trimmed before it is checked, so the length limit applies to the name as it is handed on. An
    // operator's name is passed on as typed.
    if (cmd.kind == Command::Kind::ApiKeyAdd) {
        cmd.name = hostfw::trim(cmd.name);
        if (!validServiceKeyName(cmd.name))
            throw UsageError("--name espera o nome da chave: de 1 a 40 caracteres, sem "
                             "caracteres de controle");
    }
    get("--listen", cmd.listen);
    // Run for every command, not just serve, so the default in Command must pass it. The same
    // holds for the log level and log format below.
    if (cmd.listen.empty())
        throw UsageError("--listen espera um endereço, como 127.0.0.1");
    // The range is checked as a long long before the cast, so the narrowing to int loses nothing.
    // The numeric options below follow the same pattern and keep their defaults when absent.
    if (auto it = given.find("--port"); it != given.end())
        cmd.port = static_cast<int>(number("--port", it->second, 0, 65535));
    if (auto it = given.find("--threads"); it != given.end())
        cmd.threads = static_cast<int>(number("--threads", it->second, 1, 256));
    if (auto it = given.find("--io-threads"); it != given.end())
        cmd.ioThreads = static_cast<int>(number("--io-threads", it->second, 1, 64));
    if (auto it = given.find("--sign-in-hashes"); it != given.end())
        cmd.signInHashes = static_cast<int>(number("--sign-in-hashes", it->second, 1, 64));
    // From 1024 bytes to 1073741824, which is 1 GiB.
    if (auto it = given.find("--max-body"); it != given.end())
        cmd.maxBodyBytes =
            static_cast<std::size_t>(number("--max-body", it->second, 1024, 1ll << 30));
    // Zero is allowed, and it turns the cache off.
    if (auto it = given.find("--answer-cache-mb"); it != given.end())
        cmd.answerCacheMb =
            static_cast<std::size_t>(number("--answer-cache-mb", it->second, 0, 65536));
    // Another spelling, such as "ON", is an error, so that it is not quietly read as off.
    if (auto it = given.find("--answer-trust"); it != given.end()) {
        if (it->second != "on" && it->second != "off")
            throw UsageError("--answer-trust espera on ou off, não \"" + it->second + "\"");
        cmd.answerTrust = it->second == "on";
    }
    if (auto it = given.find("--keep-alive-seconds"); it != given.end())
        cmd.keepAliveSeconds =
            static_cast<int>(number("--keep-alive-seconds", it->second, 1, 3600));
    // The upper limit is 365 days of 24 hours.
    if (auto it = given.find("--key-retention-hours"); it != given.end())
        cmd.keyRetentionHours =
            static_cast<int>(number("--key-retention-hours", it->second, 24, 8760));
    get("--tls-cert", cmd.tlsCert);
    get("--tls-key", cmd.tlsKey);
    // True when just one of the two is empty. Both empty means no TLS; an option given with empty
    // text counts as absent.
    if (cmd.tlsCert.empty() != cmd.tlsKey.empty())
        throw UsageError("--tls-cert e --tls-key vão juntos");
    get("--data-dir", cmd.dataDir);
    if (auto it = given.find("--trusted-proxy"); it != given.end()) {
        // Addresses are only tested here and kept as typed; their one written form is not stored
        // in the Command.
        cmd.trustedProxies = commaList(it->second);
        for (const std::string& a : cmd.trustedProxies)
            if (Internal::normalisedAddress(a).empty())
                throw UsageError("--trusted-proxy espera endereços IP, não \"" + a + "\"");
        // Needed after the loop: a value such as "," gives an empty list, for which the loop has
        // nothing to refuse.
        if (cmd.trustedProxies.empty())
            throw UsageError("--trusted-proxy espera um endereço IP");
    }
    get("--log-level", cmd.logLevel);
    // Parsed only to test it; the Command keeps the text.
    if (!parseLogLevel(cmd.logLevel))
        throw UsageError("--log-level espera error, warn, info ou debug");
    get("--metrics-listen", cmd.metricsListen);
    // Asks whether the option was given, not whether the value is empty: without the option the
    // listener stays off, but an explicit empty value is an error.
    if (given.contains("--metrics-listen") && !Internal::splitHostPort(cmd.metricsListen))
        throw UsageError("--metrics-listen espera ENDEREÇO:PORTA, como 127.0.0.1:9211, não \""
                         + cmd.metricsListen + "\"");
    get("--log-format", cmd.logFormat);
    if (cmd.logFormat != "text" && cmd.logFormat != "json")
        throw UsageError("--log-format espera text ou json");
    get("--to", cmd.backupTarget);
    // The required check has shown only that --to was given; this catches an empty value.
    if (cmd.kind == Command::Kind::Backup && cmd.backupTarget.empty())
        throw UsageError("--to espera o arquivo da cópia");
    get("--before", cmd.historyBefore);
    if (cmd.kind == Command::Kind::HistoryPrune) {
        // Parsed here so that a bad day is refused before a database is touched; pruneHistory()
        // parses the same text again and counts on success.
        const auto day = hostfw::Date::parseIso(cmd.historyBefore);
        if (!day)
            throw UsageError("--before espera um dia AAAA-MM-DD, não \"" + cmd.historyBefore
                             + "\"");
        // A mistyped year must not empty the history: today's batches are the latest kept.
        if (*day > hostfw::Date::today())
            throw UsageError("--before não pode ser depois de hoje: " + cmd.historyBefore);
    }
    if (cmd.kind == Command::Kind::HolidaysImport) {
        const auto branches = given.find("--branches");
        const auto grouping = given.find("--grouping");
        // Compares two absences: they are equal when both options are missing and when both are
        // given, and either case is refused.
        if ((branches == given.end()) == (grouping == given.end()))
            throw UsageError("holidays import espera --branches all|LISTA ou --grouping CODIGO "
                             "(um dos dois)");
        if (branches != given.end()) {
            // Only the whole value counts as the keyword: "all,12" is a list of two codes, one of
            // them "all".
            if (hostfw::trim(branches->second) == "all")
                cmd.allBranches = true;
            else
                cmd.branches = commaList(branches->second);
            // A value such as "," leaves no codes. Without this check the import would go on with
            // nothing selected.
            if (!cmd.allBranches && cmd.branches.empty())
                throw UsageError("--branches espera all ou códigos de filial separados por "
                                 "vírgula");
        } else {
            cmd.grouping = hostfw::trim(grouping->second);
            if (cmd.grouping.empty())
                throw UsageError("--grouping espera o código de um agrupamento");
        }
        cmd.dryRun = given.contains("--dry-run");
    }
    get("--feed-host", cmd.feedHost);
    // Checked only when given, so the default is not judged here. The name becomes part of the
    // events' identifiers, hence the plain character set.
    if (given.contains("--feed-host")) {
        const bool ok = !cmd.feedHost.empty() && cmd.feedHost.size() <= 253
                        && cmd.feedHost.find_first_not_of(
                               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")
                               == std::string::npos;
        if (!ok)
            throw UsageError("--feed-host espera um nome de máquina (letras, dígitos, '.' e '-')");
    }
    return cmd;
}

// Returns 0 when done, 1 when the work failed and 2 with the usage text for a command that is not
// run here. Results go to `out` and failures to `err`, so a script can capture a key or a list
// without messages of failure mixed in.
int runAdminCommand(const Command& cmd, std::istream& in, std::ostream& out, std::ostream& err)
{
    try {
        // This command and the next two return before the shared open() below: the backup works
        // from the URL, and the other two open only a database that exists.
        if (cmd.kind == Command::Kind::Backup) {
            hostfw::db::backupSqlite(cmd.dbUrl, cmd.backupTarget);
            out << "Cópia de segurança pronta: " << cmd.backupTarget << '\n';
            return 0;
        }
        if (cmd.kind == Command::Kind::HistoryPrune)
            return pruneHistory(cmd, out, err);
        if (cmd.kind == Command::Kind::HolidaysImport)
            return importHolidayFile(cmd, out, err);
        // Unlike openExisting(), this must serve init and demo, whose database may not exist yet.
        auto conn = hostfw::db::Connection::open(cmd.dbUrl);
        switch (cmd.kind) {
        case Command::Kind::Init:
            hostfw::db::migrate(*conn);
            out << "Banco pronto: " << conn->safeUrl() << '\n';
            return 0;
        case Command::Kind::Demo:
            // The tables have to be in place before the demonstration rows, which are built around
            // today's date.
            hostfw::db::migrate(*conn);
            hostfw::db::loadDemoData(*conn, hostfw::Date::today());
            out << "Banco de demonstração pronto: " << conn->safeUrl() << '\n'
                << "Os operadores DEMO e COMPRAS entram depois de ter senha: cmpserver "
                   "add-operator --db URL --operator DEMO --name NOME (senha na entrada)\n";
            return 0;
        case Command::Kind::AddOperator: {
            std::string password;
            // The password comes as one line of input, which keeps it off the command line. A
            // carriage return is dropped so that input with CRLF line ends gives the same
            // password. An empty line or no input leaves it empty, and setOperator() gets it so.
            std::getline(in, password);
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            const bool created = setOperator(*conn, cmd.operatorCode, cmd.name, password);
            out << (created ? "Operador criado: " : "Operador atualizado: ") << cmd.operatorCode
                << '\n';
            return 0;
        }
        case Command::Kind::FeedKeyAdd: {
            // The key is printed alone on the last line, where a script can pick it up, because
            // the lists printed by this program show no keys.
            const NewFeedKey made = addFeedKey(*conn, cmd.operatorCode);
            out << "Chave de calendário " << made.id << " criada para " << cmd.operatorCode
                << ". Guarde-a agora: ela não será mostrada de novo.\n"
                << made.key << '\n';
            return 0;
        }
        case Command::Kind::FeedKeyList:
            // Tab-separated with a header line, which is printed even when there are no keys.
            out << "ID\tOPERADOR\tCRIADA EM\n";
            for (const FeedKey& k : listFeedKeys(*conn))
                out << k.id << '\t' << k.operatorCode << '\t' << k.created << '\n';
            return 0;
        case Command::Kind::FeedKeyRevoke:
            // False when no key was revoked under that number, which is a failure with exit code
            // 1, so a script notices a mistyped number.
            if (!revokeFeedKey(*conn, cmd.keyId)) {
                err << "cmpserver: não há chave de calendário " << cmd.keyId << '\n';
                return 1;
            }
            out << "Chave de calendário " << cmd.keyId << " revogada.\n";
            return 0;
        case Command::Kind::ApiKeyAdd: {
            const NewServiceKey made = addServiceKey(*conn, cmd.operatorCode, cmd.name);
            out << "Chave de serviço " << made.id << " (" << cmd.name << ") criada para "
                << cmd.operatorCode << ". Guarde-a agora: ela não será mostrada de novo.\n"
                << made.key << '\n';
            return 0;
        }
        case Command::Kind::ApiKeyList:
            out << "ID\tOPERADOR\tNOME\tCRIADA EM\tÚLTIMO USO\n";
            // A key not used yet gets "-", so that each row has text in all five columns.
            for (const ServiceKey& k : listServiceKeys(*conn))
                out << k.id << '\t' << k.operatorCode << '\t' << k.name << '\t' << k.created
                    << '\t' << (k.lastUsed.empty() ? "-" : k.lastUsed) << '\n';
            return 0;
        case Command::Kind::ApiKeyRevoke:
            if (!revokeServiceKey(*conn, cmd.keyId)) {
                err << "cmpserver: não há chave de serviço " << cmd.keyId << '\n';
                return 1;
            }
            out << "Chave de serviço " << cmd.keyId << " revogada.\n";
            return 0;
        // The remaining kinds are listed in place of a default label, so a compiler that warns
        // about unhandled enumerators points here when a kind is added. Backup, prune and import
        // have returned above; serve, help and version fall through to the usage text.
        case Command::Kind::Serve:
        case Command::Kind::Backup:
        case Command::Kind::HistoryPrune:
        case Command::Kind::HolidaysImport:
        case Command::Kind::Help:
        case Command::Kind::Version: break;
        }
        err << usageText();
        return 2;
    } catch (const hostfw::Error& e) {
        // Only the platform's own errors become a message and exit code 1; other exceptions pass
        // to the caller.
        err << "cmpserver: " << e.what() << '\n';
        return 1;
    }
}

// Opens the database without creating or upgrading it and compares schema versions. A default
// result means that serve may go on; otherwise it carries the message and the exit code.
ServeRefusal refusalToServe(const Command& cmd)
{
    // Declared outside the try block because the version messages below still need the
    // connection's URL.
    std::unique_ptr<hostfw::db::Connection> conn;
    int version = 0;
    try {
        conn = hostfw::db::Connection::openExisting(cmd.dbUrl);
        version = hostfw::db::schemaVersion(*conn);
    } catch (const hostfw::db::DbError& e) {
        // Only a database that doesn't exist gets exitDatabaseNotReady, the code also used for a
        // wrong schema version: states that an administrator must put right. Other failures to
        // open return 1.
        if (e.kind() == hostfw::db::ErrorKind::Missing)
            return {"O banco " + cmd.dbUrl + " não existe. O serve não cria bancos: crie-o com "
                    "cmpserver init (ou cmpserver demo) ou corrija o caminho.",
                    exitDatabaseNotReady};
        return {std::string("Não foi possível abrir o banco: ") + e.what(), 1};
    } catch (const hostfw::Error& e) {
        return {std::string("Não foi possível abrir o banco: ") + e.what(), 1};
    }
    // The two directions need different advice. If this program knows version 5, a database at 6
    // needs a newer program, while one at 4 needs init, after the servers are stopped and a copy
    // is made.
    const int known = hostfw::db::latestSchemaVersion();
    const std::string url = conn->safeUrl();
    if (version > known)
        return {"O banco " + url + " está na versão " + std::to_string(version)
                    + " do esquema, mais nova que a deste cmpserver (" + std::to_string(known)
                    + "): instale o cmpserver que a criou.",
                exitDatabaseNotReady};
    if (version < known)
        return {"O banco " + url + " está na versão " + std::to_string(version)
                    + " do esquema e este cmpserver usa a versão " + std::to_string(known)
                    + ": pare os servidores, faça uma cópia de segurança e rode cmpserver init "
                      "neste banco.",
                exitDatabaseNotReady};
    // Reached only when the versions are equal.
    return {};
}

} // namespace cmpserver
