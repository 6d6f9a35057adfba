#include "server/rules/history_methods.h"

#include "platform/core/date.h"
#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calendar_store.h"
#include "server/rules/dispatcher.h"
#include "server/rules/packets.h"

#include <limits>
#include <optional>

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

// The statements the history serves, by name, so that their plans can be checked on a large
// history (historyStatements). Each reads the history through an index: by batch (the keys),
// by series (CALEHISTSERIE_SERIE), by day (CALEHISTDIA_DIA) or by the batch undone
// (CALEHIST_DESF).
const char* const kFindBatch = "SELECT NRLOTE, CDOPERADOR, NMMETODO, DSARGUMENTOS, NRLOTEDESF"
                               " FROM CALEHIST WHERE NRLOTE = :P_NRLOTE";
const char* const kBatchBranches = "SELECT DISTINCT CDFILIAL FROM CALEHISTSERIE"
                                   " WHERE NRLOTE = :P_NRLOTE ORDER BY CDFILIAL";
const char* const kAnyDay = "SELECT 1 FROM CALEHISTDIA WHERE NRLOTE = :P_NRLOTE LIMIT 1";
// A later batch that touched the same days and still stands. An undo is told by its method:
// a pruned history may have left it without the batch it undid.
const char* const kLaterBatch =
    "SELECT MIN(L.NRLOTE) FROM CALEHISTDIA B JOIN CALEHISTDIA L"
    " ON L.CDFILIAL = B.CDFILIAL AND L.CDPERIENTR = B.CDPERIENTR"
    " AND L.DTENTREGA = B.DTENTREGA AND L.NRLOTE > B.NRLOTE"
    " JOIN CALEHIST H ON H.NRLOTE = L.NRLOTE WHERE B.NRLOTE = :P_NRLOTE"
    " AND H.NMMETODO <> 'DesfazCaleComp'"
    " AND NOT EXISTS (SELECT 1 FROM CALEHIST U WHERE U.NRLOTEDESF = L.NRLOTE)";
const char* const kLastOfDay =
    "SELECT MAX(NRLOTE) FROM CALEHISTDIA WHERE CDFILIAL = :P_CDFILIAL"
    " AND CDPERIENTR = :P_CDPERIENTR AND DTENTREGA = :P_DATA AND NRLOTE > :P_NRLOTE";
const char* const kPastDay =
    "SELECT B.CDFILIAL, B.DTENTREGA, F.DTPROC FROM CALEHISTDIA B"
    " JOIN FILIAL F ON F.CDFILIAL = B.CDFILIAL WHERE B.NRLOTE = :P_NRLOTE"
    " AND B.DTENTREGA < F.DTPROC ORDER BY B.DTENTREGA, B.CDFILIAL LIMIT 1";
// By the batch's keys: an EXISTS over CALECOMP would make SQLite scan the whole calendar.
const char* const kRemoveDays =
    "DELETE FROM CALECOMP WHERE (CDFILIAL, CDPERIENTR, DTENTREGA) IN (SELECT B.CDFILIAL,"
    " B.CDPERIENTR, B.DTENTREGA FROM CALEHISTDIA B WHERE B.NRLOTE = :P_NRLOTE)";
const char* const kSeriesCounts = "SELECT CDFILIAL, CDPERIENTR, QTEXCL, QTINCL FROM CALEHISTSERIE"
                                  " WHERE NRLOTE = :P_NRLOTE ORDER BY CDFILIAL, CDPERIENTR";

