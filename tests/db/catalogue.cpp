/*
 * Reads tables, columns and index names back from the database itself and renders them as plain
 * strings that tests can compare. catalogue() lists the tables and calls catalogueColumns() for
 * each of them, while indexNames() stands on its own. The queries are picked by engine: SQLite has
 * its own, and otherwise information_schema and the PostgreSQL catalogues are read.
 */
#include "tests/db/catalogue.h"

#include <algorithm>
#include <cctype>

namespace hostfw::db::test {

namespace {

std::string lower(std::string s)
{
    // std::tolower is undefined for negative values other than EOF, hence the unsigned char
    // parameter.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return s;
}

} // namespace

// Each column as "NAME type [not null] [key]" from the engine's own catalogue.
std::vector<std::string> catalogueColumns(Connection& c, const std::string& table)
{
    std::vector<std::string> out;
    if (c.engine() == Engine::SQLite) {
        const DataPacket p = c.select(
            "SELECT name, type, \"notnull\", pk FROM pragma_table_info(:T) ORDER BY cid",
            Params().set("T", table));
        for (const Row& r : p.rows) {
            // pk is 0 outside the primary key and otherwise the column's place in it, counted from
            // 1, so each column of a composite key is marked.
            out.push_back(r[0].toText() + " " + lower(r[1].toText())
                          + (r[2].toInteger() ? " not null" : "")
                          + (r[3].toInteger() ? " key" : ""));
        }
        return out;
    }
    // PostgreSQL stores unquoted names in lower case, so the table name is lowered for the match
    // and the column names are raised for the result. The subquery counts the primary key entries
    // of the column; a count above zero marks it as a key column.
    const DataPacket p = c.select(
        "SELECT upper(c.column_name) AS NAME, c.data_type, c.character_maximum_length, "
        "c.is_nullable, (SELECT count(*) FROM information_schema.table_constraints t "
        "JOIN information_schema.key_column_usage k ON k.constraint_name = t.constraint_name "
        "AND k.table_schema = t.table_schema WHERE t.constraint_type = 'PRIMARY KEY' "
        "AND t.table_name = c.table_name AND t.table_schema = c.table_schema "
        "AND k.column_name = c.column_name) AS ISKEY "
        "FROM information_schema.columns c WHERE c.table_schema = current_schema() "
        "AND c.table_name = lower(:T) ORDER BY c.ordinal_position",
        Params().set("T", table));
    for (const Row& r : p.rows) {
        // Long standard type names are cut to their short forms: character varying of length 30
        // becomes varchar(30). Other types pass through unchanged.
        std::string type = r[1].toText();
        if (type == "character varying")
            type = "varchar(" + r[2].toText() + ")";
        else if (type == "timestamp without time zone")
            type = "timestamp";
        else if (type == "character")
            type = "char(" + r[2].toText() + ")";
        // is_nullable holds the text YES or NO, not a boolean.
        out.push_back(r[0].toText() + " " + type + (r[3].toText() == "NO" ? " not null" : "")
                      + (r[4].toInteger() ? " key" : ""));
    }
    return out;
}

std::map<std::string, std::vector<std::string>> catalogue(Connection& c)
{
    // SQLite reserves names beginning with sqlite_ for internal tables such as sqlite_sequence, so
    // they are left out.
    const char* sql = c.engine() == Engine::SQLite
                          ? "SELECT upper(name) AS NAME FROM sqlite_master WHERE type = 'table' "
                            "AND name NOT LIKE 'sqlite_%' ORDER BY 1"
                          : "SELECT upper(table_name) AS NAME FROM information_schema.tables "
                            "WHERE table_schema = current_schema() ORDER BY 1";
    std::map<std::string, std::vector<std::string>> all;
    // The upper-case name still finds its table, because SQLite matches table names without regard
    // to case and the other query lowers it.
    for (const Row& r : c.select(sql).rows)
        all[r[0].toText()] = catalogueColumns(c, r[0].toText());
    return all;
}

std::vector<std::string> indexNames(Connection& c)
{
    // SQLite stores a null sql for the indexes it creates itself for PRIMARY KEY and UNIQUE.
    // PostgreSQL gives such an index the name of its constraint, so a match in pg_constraint
    // excludes it.
    const char* sql =
        c.engine() == Engine::SQLite
            ? "SELECT upper(name) AS NAME FROM sqlite_master WHERE type = 'index' "
              "AND sql IS NOT NULL ORDER BY 1"
            : "SELECT upper(i.indexname) AS NAME FROM pg_indexes i WHERE i.schemaname = "
              "current_schema() AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE "
              "k.conname = i.indexname) ORDER BY 1";
    std::vector<std::string> out;
    for (const Row& r : c.select(sql).rows)
        out.push_back(r[0].toText());
    return out;
}

} // namespace hostfw::db::test
