#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hostfw::db {

// The few pieces of SQL that differ between the engines and that callers build statements
// from. Each engine has one; Connection::dialect() gives the one of the connection, so that
// callers never ask which engine they talk to.
class Dialect {
public:
    virtual ~Dialect() = default;

    // The day before a date expression, as a date (SQLite keeps dates as text).
    virtual std::string dayBefore(const std::string& dateExpr) const = 0;
    // A null-safe "differs": true when one side is null and the other is not.
    virtual std::string isDistinct(const std::string& a, const std::string& b) const = 0;
    // CREATE of a work table private to the session, kept when it exists already. Its rows
    // may outlive a transaction (SQLite keeps them), so a user empties it first.
    virtual std::string createWorkTable(const std::string& name,
                                        const std::string& columns) const = 0;
    // A SELECT giving one row when a table of the current schema has the (upper-case) name
    // that the parameter P_TABLE holds.
    virtual std::string tableExists() const = 0;
    // The statement that makes a second migrating program wait for the first inside its
    // transaction; empty when the engine's BEGIN already does (SQLite's write lock).
    virtual std::string lockForMigration(const std::string& table) const = 0;
    // Settings for the rest of the transaction of one large set-based change (an export over
    // work tables without statistics); empty when the engine needs none.
    virtual std::string bulkChangeSettings() const = 0;
    // The session setting that makes a statement give up after `ms` milliseconds of waiting
    // (for a lock, or running), for a session that must answer quickly or not at all.
    virtual std::string statementTimeout(int ms) const = 0;
    // The statement that gives the planner a filled work table's statistics, so that it joins
    // the table by index instead of scanning what it is joined to; empty when not needed.
    virtual std::string analyzeWorkTable(const std::string& name) const = 0;
    // A table expression (for FROM) of the rows of a JSON array of arrays bound to the
    // parameter `param`: one column per (name, SQL type), taken from the elements in order; a
    // JSON null gives NULL. Many computed rows then travel in one statement of one text.
    virtual std::string jsonRows(
        const std::string& param,
        const std::vector<std::pair<std::string, std::string>>& columns) const = 0;
};

} // namespace hostfw::db