// The days of the batch that are no longer as it left them.
std::string movedDaysSql(const hostfw::db::Dialect& sql)
{
    return "SELECT B.CDFILIAL, B.CDPERIENTR, B.DTENTREGA FROM CALEHISTDIA B LEFT JOIN CALECOMP C"
           " ON C.CDFILIAL = B.CDFILIAL AND C.CDPERIENTR = B.CDPERIENTR"
           " AND C.DTENTREGA = B.DTENTREGA WHERE B.NRLOTE = :P_NRLOTE AND ("
           "(B.IDORIGEMNOV IS NULL AND C.IDORIGEM IS NOT NULL) OR (B.IDORIGEMNOV IS NOT NULL"
           " AND (C.IDORIGEM IS NULL OR C.IDORIGEM <> B.IDORIGEMNOV OR "
           + sql.isDistinct("C.DTORIGEM", "B.DTORIGEMNOV")
           // Batches recorded before the origin branch was kept have none to compare.
           + " OR (B.CDFILIORIGNOV IS NOT NULL AND "
           + sql.isDistinct("C.CDFILIORIG", "B.CDFILIORIGNOV")
           + ")))) ORDER BY B.CDFILIAL, B.CDPERIENTR, B.DTENTREGA LIMIT 1";
}

// A page of a series' batches, latest first: below a batch when `bounded`, at most
// :P_LIMITE rows when `limited`. Ordered by the series index's own column, so that the page
// is read from the index and stops at the limit.
std::string historyPageSql(bool bounded, bool limited)
{
    return std::string(
               "SELECT H.NRLOTE, H.DTHRALTER, H.CDOPERADOR, O.NMOPERADOR, H.NMMETODO,"
               " H.DSARGUMENTOS, S.QTINCL, S.QTEXCL,"
               " (SELECT COUNT(DISTINCT X.CDFILIAL) FROM CALEHISTSERIE X"
               " WHERE X.NRLOTE = H.NRLOTE),"
               " H.NRLOTEDESF,"
               " (SELECT MAX(U.NRLOTE) FROM CALEHIST U WHERE U.NRLOTEDESF = H.NRLOTE)"
               " FROM CALEHISTSERIE S JOIN CALEHIST H ON H.NRLOTE = S.NRLOTE"
               " LEFT JOIN OPERADOR O ON O.CDOPERADOR = H.CDOPERADOR"
               " WHERE S.CDFILIAL = :P_CDFILIAL AND S.CDPERIENTR = :P_CDPERIENTR")
           // The bound on both sides: PostgreSQL merges the two by number, and would
           // otherwise walk CALEHIST from its latest batch down to the page.
           + (bounded ? " AND S.NRLOTE < :P_ANTES AND H.NRLOTE < :P_ANTES" : "")
           + " ORDER BY S.NRLOTE DESC"
           + (limited ? " LIMIT :P_LIMITE" : "");
}

// One CALEHIST row. undoes is set only when the batch is itself an undo, and then holds the number
// of the batch it reversed; getHistCaleComp leaves it unset, since the description does not use
// it.
struct Batch {
    long long number = 0;
    std::string operatorCode;
    std::string method;
    nlohmann::json args;
    std::optional<long long> undoes;
};

std::optional<Batch> findBatch(hostfw::db::Connection& db, long long number)
{
    if (!mayBeBatch(db, number))
        return std::nullopt;
    const auto p = db.select(kFindBatch, Params().set("P_NRLOTE", number));
    if (p.rows.empty())
        return std::nullopt;
    const auto& r = p.rows.front();
    Batch b;
    b.number = r.at(0).toInteger();
    b.operatorCode = r.at(1).toText();
    b.method = r.at(2).toText();
    b.args = nlohmann::json::parse(r.at(3).toText(), nullptr, false);
    if (!r.at(4).isEmpty())
        b.undoes = r.at(4).toInteger();
    return b;
}

// Argument i as display text: strings as they are, numbers in their JSON form, so that index 1 of
// ["0001", 3] gives "3". A missing index, a null, a boolean or a nested value gives an empty
// string instead of throwing.
std::string argText(const nlohmann::json& args, std::size_t i)
{
    if (!args.is_array() || i >= args.size())
        return {};
    if (args[i].is_string())
        return args[i].get<std::string>();
    if (args[i].is_number())
        return args[i].dump();
    return {};
}

std::string argDate(const nlohmann::json& args, std::size_t i)
{
    const auto d = parseDateArg(argText(args, i));
    // A text that is not recognised as a date is shown as it was stored, so the description keeps
    // what the call received.
    return d ? shownDate(*d) : argText(args, i);
}

