/*
 * Sorts the engines' own error codes into the ErrorKind values that callers act on, and carries
 * the kind in the exception. A SQLite result code or a PostgreSQL SQLSTATE is turned into a kind,
 * DbError keeps it while context is added, and errorKind reads it back from a caught exception. A
 * code without a mapping becomes Other.
 */
#include "platform/db/db_error.h"

#include <sqlite3.h>

#include <cstring>

namespace hostfw::db {

const char* errorKindName(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::DuplicateKey: return "DuplicateKey";
    case ErrorKind::Busy: return "Busy";
    case ErrorKind::ConnectionLost: return "ConnectionLost";
    case ErrorKind::Constraint: return "Constraint";
    case ErrorKind::ReadOnly: return "ReadOnly";
    case ErrorKind::DiskFull: return "DiskFull";
    case ErrorKind::Missing: return "Missing";
    case ErrorKind::Moved: return "Moved";
    case ErrorKind::Other: return "Other";
    }
    return "Other";
}

DbError::DbError(ErrorKind kind, const std::string& message)
    : Error("db", message), m_kind(kind)
{
}

DbError DbError::withContext(const std::string& context) const
{
    DbError out(*this);
    // Assigning through the base reference replaces only the Error part of the copy, so m_kind
    // stays as it was.
    static_cast<Error&>(out) = Error::withContext(context);
    return out;
}

ErrorKind errorKind(const std::exception& e)
{
    const auto* db = dynamic_cast<const DbError*>(&e);
    return db ? db->kind() : ErrorKind::Other;
}

namespace Internal {

ErrorKind sqliteErrorKind(int extendedCode)
{
    // Tested before the mask below, which would turn 1555 (primary key) and 2067 (unique) into
    // plain 19, SQLITE_CONSTRAINT.
    if (extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY || extendedCode == SQLITE_CONSTRAINT_UNIQUE)
        return ErrorKind::DuplicateKey;
    // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) gives 5,
    // SQLITE_BUSY.
    switch (extendedCode & 0xff) {
    case SQLITE_CONSTRAINT: return ErrorKind::Constraint;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ErrorKind::Busy;
    case SQLITE_READONLY: return ErrorKind::ReadOnly;
    case SQLITE_FULL: return ErrorKind::DiskFull;
    case SQLITE_CANTOPEN: return ErrorKind::ConnectionLost;
    default: return ErrorKind::Other;
    }
}

ErrorKind pgErrorKind(const char* sqlstate)
{
    if (!sqlstate || std::strlen(sqlstate) != 5)
        return ErrorKind::Other;
    const std::string code = sqlstate;
    const std::string cls = code.substr(0, 2);
    // The exact code goes before its class: 23505 would otherwise end as Constraint, as 23503
    // does.
    if (code == "23505")
        return ErrorKind::DuplicateKey;
    if (cls == "23")
        return ErrorKind::Constraint;
    // Serialisation failure, deadlock, and a lock not available (lock_timeout, NOWAIT).
    if (code == "40001" || code == "40P01" || code == "55P03")
        return ErrorKind::Busy;
    // Connection exceptions, and the server shutting down or not yet accepting.
    if (cls == "08" || code == "57P01" || code == "57P02" || code == "57P03")
        return ErrorKind::ConnectionLost;
    if (code == "25006")
        return ErrorKind::ReadOnly;
    if (code == "53100")
        return ErrorKind::DiskFull;
    return ErrorKind::Other;
}

} // namespace Internal

} // namespace hostfw::db
