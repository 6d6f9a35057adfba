/*
 * Settles which branches, periodicities and operator a call may work with, and throws a Refusal,
 * or a BadRequest for a bad code list, when it may not. For one branch, readBranchAccess fetches
 * the row, the rights and the version in one statement and requireAccess judges them;
 * branchForReading joins the two and branchForChange adds the check for a rescinded contract.
 * Statements over many branches take their rights from branchRightsCondition and bindBranchRights
 * instead. The restriction flag is kept in the CallContext, where these paths share it.
 */
#include "server/rules/access.h"

#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "server/rules/dispatcher.h"

#include <algorithm>
#include <functional>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace cmpserver::Internal {

namespace {

bool codeShape(const std::string& code, int width)
{
    if (code.empty() || code.size() > static_cast<std::size_t>(width))
        return false;
    // The parameter is unsigned char because std::isalnum is undefined for the negative values
    // that accented bytes give where char is signed.
    return std::all_of(code.begin(), code.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string quoted(const std::string& text)
{
    return "'" + shownPrefix(text) + "'";
}

std::string textOf(const hostfw::Variant& v)
{
    // Blanks around the text are dropped, so a flag padded by its column still equals a bare "S"
    // or "N".
    return v.isEmpty() ? std::string() : hostfw::trim(v.toText());
}

// The codes normalizeCode is asked for, by the word its message names them with.
RefusalReason codeReason(const char* what)
{
    // As a string_view the word is compared by its content; comparing the pointers would not do
    // that.
    const std::string_view w(what);
    if (w == "filial")
        return RefusalReason::BranchCodeInvalid;
    if (w == "periodicidade")
        return RefusalReason::PeriodicityCodeInvalid;
    // A new word passed to normalizeCode needs a case above. Its absence shows only when a code is
    // refused, since a valid code never asks for a reason.
    throw std::logic_error("no refusal reason for a code of " + std::string(w));
}

} // namespace

std::string normalizeCode(const std::string& text, int width, const char* what)
{
    const std::string code = hostfw::Ajusta(hostfw::trim(text), width);
    // The shape is checked on the adjusted code, but the message quotes the text as it came, so
    // that the user recognises it.
    if (!codeShape(code, width))
        throw Refusal(codeReason(what),
                      std::string("Código de ") + what + " inválido: " + quoted(text) + ".");
    return code;
}

CodeSelection parseCodeSelection(const std::string& text, int width, const char* what)
{
    hostfw::CodeList list;
    try {
        list = hostfw::CodeList::parse(text);
    } catch (const hostfw::Error&) {
        throw BadRequest(std::string("Lista de ") + what + " inválida: " + quoted(text));
    }
    CodeSelection sel;
    if (!list.chosen)
        throw BadRequest(std::string("Lista de ") + what + " vazia.");
    // Counted before repeats are dropped, so a list over the limit is refused even when it names
    // few different codes.
    if (list.codes.size() > maxListCodes)
        throw BadRequest(std::string("Lista de ") + what + " com mais de "
                         + std::to_string(maxListCodes) + " códigos.");
    sel.all = list.all;
    std::unordered_set<std::string> seen;
    for (const std::string& raw : list.codes) {
        const std::string code = hostfw::Ajusta(hostfw::trim(raw), width);
        if (!codeShape(code, width))
            throw BadRequest(std::string("Lista de ") + what + " com código inválido: "
                             + quoted(raw));
        // Compared after adjusting, so two spellings of one code are kept once, at the place of
        // the first. The set only tells repeats; the vector keeps the order.
        if (seen.insert(code).second)
            sel.codes.push_back(code);
    }
    return sel;
}

bool branchesRestricted(CallContext& ctx)
{
    // Read only while the call does not know it yet. accessOf fills the same field, so after
    // readBranchAccess no statement runs here.
    if (!ctx.branchesRestricted) {
        const auto p = ctx.db.select("SELECT IDRESTRFILIOPER FROM PARAMGERAL");
        // No parameter row: the column's default, unrestricted.
        ctx.branchesRestricted = !p.rows.empty() && textOf(p.rows.front().at(0)) != "N";
    }
    return *ctx.branchesRestricted;
}

std::string branchRightsCondition(CallContext& ctx, const std::string& column)
{
    // A condition that always holds lets callers put the result after WHERE or AND without a case
    // of their own.
    if (!branchesRestricted(ctx))
        return "1 = 1";
    // The column goes into the statement as text, so it must be a column name written in code,
    // never a value from a request.
    return "EXISTS (SELECT 1 FROM FILIOPER FO WHERE FO.CDFILIAL = " + column
        + " AND FO.CDOPERADOR = :P_CDOPERADOR)";
}

void bindBranchRights(hostfw::db::Params& params, CallContext& ctx)
{
    // Without the restriction the condition does not name :P_CDOPERADOR, so nothing is bound. Both
    // functions go by the flag in ctx and agree whichever is called first.
    if (branchesRestricted(ctx))
        params.set("P_CDOPERADOR", ctx.operatorCode);
}

std::optional<Branch> findBranch(hostfw::db::Connection& db, const std::string& code)
{
    // No operator right is looked at here; branchForReading is the way that checks it.
    const auto p = db.select(
        "SELECT CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL",
        hostfw::db::Params().set("P_CDFILIAL", code));
    if (p.rows.empty())
        return std::nullopt;
    const auto& r = p.rows.front();
    Branch b;
    b.code = textOf(r.at(0));
    b.name = textOf(r.at(1));
    b.rescinded = textOf(r.at(2)) == "S";
    b.processingDate = r.at(3).toDate();
    return b;
}

namespace {

// column(i): the value of column i of the access columns.
template <class Column>
BranchAccess accessOf(CallContext& ctx, const Column& column)
{
    // The indexes follow branchAccessColumns: 0 is the restriction, 1 the count of rights, 2 the
    // version, 3 to 6 the branch, 7 and 8 the operator. A new order there must be carried over
    // here and to branchAccessOf, which turns 6 into a date.
    BranchAccess a;
    a.standing = operatorStandingOf(column(7), column(8));
    // The caller's own row came with the branch's: a read is judged on it here.
    if (ctx.admission && ctx.admission->pending())
        ctx.admission->settle(a.standing);
    // No parameter row: the column's default, unrestricted.
    const bool restricted = !column(0).isEmpty() && textOf(column(0)) != "N";
    ctx.branchesRestricted = restricted;
    a.mayUse = !restricted || column(1).toInteger() > 0;
    if (!column(2).isEmpty())
        a.version = column(2).toInteger();
    // For an unknown branch the LEFT JOIN leaves these columns null, so branch stays nullopt while
    // the rights and the operator are still judged.
    if (!column(3).isEmpty()) {
        Branch b;
        b.code = textOf(column(3));
        b.name = textOf(column(4));
        b.rescinded = textOf(column(5)) == "S";
        b.processingDate = column(6).toDate();
        a.branch = std::move(b);
    }
    return a;
}

} // namespace

const std::string& branchAccessColumns()
{
    // As subqueries, a missing parameter or version row gives null and missing rights give a count
    // of 0; none of them takes the result row away.
    static const std::string columns =
        "(SELECT IDRESTRFILIOPER FROM PARAMGERAL LIMIT 1) AS IDRESTRFILIOPER,"
        " (SELECT COUNT(*) FROM FILIOPER WHERE CDFILIAL = :P_CDFILIAL"
        " AND CDOPERADOR = :P_CDOPERADOR) AS NRACESSO,"
        " (SELECT NRVERSAO FROM CALEVERS WHERE CDFILIAL = :P_CDFILIAL) AS NRVERSAO,"
        " F.CDFILIAL, F.NMFILIAL, F.IDCNTRRESC, F.DTPROC, O.IDATIVO, O.NRGERACAO";
    return columns;
}

const std::string& branchAccessFrom()
{
    // The one-row table U leads the joins, so a row comes back even when both branch and operator
    // are unknown. readBranchAccess counts on it when it takes the first row unasked.
    static const std::string from =
        " FROM (SELECT 1 AS UM) U LEFT JOIN FILIAL F ON F.CDFILIAL = :P_CDFILIAL"
        " LEFT JOIN OPERADOR O ON O.CDOPERADOR = :P_CDOPERADOR";
    return from;
}

BranchAccess readBranchAccess(CallContext& ctx, const std::string& code)
{
    static const std::string sql = "SELECT " + branchAccessColumns() + branchAccessFrom();
    const auto p = ctx.db.select(
        sql, hostfw::db::Params().set("P_CDFILIAL", code).set("P_CDOPERADOR", ctx.operatorCode));
    const auto& r = p.rows.at(0);
    return accessOf(ctx, [&](int i) -> const hostfw::Variant& { return r.at(i); });
}

BranchAccess branchAccessOf(CallContext& ctx, const hostfw::db::RowText& row, int first)
{
    // The raw row holds text, so its nine columns become Variants that accessOf reads like those
    // of a select. With first = 5 the date is column 11 of the row.
    std::vector<hostfw::Variant> v;
    for (int i = 0; i < 9; ++i)
        v.push_back(row.isNull(first + i) ? hostfw::Variant::null()
                                          : hostfw::Variant(std::string(row.text(first + i))));
    // Dates come as the engines write them: "YYYY-MM-DD" on both.
    if (!v[6].isEmpty())
        v[6] = hostfw::Variant(hostfw::Date::parseIso(v[6].toText()).value_or(hostfw::Date()));
    return accessOf(ctx, [&](int i) -> const hostfw::Variant& {
        return v[static_cast<std::size_t>(i)];
    });
}

void requireAccess(CallContext& ctx, const BranchAccess& access, const std::string& code,
                   bool allowUnknown)
{
    // allowUnknown lifts only this check: a restricted operator without a FILIOPER row for the
    // code is still refused below.
    if (!access.branch && !allowUnknown)
        throw Refusal(RefusalReason::BranchUnknown, "Filial " + code + " não cadastrada.");
    if (!access.mayUse)
        throw Refusal(RefusalReason::NoBranchAccess,
                      "Operador " + ctx.operatorCode + " sem acesso à filial " + code + ".");
}

bool operatorMayUse(CallContext& ctx, const std::string& branchCode)
{
    // Only the right is answered, not whether the branch exists: without the restriction even an
    // unknown code gives true.
    if (!branchesRestricted(ctx))
        return true;
    const auto p = ctx.db.select(
        "SELECT 1 FROM FILIOPER WHERE CDFILIAL = :P_CDFILIAL AND CDOPERADOR = :P_CDOPERADOR",
        hostfw::db::Params().set("P_CDFILIAL", branchCode).set("P_CDOPERADOR", ctx.operatorCode));
    return !p.rows.empty();
}

std::optional<Branch> branchForReading(CallContext& ctx, const std::string& code,
                                       bool allowUnknown)
{
    BranchAccess access = readBranchAccess(ctx, code);
    requireAccess(ctx, access, code, allowUnknown);
    return std::move(access.branch);
}

Branch branchForChange(CallContext& ctx, const std::string& code)
{
    // With false an unknown branch throws, so the optional holds a value whenever the lines below
    // dereference it.
    auto branch = branchForReading(ctx, code, false);
    if (branch->rescinded)
        throw Refusal(RefusalReason::BranchRescinded,
                      "Filial " + code + " com contrato rescindido.");
    return *branch;
}

std::optional<Periodicity> findPeriodicity(hostfw::db::Connection& db, const std::string& code)
{
    const auto p = db.select("SELECT CDPERIENTR, IDDIANUTIL, IDTIPODIA, IDREGRAFERI FROM PERIENTR"
                             " WHERE CDPERIENTR = :P_CDPERIENTR",
                             hostfw::db::Params().set("P_CDPERIENTR", code));
    if (p.rows.empty())
        return std::nullopt;
    const auto& r = p.rows.front();
    // Filled by position: the values must keep the order of Periodicity's members, as two strings
    // swapped would still compile.
    return Periodicity{textOf(r.at(0)), textOf(r.at(1)) == "S", textOf(r.at(2)),
                       textOf(r.at(3))};
}

Periodicity requirePeriodicity(hostfw::db::Connection& db, const std::string& code)
{
    auto peri = findPeriodicity(db, code);
    if (!peri)
        throw Refusal(RefusalReason::PeriodicityUnknown,
                      "Periodicidade " + code + " não cadastrada.");
    return *peri;
}

void requireSignedInOperator(CallContext& ctx, const std::string& operatorArg)
{
    // Both sides are trimmed, so padding alone does not refuse the call, but letter case counts.
    if (hostfw::trim(operatorArg) != hostfw::trim(ctx.operatorCode))
        throw Refusal(RefusalReason::OperatorMismatch,
                      "O operador informado " + quoted(operatorArg)
                      + " não é o operador conectado.");
}

std::string shownPrefix(const std::string& text)
{
    constexpr std::size_t shown = 24;
    // A text of 24 bytes is shown whole; one of 25 becomes its first 24 and the dots, 27 in all.
    return text.size() > shown ? text.substr(0, shown) + "..." : text;
}

std::string shownDate(const hostfw::Date& d)
{
    return d.format("dd/mm/yyyy");
}

} // namespace cmpserver::Internal
