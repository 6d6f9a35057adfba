/*
 * Adds purchase holidays to FERICOMP for the selected branches and reports, for each one, which
 * deliveries already in CALECOMP land on the new days and where a later recalculation would put
 * them. importHolidays orders the entries by date, opens a transaction, has chooseBranches turn
 * the selection into branches, then inserts the missing days branch by branch. Each delivery hit
 * goes through outcomeOf, which only words a forecast: CALECOMP is read here, not written. A dry
 * run takes the same path and differs only in ending without the commit.
 */
#include "server/rules/holiday_import.h"

#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "platform/db/connection.h"
#include "server/rules/access.h"
#include "server/rules/branch_lock.h"
#include "server/rules/calculation.h"
#include "server/rules/calendar_store.h"

#include <algorithm>
#include <map>
#include <set>

namespace cmpserver {

namespace {

using hostfw::Date;
using hostfw::db::Connection;
using hostfw::db::Params;
using Internal::shownDate;

struct ChosenBranch {
    std::string code;
    std::string name;
    Date processing;
};

hostfw::Error failure(const std::string& message)
{
    return hostfw::Error("holidays", message);
}

// Reads by position, so each SELECT that feeds it must give code, name and DTPROC as its first
// three columns.
ChosenBranch branchOf(const hostfw::Row& r)
{
    return {r.at(0).toText(), r.at(1).toText(), r.at(2).toDate()};
}

// `all` wins over a grouping, and a grouping over listed codes. The branches come back in code
// order. The counter is added to, not reset, and stays untouched for listed codes, whose query
// does not even read IDCNTRRESC.
std::vector<ChosenBranch> chooseBranches(Connection& db, const BranchSelection& selection,
                                         int& rescindedLeftOut)
{
    std::vector<ChosenBranch> chosen;
    const auto keepActive = [&](const hostfw::DataPacket& rows) {
        for (const auto& r : rows.rows) {
            if (r.at(3).toText() == "S")
                ++rescindedLeftOut;
            else
                chosen.push_back(branchOf(r));
        }
    };
    if (selection.all) {
        keepActive(db.select("SELECT CDFILIAL, NMFILIAL, DTPROC, IDCNTRRESC FROM FILIAL"
                             " ORDER BY CDFILIAL"));
    } else if (!selection.grouping.empty()) {
        const std::string group = hostfw::Ajusta(hostfw::trim(selection.grouping), 10);
        if (db.select("SELECT 1 FROM GRUPFILI WHERE CDGRUPFILI = :P_CDGRUPFILI",
                      Params().set("P_CDGRUPFILI", group))
                .rows.empty())
            throw failure("Agrupamento " + Internal::shownPrefix(group) + " não cadastrado.");
        keepActive(db.select("SELECT F.CDFILIAL, F.NMFILIAL, F.DTPROC, F.IDCNTRRESC"
                             " FROM FILIGRUPFILI G JOIN FILIAL F ON F.CDFILIAL = G.CDFILIAL"
                             " WHERE G.CDGRUPFILI = :P_CDGRUPFILI ORDER BY F.CDFILIAL",
                             Params().set("P_CDGRUPFILI", group)));
    } else {
        std::set<std::string> seen;
        for (const std::string& given : selection.codes) {
            const std::string code = hostfw::Ajusta(hostfw::trim(given), 4);
            // Compared after trimming and adjusting, so "0001" and " 0001 " are one branch. A
            // repeat let through would be imported twice, and its second report would show as
            // already present the days the first pass had just inserted.
            if (!seen.insert(code).second)
                continue;
            const auto rows = db.select("SELECT CDFILIAL, NMFILIAL, DTPROC FROM FILIAL"
                                        " WHERE CDFILIAL = :P_CDFILIAL",
                                        Params().set("P_CDFILIAL", code));
            if (rows.rows.empty())
                throw failure("Filial " + Internal::shownPrefix(code) + " não cadastrada.");
            chosen.push_back(branchOf(rows.rows.front()));
        }
        // The other two selections are ordered by their queries; this one still has the order the
        // codes were given in.
        std::sort(chosen.begin(), chosen.end(),
                  [](const ChosenBranch& a, const ChosenBranch& b) { return a.code < b.code; });
    }
    // Also reached when nothing was selected at all: no `all`, no grouping and an empty code list.
    if (chosen.empty())
        throw failure(rescindedLeftOut > 0
                          ? "Nenhuma filial para os feriados: as escolhidas estão rescindidas."
                          : "Nenhuma filial para os feriados.");
    return chosen;
}

// The default stands for the one remaining rule, not for unknown codes: outcomeOf calls this only
// after holidayRuleFromCode has accepted the letter.
const char* ruleName(char code)
{
    switch (code) {
    case 'A':
        return "dia útil anterior";
    case 'D':
        return "sem entrega";
    case 'C':
        return "dia útil mais próximo";
    default:
        return "próximo dia útil";
    }
}

// What a recalculation of the day's year (or an export) makes of a delivery on a new holiday.
std::string outcomeOf(Connection& db, const ChosenBranch& branch, const std::string& peri,
                      const hostfw::Row& r, const std::vector<Date>& holidays)
{
    const Date day = r.at(2).toDate();
    // The order of the checks decides the answer: a manual delivery before the processing date is
    // told as unchanged for its date, not for being manual.
    if (day < branch.processing)
        return "anterior à data de processamento (" + shownDate(branch.processing)
               + "): não muda";
    if (r.at(3).toText() == "M")
        return "incluída manualmente: fica";
    if (r.at(5).toText() != "S")
        return "a periodicidade entrega também em feriado: fica";
    const std::string code = r.at(6).toText();
    // An empty or longer code is treated as unknown without being looked up.
    const auto rule = code.size() == 1 ? holidayRuleFromCode(code[0]) : std::nullopt;
    if (!rule)
        return "regra de feriado '" + code + "' desconhecida: não será calculada";
    const std::string named = "regra " + code + " (" + ruleName(code[0]) + "): ";
    if (*rule == HolidayRule::Drop)
        return named + "sem entrega";
    // A moved day is placed again from the day its rule gave.
    const Date ruleDay = r.at(4).isNull() ? day : r.at(4).toDate();
    // Placement stays within the year of the rule's day and does not start before the processing
    // date. For a rule day of 10/03/2024, a processing date of 05/03/2024 gives 05/03 to
    // 31/12/2024; one of 20/11/2023 gives 01/01 to 31/12/2024.
    const Date first = std::max(Date(ruleDay.year(), 1, 1), branch.processing);
    const auto placed = placeOffHolidays({ruleDay}, Date(ruleDay.year(), 12, 31), holidays,
                                         *rule, first);
    if (placed.empty())
        return named + "sem entrega (nenhum dia livre no ano)";
    const Date to = placed.front().date;
    if (to == day)
        return named + "fica";
    // Looks at the calendar as it stands now, in the same branch and periodicity. A day already
    // occupied does not alter the forecast, it is only mentioned in it.
    const bool taken = !db.select("SELECT 1 FROM CALECOMP WHERE CDFILIAL = :P_CDFILIAL"
                                  " AND CDPERIENTR = :P_CDPERIENTR AND DTENTREGA = :P_DIA",
                                  Params()
                                      .set("P_CDFILIAL", branch.code)
                                      .set("P_CDPERIENTR", peri)
                                      .set("P_DIA", to))
                            .rows.empty();
    return named + "passa para " + shownDate(to) + (taken ? ", onde já há entrega" : "");
}

} // namespace

HolidayImport importHolidays(Connection& db, std::vector<HolidayEntry> holidays,
                             const BranchSelection& selection, bool dryRun)
{
    // A day given twice in the file counts once, with its first line.
    std::stable_sort(holidays.begin(), holidays.end(),
                     [](const HolidayEntry& a, const HolidayEntry& b) { return a.date < b.date; });
    holidays.erase(std::unique(holidays.begin(), holidays.end(),
                               [](const HolidayEntry& a, const HolidayEntry& b) {
                                   return a.date == b.date;
                               }),
                   holidays.end());

    HolidayImport result;
    // Opened before the branches are chosen, so an exception at any later branch leaves without
    // the commit and the inserts of earlier branches go with it.
    hostfw::db::Transaction t(db);
    const auto branches = chooseBranches(db, selection, result.rescindedLeftOut);
    std::vector<std::string> changed;
    for (const ChosenBranch& b : branches) {
        BranchImport report{b.code, b.name, {}, 0, {}};
        // The entries are sorted, so front and back bound the range to read. An empty list has
        // neither, and each branch is then reported with nothing added.
        const std::set<Date> present =
            holidays.empty() ? std::set<Date>{}
                             : Internal::purchaseHolidays(db, b.code, holidays.front().date,
                                                          holidays.back().date);
        for (const HolidayEntry& h : holidays) {
            if (present.contains(h.date)) {
                ++report.alreadyPresent;
                continue;
            }
            db.execute("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES (:P_B, :P_D)",
                       Params().set("P_B", b.code).set("P_D", h.date));
            report.added.push_back(h);
        }
        if (!report.added.empty()) {
            changed.push_back(b.code);
            std::set<Date> added;
            for (const HolidayEntry& h : report.added)
                added.insert(h.date);
            // `present` was read before the inserts, so the new days have to be joined to it for
            // the placement to avoid both.
            std::vector<Date> all(present.begin(), present.end());
            all.insert(all.end(), added.begin(), added.end());
            // One query spans the first to the last added day, and the loop drops what lies
            // between. With 01/05 and 25/12 added, it returns the deliveries of the whole stretch
            // and only those on the two days are reported. `added` cannot be empty here, so begin
            // and rbegin are valid.
            const auto rows = db.select(
                "SELECT C.CDPERIENTR, P.NMPERIENTR, C.DTENTREGA, C.IDORIGEM, C.DTORIGEM,"
                " P.IDDIANUTIL, P.IDREGRAFERI FROM CALECOMP C JOIN PERIENTR P"
                " ON P.CDPERIENTR = C.CDPERIENTR WHERE C.CDFILIAL = :P_B"
                " AND C.DTENTREGA >= :P_INI AND C.DTENTREGA <= :P_FIM"
                " ORDER BY C.DTENTREGA, C.CDPERIENTR",
                Params()
                    .set("P_B", b.code)
                    .set("P_INI", *added.begin())
                    .set("P_FIM", *added.rbegin()));
            for (const auto& r : rows.rows) {
                const Date day = r.at(2).toDate();
                if (!added.contains(day))
                    continue;
                const std::string peri = r.at(0).toText();
                report.deliveries.push_back(
                    {peri, r.at(1).toText(), day, outcomeOf(db, b, peri, r, all)});
            }
        }
        // Reported even when every day was already present; only `changed` is limited to branches
        // that gained one.
        result.branches.push_back(std::move(report));
    }
    // Answer caches and feeds check the version: a branch with new holidays has a new one.
    Internal::lockBranches(db, changed);
    if (!dryRun) {
        t.commit();
        result.written = true;
    }
    return result;
}

} // namespace cmpserver
