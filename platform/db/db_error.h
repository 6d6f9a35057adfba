#pragma once

#include "platform/core/errors.h"

#include <exception>
#include <string>

namespace hostfw::db {

// What went wrong, as the engine's own code says (SQLite's extended result code, PostgreSQL's
// SQLSTATE), so that callers decide without reading the engine's message, which may be in any
// language.
enum class ErrorKind {
    DuplicateKey,   // a primary key or unique constraint refused the row
    Busy,           // the change cannot be taken now: locked, serialisation failure, deadlock
    ConnectionLost, // no usable link to the server: it could not be opened, or it broke
    Constraint,     // any other constraint: not null, foreign key, check
    ReadOnly,       // a write on a read-only connection or transaction
    DiskFull,
    Missing,        // the database the URL names does not exist (a SQLite file)
    Moved,          // the SQLite file in use was moved or deleted under the connection
    Other,
};

// A short English name of the kind, for messages and test names.
const char* errorKindName(ErrorKind kind);

// The database layer's exception: a hostfw::Error of category "db" that also carries the kind.
// The message is the engine's (never holding a password); context is added on the way up.
class DbError : public Error {
public:
    DbError(ErrorKind kind, const std::string& message);
    ErrorKind kind() const { return m_kind; }
    // Keeps the kind, unlike Error::withContext.
    DbError withContext(const std::string& context) const;

private:
    ErrorKind m_kind;
};

// The kind of any exception: a DbError's own, Other for everything else.
ErrorKind errorKind(const std::exception& e);

namespace Internal {
// The kind of SQLite's extended result code and of a PostgreSQL SQLSTATE (null or empty when
// the server sent none).
ErrorKind sqliteErrorKind(int extendedCode);
ErrorKind pgErrorKind(const char* sqlstate);
} // namespace Internal

} // namespace hostfw::db
