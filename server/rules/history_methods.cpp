#include "server/rules/history_methods.h"

#include "platform/db/connection.h"
#include "platform/db/dialect.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calendar_store.h"
#include "server/rules/packets.h"

#include <optional>

namespace cmpserver::Internal {

using hostfw::db::Params;

namespace {

struct Batch {
    long long number = 0;
    std::string operatorCode;
    std::string method;
    nlohmann::json args;
    std::optional<long long> undoes;
};

std::optional<Batch> findBatch(hostfw::db::Connection& db, long long number)
{
    const auto p = db.select("SELECT NRLOTE, CDOPERADOR, NMMETODO, DSARGUMENTOS, NRLOTEDESF"
                             " FROM CALEHIST WHERE NRLOTE = :P_NRLOTE",
                             Params().set("P_NRLOTE", number));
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
    return b.method;
}

std::string batchText(const Batch& b)
{
    return "o lote " + std::to_string(b.number) + " (" + description(b) + ", operador "
           + b.operatorCode + ")";
}

} // namespace

MethodResult getHistCaleComp(CallContext& ctx, CallArgs& args)
{
    const std::string branch = normalizeCode(args.text(0), 4, "filial");
    const std::string peri = normalizeCode(args.text(1), 2, "periodicidade");
    hostfw::DataPacket packet;
    packet.fields = {integerField("NRLOTE"),       textField("DTHRALTER", 20),
                     textField("CDOPERADOR", 10),  textField("NMOPERADOR", 40),
                     textField("NMMETODO", 30),    textField("DSALTERACAO", 120),
                     integerField("QTINCL"),       integerField("QTEXCL"),
                     integerField("QTFILIAIS"),    integerField("NRLOTEDESF"),
                     integerField("NRLOTEDESFPOR")};
    args.setText(0, branch);
    args.setText(1, peri);
    if (!branchForReading(ctx, branch, true))
        return packet;
    const auto rows = ctx.db.select(
        "SELECT H.NRLOTE, H.DTHRALTER, H.CDOPERADOR, O.NMOPERADOR, H.NMMETODO,"
        " H.DSARGUMENTOS, S.QTINCL, S.QTEXCL,"
        " (SELECT COUNT(DISTINCT X.CDFILIAL) FROM CALEHISTSERIE X WHERE X.NRLOTE = H.NRLOTE),"
        " H.NRLOTEDESF, (SELECT MAX(U.NRLOTE) FROM CALEHIST U WHERE U.NRLOTEDESF = H.NRLOTE)"
        " FROM CALEHISTSERIE S JOIN CALEHIST H ON H.NRLOTE = S.NRLOTE"
        " LEFT JOIN OPERADOR O ON O.CDOPERADOR = H.CDOPERADOR"
        " WHERE S.CDFILIAL = :P_CDFILIAL AND S.CDPERIENTR = :P_CDPERIENTR"
        " ORDER BY H.NRLOTE DESC",
        Params().set("P_CDFILIAL", branch).set("P_CDPERIENTR", peri));
    for (const auto& r : rows.rows) {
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
        throw Refusal("Lote de alteração " + std::to_string(number) + " não encontrado.");
    const Params n = Params().set("P_NRLOTE", number);

    // The operator needs the rights on every branch of the batch, an export's destinations
    // included.
    std::vector<std::string> branches;
    for (const auto& r :
         db.select("SELECT DISTINCT CDFILIAL FROM CALEHISTSERIE WHERE NRLOTE = :P_NRLOTE"
                   " ORDER BY CDFILIAL",
                   n)
             .rows)
        branches.push_back(r.at(0).toText());
    lockBranches(db, branches);
    for (const std::string& code : branches)
        branchForChange(ctx, code);

    if (db.select("SELECT 1 FROM CALEHISTDIA WHERE NRLOTE = :P_NRLOTE LIMIT 1", n).rows.empty())
        throw Refusal("O lote " + std::to_string(number)
                      + " não alterou nenhum dia: não há o que desfazer.");

    // A later batch that touched the same days and still stands blocks the undo: the buyer
    // undoes from the latest back. Undos, and batches that were undone, do not block; what
    // they leave is judged by the state check below.
    const auto later = db.select(
        "SELECT MIN(L.NRLOTE) FROM CALEHISTDIA B JOIN CALEHISTDIA L"
        " ON L.CDFILIAL = B.CDFILIAL AND L.CDPERIENTR = B.CDPERIENTR"
        " AND L.DTENTREGA = B.DTENTREGA AND L.NRLOTE > B.NRLOTE"
        " JOIN CALEHIST H ON H.NRLOTE = L.NRLOTE WHERE B.NRLOTE = :P_NRLOTE"
        " AND H.NRLOTEDESF IS NULL"
        " AND NOT EXISTS (SELECT 1 FROM CALEHIST U WHERE U.NRLOTEDESF = L.NRLOTE)",
        n);
    if (!later.rows.at(0).at(0).isEmpty()) {
        const auto next = findBatch(db, later.rows.at(0).at(0).toInteger());
        throw Refusal("O lote " + std::to_string(number) + " não pode ser desfeito: "
                      + batchText(*next) + " alterou depois os mesmos dias. Desfaça antes o lote "
                      + std::to_string(next->number) + ".");
    }

    // The days must be as the batch left them.
    const auto moved = db.select(
        "SELECT B.CDFILIAL, B.CDPERIENTR, B.DTENTREGA FROM CALEHISTDIA B LEFT JOIN CALECOMP C"
        " ON C.CDFILIAL = B.CDFILIAL AND C.CDPERIENTR = B.CDPERIENTR"
        " AND C.DTENTREGA = B.DTENTREGA WHERE B.NRLOTE = :P_NRLOTE AND ("
        "(B.IDORIGEMNOV IS NULL AND C.IDORIGEM IS NOT NULL) OR (B.IDORIGEMNOV IS NOT NULL"
        " AND (C.IDORIGEM IS NULL OR C.IDORIGEM <> B.IDORIGEMNOV OR "
            + db.dialect().isDistinct("C.DTORIGEM", "B.DTORIGEMNOV")
            // Batches recorded before the origin branch was kept have none to compare.
            + " OR (B.CDFILIORIGNOV IS NOT NULL AND "
            + db.dialect().isDistinct("C.CDFILIORIG", "B.CDFILIORIGNOV")
            + ")))) ORDER BY B.CDFILIAL, B.CDPERIENTR, B.DTENTREGA LIMIT 1",
        n);
    if (!moved.rows.empty()) {
        const auto& m = moved.rows.front();
        const auto last = db.select(
            "SELECT MAX(NRLOTE) FROM CALEHISTDIA WHERE CDFILIAL = :P_CDFILIAL"
            " AND CDPERIENTR = :P_CDPERIENTR AND DTENTREGA = :P_DATA AND NRLOTE > :P_NRLOTE",
            Params()
                .set("P_CDFILIAL", m.at(0).toText())
                .set("P_CDPERIENTR", m.at(1).toText())
                .set("P_DATA", m.at(2).toDate())
                .set("P_NRLOTE", number));
        const auto next = last.rows.at(0).at(0).isEmpty()
            ? std::nullopt
            : findBatch(db, last.rows.at(0).at(0).toInteger());
        if (next && next->undoes == number)
            throw Refusal("O lote " + std::to_string(number) + " já foi desfeito pelo lote "
                          + std::to_string(next->number) + ".");
        throw Refusal("O lote " + std::to_string(number) + " não pode ser desfeito: o dia "
                      + shownDate(m.at(2).toDate()) + " da filial " + m.at(0).toText()
                      + " foi alterado depois"
                      + (next ? " por " + batchText(*next) : std::string()) + ".");
    }

    const auto past = db.select(
        "SELECT B.CDFILIAL, B.DTENTREGA, F.DTPROC FROM CALEHISTDIA B"
        " JOIN FILIAL F ON F.CDFILIAL = B.CDFILIAL WHERE B.NRLOTE = :P_NRLOTE"
        " AND B.DTENTREGA < F.DTPROC ORDER BY B.DTENTREGA, B.CDFILIAL LIMIT 1",
        n);
    if (!past.rows.empty())
        throw Refusal("O lote " + std::to_string(number) + " não pode ser desfeito: o dia "
                      + shownDate(past.rows[0].at(1).toDate())
                      + " é anterior à data de processamento ("
                      + shownDate(past.rows[0].at(2).toDate()) + ") da filial "
                      + past.rows[0].at(0).toText() + ".");

    db.execute("DELETE FROM CALECOMP WHERE EXISTS (SELECT 1 FROM CALEHISTDIA B"
               " WHERE B.NRLOTE = :P_NRLOTE AND B.CDFILIAL = CALECOMP.CDFILIAL"
               " AND B.CDPERIENTR = CALECOMP.CDPERIENTR AND B.DTENTREGA = CALECOMP.DTENTREGA)",
               n);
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
    const auto counts = db.select(
        "SELECT CDFILIAL, CDPERIENTR, QTEXCL, QTINCL FROM CALEHISTSERIE"
        " WHERE NRLOTE = :P_NRLOTE ORDER BY CDFILIAL, CDPERIENTR",
        n);
    return typedPacket({textField("CDFILIAL", 4), textField("CDPERIENTR", 2),
                        integerField("QTINCL"), integerField("QTEXCL")},
                       counts);
}

} // namespace cmpserver::Internal
