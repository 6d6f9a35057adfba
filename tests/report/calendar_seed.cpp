/*
 * Fills the calendar tables for the report tests, with a small set written out by hand or a large
 * one made by rule. Both add the branch and periodicity rows first and then pass each series to
 * addSeries, which writes one CALECOMP row per day. A row depends on the day after it in the list,
 * so a call must hold one series, in date order.
 */
#include "tests/report/calendar_seed.h"

#include "platform/core/date.h"
#include "platform/core/text.h"
#include "platform/db/params.h"

#include <vector>

namespace hostfw::test {

namespace {

// The texts are plain pointers, so what they point to must live until addSeries has returned.
struct Day {
    const char* branch;
    const char* peri;
    Date day;
    const char* origin;
    // Goes to DTORIGEM; a default Date is not valid and leaves the column null.
    Date moved;
};

void addBranch(db::Connection& c, const std::string& code, const std::string& name)
{
    db::Params p = db::Params().set("C", code).set("N", name);
    p.add("D", FieldType::Date).setValue(Date(2024, 1, 1));
    c.execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC) "
              "VALUES (:C, :N, 'N', :D)",
              p);
}

void addPeri(db::Connection& c, const std::string& code, const std::string& name,
             const std::string& type)
{
    c.execute("INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA) "
              "VALUES (:C, :N, 'N', :T)",
              db::Params().set("C", code).set("N", name).set("T", type));
}

// Days of one series in date order; each one's DTANTPROXENT is the day before the next.
void addSeries(db::Connection& c, const std::vector<Day>& days)
{
    for (std::size_t i = 0; i < days.size(); ++i) {
        db::Params p;
        p.add("F").setValue(days[i].branch);
        p.add("P").setValue(days[i].peri);
        p.add("D", FieldType::Date).setValue(days[i].day);
        // Declared without a value, so the last day of a series stores null. Otherwise it gets the
        // day before the next entry: 28/12/2023 followed by 15/01/2024 gives 14/01/2024.
        p.add("A", FieldType::Date);
        if (i + 1 < days.size())
            p.paramByName("A").setValue(days[i + 1].day.addDays(-1));
        p.add("O").setValue(days[i].origin);
        p.add("M", FieldType::Date);
        if (days[i].moved.valid())
            p.paramByName("M").setValue(days[i].moved);
        c.execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, DTANTPROXENT, "
                  "IDORIGEM, DTORIGEM) VALUES (:F, :P, :D, :A, :O, :M)",
                  p);
    }
}

} // namespace

void seedCalendar(db::Connection& c)
{
    addBranch(c, "0001", "LOJA CENTRO");
    addBranch(c, "0002", "LOJA NORTE");
    addBranch(c, "0003", "LOJA SUL");
    addPeri(c, "01", "SEMANAL", "S");
    addPeri(c, "02", "MENSAL", "M");
    addSeries(c, {{"0001", "01", Date(2023, 12, 28), "M", {}},
                  {"0001", "01", Date(2024, 1, 15), "M", {}},
                  {"0001", "01", Date(2024, 2, 5), "C", {}},
                  {"0001", "01", Date(2024, 2, 29), "C", Date(2024, 2, 28)},
                  {"0001", "01", Date(2024, 3, 4), "E", {}},
                  {"0001", "01", Date(2024, 4, 1), "C", {}}});
    addSeries(c, {{"0002", "01", Date(2024, 2, 12), "C", {}}});
    // A call of its own, because this is another series: joined to the one above, 12/02/2024 would
    // get 19/02/2024 in place of null.
    addSeries(c, {{"0002", "02", Date(2024, 2, 20), "M", {}}});
    addSeries(c, {{"0003", "01", Date(2024, 2, 14), "C", {}}});
}

void seedManyBranches(db::Connection& c, int count, int year)
{
    // One transaction round all the inserts spares SQLite a commit for each row.
    db::Transaction t(c);
    addPeri(c, "01", "SEMANAL", "S");
    for (int b = 1; b <= count; ++b) {
        const std::string code = StrZero(b, 4);
        addBranch(c, code, "FILIAL " + code);
        std::vector<Day> days;
        Date d(year, 1, 1);
        // Weekday 2 is Monday. 1 January 2024 is one already; 1 January 2023 is a Sunday and moves
        // on by one day.
        while (d.weekday() != 2)
            d = d.addDays(1);
        // Steps by weeks until the year changes, so a year has 52 or 53 days here; 2024 has 53.
        for (; d.year() == year; d = d.addDays(7))
            days.push_back({"", "01", d, "C", {}});
        // The days were made with an empty branch. The pointer set here stays good because code
        // lives, unchanged, to the end of this pass, after addSeries.
        for (Day& day : days)
            day.branch = code.c_str();
        addSeries(c, days);
    }
    t.commit();
}

} // namespace hostfw::test