// What a batch did, in the buyer's words.
std::string description(const Batch& b)
{
    const nlohmann::json& a = b.args;
    if (b.method == "SetCaleComp")
        return "Inclusão/exclusão de dias na tela";
    if (b.method == "DelCaleCompDia")
        return "Exclusão do dia " + argDate(a, 2);
    if (b.method == "DelCaleCompMes")
        return "Exclusão do mês " + argText(a, 3);
    if (b.method == "DelCaleCompAno")
        return "Exclusão do ano " + argText(a, 3);
    if (b.method == "CalculaEntregas")
        return "Cálculo de entregas a partir de " + argDate(a, 2) + " (" + argText(a, 4)
               + " meses)";
    if (b.method == "SetExporta")
        return "Exportação da filial " + argText(a, 0) + " (" + argDate(a, 4) + " a "
               + argDate(a, 5) + ")";
    if (b.method == "DesfazCaleComp")
        return "Desfaz o lote " + argText(a, 0);
    // A method with no wording of its own is shown by its stored name; a new changing method
    // therefore still appears in the history before it gets a text here.
    return b.method;
}

std::string batchText(const Batch& b)
{
    return "lote " + std::to_string(b.number) + " (" + description(b) + ", operador "
           + b.operatorCode + ")";
}

} // namespace

long long largestBatch(const hostfw::db::Connection& db)
{
    return db.engine() == hostfw::db::Engine::PostgreSQL ? std::numeric_limits<int>::max()
                                                         : std::numeric_limits<long long>::max();
}

bool mayBeBatch(const hostfw::db::Connection& db, long long number)
{
    return number >= 1 && number <= largestBatch(db);
}

MethodResult getHistCaleComp(CallContext& ctx, CallArgs& args)
{
    const std::string branch = normalizeCode(args.text(0), 4, "filial");
    const std::string peri = normalizeCode(args.text(1), 2, "periodicidade");
    // Paged when a count is given; without one, every batch (the first clients' call).
    const bool paged = args.size() > 2;
    const long long count = paged ? args.integer(2) : 0;
    if (paged && (count < 1 || count > maxHistoryPage))
        throw BadRequest("GetHistCaleComp: o argumento 3 (quantidade de lotes) deve ser de 1 a "
                         + std::to_string(maxHistoryPage) + ".");
    const bool cursor = args.size() > 3;
    const long long before = cursor ? args.integer(3) : 0;
    if (before < 0)
        throw BadRequest("GetHistCaleComp: o argumento 4 (lote de início) deve ser 0 ou mais.");
    hostfw::DataPacket packet;
    packet.fields = {integerField("NRLOTE"),       textField("DTHRALTER", 20),
                     textField("CDOPERADOR", 10),  textField("NMOPERADOR", 40),
                     textField("NMMETODO", 30),    textField("DSALTERACAO", 120),
                     integerField("QTINCL"),       integerField("QTEXCL"),
                     integerField("QTFILIAIS"),    integerField("NRLOTEDESF"),
                     integerField("NRLOTEDESFPOR")};
    args.setText(0, branch);
    args.setText(1, peri);
    // Written back: where the next page starts, 0 when no batch is left.
    if (cursor)
        args.setInteger(3, 0);
    if (!branchForReading(ctx, branch, true))
        return packet;
    // 0 is the latest page; a number beyond the column's range is above every batch.
    const bool bounded = before > 0 && before <= largestBatch(ctx.db);
    Params params = Params().set("P_CDFILIAL", branch).set("P_CDPERIENTR", peri);
    if (bounded)
        params.set("P_ANTES", before);
    // One more than asked says whether another page follows.
    if (paged)
        params.set("P_LIMITE", count + 1);
    const auto rows = ctx.db.select(historyPageSql(bounded, paged), params);
    for (const auto& r : rows.rows) {
        if (paged && static_cast<long long>(packet.rows.size()) == count) {
            if (cursor)
                args.setInteger(3, packet.rows.back().at(0).toInteger());
            break;
        }
        Batch b;
        b.number = r.at(0).toInteger();
        b.operatorCode = r.at(2).toText();
        b.method = r.at(4).toText();
        b.args = nlohmann::json::parse(r.at(5).toText(), nullptr, false);
        auto integer = [](const hostfw::Variant& v) {
            return v.isEmpty() ? hostfw::Variant::null() : hostfw::Variant(v.toInteger());
        };
        packet.rows.push_back({b.number, r.at(1).toText(), b.operatorCode,
                               r.at(3).isEmpty() ? hostfw::Variant::null()
                                                 : hostfw::Variant(r.at(3).toText()),
                               b.method, description(b).substr(0, 120), integer(r.at(6)),
                               integer(r.at(7)), integer(r.at(8)), integer(r.at(9)),
                               integer(r.at(10))});
    }
    return packet;
}

