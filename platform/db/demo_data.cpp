/*
 * Fills an empty database with a consistent set of sample rows, partly from fixed tables and
 * partly computed from the processing date. loadDemoData writes the fixed rows and the holidays
 * first, then the calendars. For these, ruleDays expands a periodicity into the dates of a year,
 * calculate moves or drops those on holidays, and insertCalendar links the results into rows. The
 * fixed tables refer to each other by code, so a code changed in one must be changed in the
 * others.
 */
#include "platform/db/demo_data.h"

#include "platform/core/errors.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace hostfw::db {

namespace {

struct Branch {
    const char* code;
    const char* name;
    const char* rescinded;
};

const Branch kBranches[] = {
    {"0001", "Matriz São Paulo", "N"},      {"0002", "Filial Campinas", "N"},
    {"0003", "Filial Curitiba", "N"},       {"0004", "Filial Porto Alegre", "N"},
    {"0005", "Filial Belo Horizonte", "N"}, {"0006", "Filial Rio de Janeiro", "N"},
    {"0007", "Filial Salvador", "N"},       {"0008", "Filial Recife", "N"},
    {"0009", "Filial Fortaleza", "N"},      {"0010", "Filial Florianópolis", "N"},
    {"0011", "Filial Goiânia", "N"},        {"0012", "Filial Manaus", "S"},
};

// Read according to the periodicity's dayType: for 'S' and 'R' the day is a weekday number, for
// 'M' a day of the month. The interval is in weeks and counts only for 'R'.
struct DeliveryDay {
    int day;
    int interval;
};

// The holidayRule has an effect only when workingDaysOnly is 'S'. The leadDays are stored with the
// periodicity but play no part in the calendars computed here.
struct Periodicity {
    const char* code;
    const char* name;
    char workingDaysOnly; // IDDIANUTIL
    char dayType;         // IDTIPODIA
    std::vector<DeliveryDay> days;
    char holidayRule = 'P'; // IDREGRAFERI: 'P' next day, 'A' previous day, 'D' dropped
    int leadDays = 0;       // QTDIASANTEC: working days to order before a delivery
};

const std::vector<Periodicity>& periodicities()
{
    static const std::vector<Periodicity> list = {
        {"01", "Semanal", 'N', 'S', {{2, 1}, {5, 1}}},
        {"02", "Mensal", 'N', 'M', {{10, 1}, {31, 1}}},
        {"03", "Quinzenal recorrente", 'N', 'R', {{4, 2}}},
        // Ordered two working days ahead: the demo of the order deadlines.
        {"04", "Semanal dia útil", 'S', 'S', {{3, 1}, {6, 1}}, 'P', 2},
        {"05", "Sem dias de entrega", 'N', 'S', {}},
        // The periodicities have no maintenance screen here: the demo shows each holiday rule.
        {"06", "Semanal dia útil, antecipa", 'S', 'S', {{3, 1}, {6, 1}}, 'A'},
        {"07", "Semanal dia útil, sem feriado", 'S', 'S', {{3, 1}, {6, 1}}, 'D'},
    };
    return list;
}

struct Group {
    const char* code;
    const char* name;
    std::vector<const char*> members;
};

const std::vector<Group>& groups()
{
    static const std::vector<Group> list = {
        {"0000000001", "Região Sul", {"0003", "0004", "0010"}},
        {"0000000002", "Região Sudeste", {"0001", "0002", "0005", "0006"}},
        {"0000000003", "Região Nordeste", {"0007", "0008", "0009"}},
        {"0000000004", "Regiões Centro-Oeste e Norte", {"0011", "0012"}},
    };
    return list;
}

// Which branch keeps which periodicities' calendars in the demo.
struct CalendarSet {
    const char* branch;
    std::vector<const char*> periodicities;
};

const std::vector<CalendarSet>& calendars()
{
    static const std::vector<CalendarSet> list = {
        {"0001", {"01", "02", "03", "04", "06", "07"}},
        {"0002", {"01", "04"}}, {"0003", {"02", "03"}}, {"0004", {"01"}},
        {"0005", {"04"}},       {"0006", {"02"}},
    };
    return list;
}

// Counts from the start of kBranches, so it depends on that table's order and must not exceed its
// length. It has to cover the branches in calendars(), up to 0006, or their calendars would avoid
// holidays that FERICOMP does not list for them.
const int kBranchesWithHolidays = 8;

// Easter Sunday (anonymous Gregorian algorithm).
Date easter(int y)
{
    // For 2024: a = 10, b = 20, c = 24, d = 5, e = 0, f = 1, g = 6, h = 4, i = 6, k = 0, l = 5 and
    // m = 0. Then 4 + 5 + 114 = 123 gives month 123 / 31 = 3 and day 123 % 31 + 1 = 31, so 31
    // March.
    const int a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const int f = (b + 8) / 25, g = (b - f + 1) / 3, h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4, k = c % 4, l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return Date(y, month, day);
}

std::set<Date> nationalHolidays(int year)
{
    // A set, since Good Friday can meet a fixed date: in 2000 Easter was 23 April, so both give 21
    // April and the year has nine days instead of ten.
    std::set<Date> days;
    const int fixed[][2] = {{1, 1}, {4, 21}, {5, 1}, {9, 7}, {10, 12}, {11, 2}, {11, 15},
                            {11, 20}, {12, 25}};
    for (const auto& md : fixed)
        days.insert(Date(year, md[0], md[1]));
    days.insert(easter(year).addDays(-2)); // Sexta-feira Santa
    return days;
}

// The days the rules of a periodicity give in a year.
std::vector<Date> ruleDays(const Periodicity& p, int year)
{
    // The set merges dates that two delivery days share and hands them on in ascending order,
    // which the binary search in calculate needs.
    std::set<Date> days;
    const Date first(year, 1, 1);
    const Date last(year, 12, 31);
    for (const DeliveryDay& dd : p.days) {
        if (p.dayType == 'S') {
            for (Date d = first; d <= last; d = d.addDays(1)) {
                if (d.weekday() == dd.day)
                    days.insert(d);
            }
        } else if (p.dayType == 'M') {
            // A day past the month's end falls on its last day: 31 gives 30 April, and 28 or 29
            // February.
            for (int month = 1; month <= 12; ++month)
                days.insert(Date(year, month, std::min(dd.day, Date::daysInMonth(year, month))));
        } else if (p.dayType == 'R') {
            // The count starts again each year at the first matching weekday. With interval 2 and
            // that weekday on 3 January, the days are 3, 17 and 31 January and so on.
            Date d = first;
            while (d.weekday() != dd.day)
                d = d.addDays(1);
            // An interval below 1 counts as 1, since a step of zero days would never end the loop.
            for (; d <= last; d = d.addDays(7L * std::max(dd.interval, 1)))
                days.insert(d);
        }
    }
    return {days.begin(), days.end()};
}

struct Delivery {
    Date day;
    Date ruleDay; // valid when the day was moved off a holiday
};

// Gives the deliveries of one year in ascending order. With workingDaysOnly 'S', a rule day on 25
// December becomes 26 December under 'P' and 24 December under 'A', and is left out under 'D'.
// Other periodicities keep their rule days even on holidays.
std::vector<Delivery> calculate(const Periodicity& p, int year, const std::set<Date>& holidays)
{
    std::vector<Delivery> out;
    std::set<Date> taken;
    const std::vector<Date> days = ruleDays(p, year);
    for (const Date& rule : days) {
        Date day = rule;
        if (p.workingDaysOnly == 'S' && holidays.count(day)) {
            if (p.holidayRule == 'D')
                continue;
            const int step = p.holidayRule == 'A' ? -1 : 1;
            while (holidays.count(day))
                day = day.addDays(step);
        }
        // A move can leave the year, as 1 January does under 'A', and two holidays in a row can
        // move to one date; the first to claim it keeps it.
        if (day.year() != year || taken.count(day))
            continue;
        // A moved day must not take the place of a later rule day either.
        if (day != rule && std::binary_search(days.begin(), days.end(), day))
            continue;
        taken.insert(day);
        out.push_back({day, day != rule ? rule : Date()});
    }
    std::sort(out.begin(), out.end(),
              [](const Delivery& a, const Delivery& b) { return a.day < b.day; });
    return out;
}

// The calendar of a series for the given years, its DTANTPROXENT running across them.
void insertCalendar(Connection& c, const char* branch, const Periodicity& p,
                    std::initializer_list<int> years, const std::set<Date>& holidays)
{
    std::vector<Delivery> days;
    for (int year : years) {
        const std::vector<Delivery> ofYear = calculate(p, year, holidays);
        days.insert(days.end(), ofYear.begin(), ofYear.end());
    }
    for (std::size_t i = 0; i < days.size(); ++i) {
        // Each row gets the day before the next delivery: with deliveries on the 5th and 12th, the
        // first row gets the 11th. The last delivery of one year looks to the first of the next,
        // so the years must be passed in ascending order. The very last delivery has no successor
        // and gets NULL.
        const Variant before =
            i + 1 < days.size() ? Variant(days[i + 1].day.addDays(-1)) : Variant::null();
        const Variant origin = days[i].ruleDay.valid() ? Variant(days[i].ruleDay) : Variant::null();
        Params params;
        params.add("P_CDFILIAL").setValue(branch);
        params.add("P_CDPERIENTR").setValue(p.code);
        params.add("P_DTENTREGA", FieldType::Date).setValue(days[i].day);
        params.add("P_DTANTPROXENT", FieldType::Date).setValue(before);
        params.add("P_DTORIGEM", FieldType::Date).setValue(origin);
        c.execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, "
                  "IDORIGEM, DTORIGEM) VALUES (:P_CDFILIAL, :P_CDPERIENTR, :P_DTENTREGA, "
                  ":P_DTANTPROXENT, 'C', :P_DTORIGEM)",
                  params);
    }
}

} // namespace

