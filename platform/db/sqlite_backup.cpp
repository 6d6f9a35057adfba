#include "platform/db/sqlite_backup.h"

#include "platform/db/db_error.h"
#include "platform/db/engine.h"
#include "platform/db/url.h"

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace hostfw::db {

namespace {

namespace fs = std::filesystem;

// Pages copied per step: small enough that a step is short, the loop is what gets far.
constexpr int kPagesPerStep = 256;

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, SqliteCloser>;

Handle openFile(const std::string& path, int flags)
{
    Internal::startSqlite();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    Handle h(db);
    if (rc != SQLITE_OK)
        throw DbError(Internal::sqliteErrorKind(rc), "Cannot open " + path + ": "
                                                         + (db ? sqlite3_errmsg(db)
                                                               : sqlite3_errstr(rc)));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    return h;
}

void run(sqlite3* db, const char* sql, const std::string& what)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(Internal::sqliteErrorKind(sqlite3_extended_errcode(db)),
                      what + ": " + sqlite3_errmsg(db));
}

// Removes the temporary copy unless it was renamed into place.
struct TempFile {
    fs::path path;
    bool kept = false;
    ~TempFile()
    {
        if (!kept) {
            std::error_code ec;
            fs::remove(path, ec);
        }
    }
};

void syncPath(const fs::path& p, int flags)
{
    const int fd = ::open(p.c_str(), flags);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void backupSqlite(const std::string& url, const std::string& target)
{
    const Internal::ParsedUrl parsed = Internal::parseUrl(url);
    if (parsed.engine != Engine::SQLite)
        throw Error("db", "The online backup is for SQLite databases; back up PostgreSQL with "
                          "pg_dump (pg_dump -Fc -f FILE DBNAME) and restore with pg_restore");
    const std::string& source = parsed.sqlitePath;
    if (source == ":memory:" || !fs::exists(source))
        throw DbError(ErrorKind::Missing, "The database file " + source + " does not exist");
    std::error_code ec;
    if (fs::exists(target, ec) && fs::equivalent(source, target, ec))
        throw Error("db", "The backup cannot overwrite the database itself: " + target);

    const fs::path dest(target);
    const fs::path dir = dest.has_parent_path() ? dest.parent_path() : fs::path(".");
    TempFile temp{dir / ("." + dest.filename().string() + ".part-" + std::to_string(::getpid()))};
    // Made here with 0600, so the copy is never readable by others, not even for a moment.
    const int fd = ::open(temp.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error("db", "Cannot write the backup beside " + target + ": "
                              + std::generic_category().message(errno));
    ::close(fd);

    // Read-write without create: a read-only handle could not take part in the WAL's index.
    const Handle src = openFile(source, SQLITE_OPEN_READWRITE);
    {
        const Handle out = openFile(temp.path.string(), SQLITE_OPEN_READWRITE);
        // One read transaction over every step: the copy is one moment, and the steps are
        // never restarted by the writers of other connections (WAL keeps their pages apart).
        run(src.get(), "BEGIN", "Starting the backup");
        run(src.get(), "SELECT count(*) FROM sqlite_master", "Reading the database");
        sqlite3_backup* b = sqlite3_backup_init(out.get(), "main", src.get(), "main");
        if (!b)
            throw DbError(Internal::sqliteErrorKind(sqlite3_extended_errcode(out.get())),
                          std::string("Cannot start the backup: ") + sqlite3_errmsg(out.get()));
        int rc = SQLITE_OK;
        while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            rc = sqlite3_backup_step(b, kPagesPerStep);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sqlite3_backup_finish(b);
        run(src.get(), "COMMIT", "Ending the backup");
        if (rc != SQLITE_DONE)
            throw DbError(Internal::sqliteErrorKind(rc),
                          std::string("The backup failed: ") + sqlite3_errstr(rc));
        // The copy stands alone: its pages in the file, not in a log beside it.
        run(out.get(), "PRAGMA journal_mode = DELETE", "Finishing the copy");
    }
    syncPath(temp.path, O_RDONLY);
    fs::rename(temp.path, dest, ec);
    if (ec)
        throw Error("db", "Cannot put the backup in place at " + target + ": " + ec.message());
    temp.kept = true;
    syncPath(dir, O_RDONLY | O_DIRECTORY);
}

} // namespace hostfw::db