MethodResult desfazCaleComp(CallContext& ctx, CallArgs& args)
{
    hostfw::db::Connection& db = ctx.db;
    const long long number = args.integer(0);
    const auto batch = findBatch(db, number);
    if (!batch)
        throw Refusal(RefusalReason::BatchNotFound,
                      "Lote de alteração " + std::to_string(number) + " não encontrado.");
    const Params n = Params().set("P_NRLOTE", number);

    // The operator needs the rights on every branch of the batch, an export's destinations
    // included.
    std::vector<std::string> branches;
    for (const auto& r : db.select(kBatchBranches, n).rows)
        branches.push_back(r.at(0).toText());
    lockBranches(db, branches);
    for (const std::string& code : branches)
        branchForChange(ctx, code);

    if (db.select(kAnyDay, n).rows.empty())
        throw Refusal(RefusalReason::BatchEmpty, "O lote " + std::to_string(number)
                      + " não alterou nenhum dia: não há o que desfazer.");

    // A later batch that touched the same days and still stands blocks the undo: the buyer
    // undoes from the latest back. Undos, and batches that were undone, do not block; what
    // they leave is judged by the state check below.
    const auto later = db.select(kLaterBatch, n);
    if (!later.rows.at(0).at(0).isEmpty()) {
        const auto next = findBatch(db, later.rows.at(0).at(0).toInteger());
        throw Refusal(RefusalReason::LaterBatch,
                      "O lote " + std::to_string(number) + " não pode ser desfeito: o "
                      + batchText(*next) + " alterou depois os mesmos dias. Desfaça antes o lote "
                      + std::to_string(next->number) + ".");
    }

    // The days must be as the batch left them.
    const auto moved = db.select(movedDaysSql(db.dialect()), n);
    if (!moved.rows.empty()) {
        const auto& m = moved.rows.front();
        const auto last = db.select(
            kLastOfDay,
            Params()
                .set("P_CDFILIAL", m.at(0).toText())
                .set("P_CDPERIENTR", m.at(1).toText())
                .set("P_DATA", m.at(2).toDate())
                .set("P_NRLOTE", number));
        const auto next = last.rows.at(0).at(0).isEmpty()
            ? std::nullopt
            : findBatch(db, last.rows.at(0).at(0).toInteger());
        if (next && next->undoes == number)
            throw Refusal(RefusalReason::BatchUndone,
                          "O lote " + std::to_string(number) + " já foi desfeito pelo lote "
                          + std::to_string(next->number) + ".");
        throw Refusal(RefusalReason::DayChangedLater,
                      "O lote " + std::to_string(number) + " não pode ser desfeito: o dia "
                      + shownDate(m.at(2).toDate()) + " da filial " + m.at(0).toText()
                      + " foi alterado depois"
                      + (next ? " pelo " + batchText(*next) : std::string()) + ".");
    }

    const auto past = db.select(kPastDay, n);
    if (!past.rows.empty())
        throw Refusal(RefusalReason::BeforeProcessingDate,
                      "O lote " + std::to_string(number) + " não pode ser desfeito: o dia "
                      + shownDate(past.rows[0].at(1).toDate())
                      + " é anterior à data de processamento ("
                      + shownDate(past.rows[0].at(2).toDate()) + ") da filial "
                      + past.rows[0].at(0).toText() + ".");

    db.execute(kRemoveDays, n);
    // The days put back are changed by this undo: its operator and time are their last
    // change.
    Params restore = n;
    bindStamp(restore, changeStampNow(ctx.operatorCode));
    db.execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM, DTORIGEM,"
               " CDFILIORIG, CDOPERULTALT, DTULTALT)"
               " SELECT CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEMANT, DTORIGEMANT,"
               " CDFILIORIGANT, :P_CDOPERULTALT, :P_DTULTALT"
               " FROM CALEHISTDIA WHERE NRLOTE = :P_NRLOTE AND IDORIGEMANT IS NOT NULL",
               restore);
    recomputeNextDelivery(db,
                          "(CDFILIAL, CDPERIENTR) IN (SELECT S.CDFILIAL, S.CDPERIENTR"
                          " FROM CALEHISTSERIE S WHERE S.NRLOTE = :P_NRLOTE)",
                          n);

    // Per series, the days put back and the days taken out.
    const auto counts = db.select(kSeriesCounts, n);
    return typedPacket({textField("CDFILIAL", 4), textField("CDPERIENTR", 2),
                        integerField("QTINCL"), integerField("QTEXCL")},
                       counts);
}

