#pragma once

#include "platform/data/client_data_set.h"
#include "platform/db/connection.h"

#include <map>
#include <string>
#include <vector>

namespace hostfw::db {

// The host's shared look-up connection (read-only), set by the host at sign-in.
Connection* sharedConnection();
void setSharedConnection(Connection* connection);

// TADOIBQuery: a read-only SQL query on a connection (the shared one unless told otherwise),
// with :NAME parameters, an optional statement text per engine, typed parameters and
// persistent fields with display settings. Opening runs the statement and loads the rows as a
// ClientDataSet, so look-up buttons and pick lists show it like any data set.
class TADOIBQuery : public ClientDataSet {
public:
    explicit TADOIBQuery(std::string name = {});

    // The generic statement, given line by line as the host designer holds it.
    void setSql(const std::vector<std::string>& lines);
    void setSql(const std::string& text);
    // A text for one engine, used instead of the generic one on that engine.
    void setEngineSql(Engine engine, const std::vector<std::string>& lines);
    // The text run on the given engine.
    std::string sqlFor(Engine engine) const;

    // Declared from the generic text when set; declaring a type keeps the value.
    Params& params() { return m_params; }
    Param& paramByName(const std::string& name) { return m_params.paramByName(name); }

    void setConnection(Connection* connection) { m_connection = connection; }
    Connection* connection() const;

    // Runs the statement and opens the rows; closes first when open.
    void open();

private:
    std::string m_sql;
    std::map<Engine, std::string> m_engineSql;
    Params m_params;
    Connection* m_connection = nullptr;
};

} // namespace hostfw::db
