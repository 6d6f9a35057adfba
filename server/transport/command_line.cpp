#include "server/transport/command_line.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"
#include "server/transport/operators.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <set>

namespace cmpserver {

namespace {

struct CommandOptions {
    std::set<std::string> required;
    std::set<std::string> allowed;
};

const std::map<std::string, std::pair<Command::Kind, CommandOptions>>& commands()
{
    static const std::map<std::string, std::pair<Command::Kind, CommandOptions>> table = {
        {"init", {Command::Kind::Init, {{}, {"--db", "--db-file"}}}},
        {"demo", {Command::Kind::Demo, {{}, {"--db", "--db-file"}}}},
        {"add-operator",
         {Command::Kind::AddOperator,
          {{"--operator", "--name"}, {"--db", "--db-file", "--operator", "--name"}}}},
        {"serve",
         {Command::Kind::Serve,
          {{},
           {"--db", "--db-file", "--listen", "--port", "--threads", "--tls-cert", "--tls-key",
            "--data-dir", "--max-body", "--keep-alive-seconds"}}}},
    };
    return table;
}

long long number(const std::string& option, const std::string& text, long long lo,
                 long long hi)
{
    long long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi)
        throw UsageError(option + " espera um número de " + std::to_string(lo) + " a "
                         + std::to_string(hi) + ", não \"" + text + "\"");
    return v;
}

bool validDbUrl(const std::string& url)
{
    return (url.rfind("sqlite:", 0) == 0 && url.size() > 7)
           || url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

// A PostgreSQL URI with a password, in its user part or as a parameter.
bool hasPassword(const std::string& url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos)
        return false;
    const std::string rest = url.substr(scheme + 3);
    const std::string authority = rest.substr(0, rest.find_first_of("/?"));
    const auto at = authority.rfind('@');
    if (at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos)
        return true;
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
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw UsageError("Não foi possível ler o arquivo da URL do banco: " + path);
    if ((st.st_mode & 077) != 0)
        throw UsageError("O arquivo " + path + " pode ser lido por outros usuários; "
                         "restrinja-o ao dono (chmod 600 " + path + ")");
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
    const auto db = given.find("--db");
    const auto file = given.find("--db-file");
    if (db != given.end() && file != given.end())
        throw UsageError("Use --db ou --db-file, não os dois");
    if (db != given.end()) {
        if (hasPassword(db->second))
            throw UsageError("A URL em --db não pode ter senha (ela ficaria visível na lista "
                             "de processos): use " + std::string(dbUrlVariable)
                             + " ou --db-file");
        return db->second;
    }
    if (file != given.end())
        return urlFromFile(file->second);
    if (const char* env = std::getenv(dbUrlVariable); env && *env)
        return env;
    throw UsageError("Falta a opção --db para " + command + " (ou --db-file, ou a variável "
                     + dbUrlVariable + ")");
}

} // namespace

std::string usageText()
{
    return "Uso:\n"
           "  cmpserver init [--db URL | --db-file ARQ]\n"
           "  cmpserver demo [--db URL | --db-file ARQ]\n"
           "  cmpserver add-operator [--db URL | --db-file ARQ] --operator CODIGO --name NOME"
           "   (senha lida da entrada padrão)\n"
           "  cmpserver serve [--db URL | --db-file ARQ] [--listen 127.0.0.1] [--port 8211]\n"
           "                  [--threads N] [--tls-cert ARQ --tls-key ARQ] [--data-dir PASTA]"
           " [--max-body BYTES]\n"
           "                  [--keep-alive-seconds N]   (espera de uma conexão ociosa; "
           "padrão 60)\n"
           "URL: sqlite:CAMINHO ou postgresql://usuario@maquina:porta/banco\n"
           "Sem --db nem --db-file, a URL vem de CMPSERVER_DB_URL. Uma URL com senha nunca vai "
           "em --db: use a variável ou --db-file (arquivo de modo 0600 com a URL).\n"
           "O segredo dos tokens vem de CMPSERVER_TOKEN_SECRET ou do arquivo token.key da "
           "pasta de dados.\n";
}