long long pruneHistory(hostfw::db::Connection& db, const hostfw::Date& before)
{
    hostfw::db::Transaction tx(db);
    // From the oldest batch on, up to the first one made on the day or later: a batch made
    // before the day but numbered after it (another server's clock) waits for the next run,
    // and a batch removed never leaves kept batches below it.
    const auto first = db.select("SELECT NRLOTE FROM CALEHIST WHERE DTHRALTER >= :P_DTHRALTER"
                                 " ORDER BY NRLOTE LIMIT 1",
                                 Params().set("P_DTHRALTER", before.iso()));
    // The newest batch always stays: SQLite numbers a batch after the highest one left, and a
    // number given again could be undone for the one a user saw before.
    const long long last =
        first.rows.empty()
            ? db.select("SELECT COALESCE(MAX(NRLOTE), 0) - 1 FROM CALEHIST").rows.at(0).at(0)
                  .toInteger()
            : first.rows.at(0).at(0).toInteger() - 1;
    if (last < 1)
        return 0;
    const Params upTo = Params().set("P_NRLOTE", last);
    // An undo kept over a batch removed stays in the history as the change it made; it can
    // still be undone, and so done again.
    db.execute("UPDATE CALEHIST SET NRLOTEDESF = NULL WHERE NRLOTEDESF <= :P_NRLOTE"
               " AND NRLOTE > :P_NRLOTE",
               upTo);
    db.execute("DELETE FROM CALEHISTDIA WHERE NRLOTE <= :P_NRLOTE", upTo);
    db.execute("DELETE FROM CALEHISTSERIE WHERE NRLOTE <= :P_NRLOTE", upTo);
    const long long removed = db.execute("DELETE FROM CALEHIST WHERE NRLOTE <= :P_NRLOTE", upTo);
    tx.commit();
    return removed;
}

std::vector<std::pair<std::string, std::string>>
historyStatements(const hostfw::db::Dialect& dialect)
{
    return {{"GetHistCaleComp, every batch", historyPageSql(false, false)},
            {"GetHistCaleComp, first page", historyPageSql(false, true)},
            {"GetHistCaleComp, a page below a batch", historyPageSql(true, true)},
            {"DesfazCaleComp, the batch", kFindBatch},
            {"DesfazCaleComp, its branches", kBatchBranches},
            {"DesfazCaleComp, any day", kAnyDay},
            {"DesfazCaleComp, a later batch", kLaterBatch},
            {"DesfazCaleComp, days moved since", movedDaysSql(dialect)},
            {"DesfazCaleComp, the last batch of a day", kLastOfDay},
            {"DesfazCaleComp, days before the processing date", kPastDay},
            {"DesfazCaleComp, days taken out", kRemoveDays},
            {"DesfazCaleComp, counts per series", kSeriesCounts}};
}

} // namespace cmpserver::Internal