void loadDemoData(Connection& c, const Date& today)
{
    if (!today.valid())
        throw Error("db", "The demo data needs a processing date");
    // A single branch counts as data already present, so a second call changes nothing.
    if (!c.select("SELECT CDFILIAL FROM FILIAL").rows.empty())
        return;
    const int year = today.year();
    Transaction t(c);
    for (const Branch& b : kBranches) {
        c.execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC) "
                  "VALUES (:P_CDFILIAL, :P_NMFILIAL, :P_IDCNTRRESC, :P_DTPROC)",
                  Params()
                      .set("P_CDFILIAL", b.code)
                      .set("P_NMFILIAL", b.name)
                      .set("P_IDCNTRRESC", b.rescinded)
                      .set("P_DTPROC", today));
    }
    for (const Periodicity& p : periodicities()) {
        c.execute("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA,"
                  " IDREGRAFERI, QTDIASANTEC) VALUES (:P_CDPERIENTR, :P_NMPERIENTR,"
                  " :P_IDDIANUTIL, :P_IDTIPODIA, :P_IDREGRAFERI, :P_QTDIASANTEC)",
                  Params()
                      .set("P_CDPERIENTR", p.code)
                      .set("P_NMPERIENTR", p.name)
                      .set("P_IDDIANUTIL", std::string(1, p.workingDaysOnly))
                      .set("P_IDTIPODIA", std::string(1, p.dayType))
                      .set("P_IDREGRAFERI", std::string(1, p.holidayRule))
                      .set("P_QTDIASANTEC", p.leadDays));
        for (const DeliveryDay& dd : p.days) {
            c.execute("INSERT INTO DIASENTR (CDPERIENTR, NRDIAENTR, NRINTERVALO) "
                      "VALUES (:P_CDPERIENTR, :P_NRDIAENTR, :P_NRINTERVALO)",
                      Params()
                          .set("P_CDPERIENTR", p.code)
                          .set("P_NRDIAENTR", dd.day)
                          .set("P_NRINTERVALO", dd.interval));
        }
    }
    std::set<Date> holidays = nationalHolidays(year);
    // Both years are needed, as the calendars below run into next year and calculate knows only
    // the holidays in this set.
    holidays.merge(nationalHolidays(year + 1));
    for (int i = 0; i < kBranchesWithHolidays; ++i) {
        for (const Date& d : holidays) {
            c.execute("INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES (:P_CDFILIAL, :P_DATA)",
                      Params().set("P_CDFILIAL", kBranches[i].code).set("P_DATA", d));
        }
    }
    c.execute("INSERT INTO PARAMGERAL (IDRESTRFILIOPER) VALUES ('N')");
    c.execute("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHA, IDATIVO) VALUES "
              "('DEMO', 'Operador de demonstração', NULL, 'S')");
    c.execute("INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR, DSSENHA, IDATIVO) VALUES "
              "('COMPRAS', 'Departamento de Compras', NULL, 'S')");
    for (const Branch& b : kBranches) {
        c.execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES (:P_CDFILIAL, 'DEMO')",
                  Params().set("P_CDFILIAL", b.code));
    }
    for (const char* code : {"0001", "0002", "0003", "0004"}) {
        c.execute("INSERT INTO FILIOPER (CDFILIAL, CDOPERADOR) VALUES (:P_CDFILIAL, 'COMPRAS')",
                  Params().set("P_CDFILIAL", code));
    }
    for (const Group& g : groups()) {
        c.execute("INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES (:P_CODE, :P_NAME)",
                  Params().set("P_CODE", g.code).set("P_NAME", g.name));
        for (const char* member : g.members) {
            c.execute("INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) VALUES (:P_CODE, :P_FIL)",
                      Params().set("P_CODE", g.code).set("P_FIL", member));
        }
    }
    for (const CalendarSet& set : calendars()) {
        for (const char* code : set.periodicities) {
            const auto& list = periodicities();
            // Compared as std::string, because == on two const char* would compare addresses. The
            // result is used without a test for end(), so each code in calendars() must exist in
            // periodicities().
            const auto p = std::find_if(list.begin(), list.end(), [code](const Periodicity& x) {
                return std::string(x.code) == code;
            });
            // This year and the next: late in a year the buyer's work is on the next one.
            insertCalendar(c, set.branch, *p, {year, year + 1}, holidays);
        }
    }
    // The branches' calendar versions start here, as the migration starts them for branches
    // already there, so their answers can be cached from the first read.
    // (The WHERE tells SQLite that ON starts the upsert, not a join.)
    c.execute("INSERT INTO CALEVERS (CDFILIAL, NRVERSAO) SELECT CDFILIAL, 0 FROM FILIAL"
              " WHERE 1 = 1 ON CONFLICT (CDFILIAL) DO NOTHING");
    // Until this point no other connection sees the rows, so its FILIAL test cannot find branches
    // whose calendars are still to come.
    t.commit();
}

} // namespace hostfw::db