Command parseCommandLine(const std::vector<std::string>& args)
{
    Command cmd;
    if (args.empty())
        throw UsageError("Informe um comando: init, demo, add-operator ou serve");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        return cmd;
    const auto found = commands().find(args[0]);
    if (found == commands().end())
        throw UsageError("Comando desconhecido: \"" + args[0] + "\"");
    cmd.kind = found->second.first;
    const CommandOptions& options = found->second.second;

    std::map<std::string, std::string> given;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (!options.allowed.contains(opt))
            throw UsageError("Opção desconhecida para " + args[0] + ": \"" + opt + "\"");
        if (i + 1 >= args.size())
            throw UsageError("Falta o valor de " + opt);
        if (!given.emplace(opt, args[++i]).second)
            throw UsageError("Opção repetida: " + opt);
    }
    for (const auto& req : options.required)
        if (!given.contains(req))
            throw UsageError("Falta a opção " + req + " para " + args[0]);

    auto get = [&](const std::string& opt, std::string& into) {
        if (auto it = given.find(opt); it != given.end())
            into = it->second;
    };
    cmd.dbUrl = databaseUrl(args[0], given);
    if (!validDbUrl(cmd.dbUrl))
        throw UsageError("URL de banco inválida: use sqlite:CAMINHO ou postgresql://...");
    get("--operator", cmd.operatorCode);
    if (cmd.kind == Command::Kind::AddOperator && !validOperatorCode(cmd.operatorCode))
        throw UsageError("Código de operador inválido: use de 1 a 10 letras, dígitos, '_', "
                         "'.' ou '-'");
    get("--name", cmd.name);
    get("--listen", cmd.listen);
    if (cmd.listen.empty())
        throw UsageError("--listen espera um endereço, como 127.0.0.1");
    if (auto it = given.find("--port"); it != given.end())
        cmd.port = static_cast<int>(number("--port", it->second, 0, 65535));
    if (auto it = given.find("--threads"); it != given.end())
        cmd.threads = static_cast<int>(number("--threads", it->second, 1, 256));
    if (auto it = given.find("--max-body"); it != given.end())
        cmd.maxBodyBytes =
            static_cast<std::size_t>(number("--max-body", it->second, 1024, 1ll << 30));
    if (auto it = given.find("--keep-alive-seconds"); it != given.end())
        cmd.keepAliveSeconds =
            static_cast<int>(number("--keep-alive-seconds", it->second, 1, 3600));
    get("--tls-cert", cmd.tlsCert);
    get("--tls-key", cmd.tlsKey);
    if (cmd.tlsCert.empty() != cmd.tlsKey.empty())
        throw UsageError("--tls-cert e --tls-key vão juntos");
    get("--data-dir", cmd.dataDir);
    return cmd;
}

int runAdminCommand(const Command& cmd, std::istream& in, std::ostream& out, std::ostream& err)
{
    try {
        auto conn = hostfw::db::Connection::open(cmd.dbUrl);
        switch (cmd.kind) {
        case Command::Kind::Init:
            hostfw::db::migrate(*conn);
            out << "Banco pronto: " << conn->safeUrl() << '\n';
            return 0;
        case Command::Kind::Demo:
            hostfw::db::migrate(*conn);
            hostfw::db::loadDemoData(*conn, hostfw::Date::today());
            out << "Banco de demonstração pronto: " << conn->safeUrl() << '\n'
                << "Os operadores DEMO e COMPRAS entram depois de ter senha: cmpserver "
                   "add-operator --db URL --operator DEMO --name NOME (senha na entrada)\n";
            return 0;
        case Command::Kind::AddOperator: {
            std::string password;
            std::getline(in, password);
            if (!password.empty() && password.back() == '\r')
                password.pop_back();
            const bool created = setOperator(*conn, cmd.operatorCode, cmd.name, password);
            out << (created ? "Operador criado: " : "Operador atualizado: ") << cmd.operatorCode
                << '\n';
            return 0;
        }
        case Command::Kind::Serve:
        case Command::Kind::Help: break;
        }
        err << usageText();
        return 2;
    } catch (const hostfw::Error& e) {
        err << "cmpserver: " << e.what() << '\n';
        return 1;
    }
}

} // namespace cmpserver
