/*
 * Gets the demo's folder, database and password file ready and returns where they are. The
 * operator is set last, because that step needs a database with its schema and a password already
 * on disk. Whether a file exists decides whether it is made, so a later run that finds both leaves
 * the operator as it is.
 */
#include "host/demo_database.h"

#include "host/secret_file.h"
#include "platform/core/errors.h"
#include "platform/db/connection.h"
#include "platform/db/schema.h"
#include "server/transport/operators.h"

#include <system_error>

namespace hostfw {

namespace fs = std::filesystem;

namespace {

void setDemoOperator(const std::string& url, const std::string& password)
{
    auto c = db::Connection::open(url);
    cmpserver::setOperator(*c, demoOperator, "Operador de demonstração", password);
}

void buildDatabase(const fs::path& file, const Date& today)
{
    // For demo.sqlite this is demo.sqlite.new. Leftovers of a broken run go first, side files
    // included, since SQLite could apply an old journal to the new file; removing a missing file
    // is no error.
    const fs::path partial = fs::path(file).concat(".new");
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        fs::remove(fs::path(partial).concat(suffix));
    {
        // The block ends the connection's life before the rename, so the file is moved closed and
        // complete.
        auto c = db::Connection::open("sqlite:" + partial.string());
        db::migrate(*c);
        db::loadDemoData(*c, today);
    }
    fs::rename(partial, file);
}

} // namespace

std::string DemoDatabase::password() const { return readSecretFile(passwordFile); }

DemoDatabase prepareDemoDatabase(const fs::path& dataDir, const Date& today)
{
    std::error_code ec;
    fs::create_directories(dataDir, ec);
    if (ec)
        throw Error("demo", "Não foi possível criar a pasta " + dataDir.string() + ": " +
                                ec.message());
    // The folder holds the password file and the server's token key.
    fs::permissions(dataDir, fs::perms::owner_all, fs::perm_options::replace, ec);

    DemoDatabase demo;
    demo.dataDir = dataDir;
    demo.databaseFile = dataDir / "demo.sqlite";
    demo.passwordFile = dataDir / "demo-password";

    if (!fs::exists(demo.databaseFile)) {
        buildDatabase(demo.databaseFile, today);
        demo.createdDatabase = true;
    } else {
        // Made by an earlier version: its schema gets the migrations added since.
        db::migrate(*db::Connection::open(demo.databaseUrl()));
    }
    std::string password;
    if (fs::exists(demo.passwordFile)) {
        password = readSecretFile(demo.passwordFile);
    } else {
        password = createSecretFile(demo.passwordFile);
        demo.createdPassword = true;
    }
    // A new database or a new password: the hash in OPERADOR must follow.
    if (demo.createdDatabase || demo.createdPassword)
        setDemoOperator(demo.databaseUrl(), password);
    return demo;
}

} // namespace hostfw
