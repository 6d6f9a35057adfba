// cmpserver holidays import: the files it reads, and what it writes and reports on both
// engines.
#include "platform/db/connection.h"
#include "platform/db/params.h"
#include "platform/core/errors.h"
#include "server/transport/command_line.h"
#include "server/transport/holiday_file.h"
#include "tests/support/test_db.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace cmpserver {
namespace {

using hostfw::Date;

// The source directory comes from a macro set at build time, so the tests find the calendar
// whatever directory they are started from.
const std::string kNationalHolidays =
    std::string(HOSTFW_SOURCE_DIR) + "/tests/net/data/feriados-nacionais-2027.ics";

// Reduces entries to ISO day text, which compares with plain strings and prints readably when an
// expectation fails. Order and duplicates are kept, so a comparison with this list also checks the
// sequence and the number of entries.
std::vector<std::string> isoDays(const std::vector<HolidayEntry>& entries)
{
    std::vector<std::string> out;
    for (const HolidayEntry& e : entries)
        out.push_back(e.date.iso());
    return out;
}

TEST(HolidayFile, ReadsTheAllDayEventsOfAYearOfNationalHolidays)
{
    // This one takes a path, while parseHolidayCsv and parseHolidayIcs take text already in memory
    // along with a name for their messages.
    const auto read = readHolidayFile(kNationalHolidays);
    // Carnaval's event covers its Monday and Tuesday; the timed meeting and the cancelled
    // day are not holidays.
    EXPECT_EQ(isoDays(read),
              (std::vector<std::string>{"2027-01-01", "2027-02-08", "2027-02-09", "2027-03-26",
                                        "2027-04-21", "2027-05-01", "2027-05-27", "2027-09-07",
                                        "2027-10-12", "2027-11-02", "2027-11-15", "2027-11-20",
                                        "2027-12-25"}));
    // An event of several days becomes one entry per day. Index 1 is 8 February, the first of
    // Carnaval's two days, and it carries the event's own name.
    EXPECT_EQ(read.at(1).description, "Carnaval");
    // Index 11 is 20 November. The whole name has to come through, accents included.
    EXPECT_EQ(read.at(11).description, "Dia Nacional de Zumbi e da Consciência Negra");
}

TEST(HolidayFile, CsvRowsTakeEitherDateForm)
{
    // The byte order mark is a literal of its own because a hex escape runs on for as long as hex
    // digits follow: joined to "data", the last escape would swallow the d and the a.
    const auto read = parseHolidayCsv("\xEF\xBB\xBF" "data;descricao\r\n"
                                      "# feriados municipais\r\n"
                                      "2027-01-20;São Sebastião\r\n"
                                      "\r\n"
                                      "25/1/2027;Aniversário; da cidade\r\n"
                                      "09/07/2027\r\n",
                                      "f.csv");
    // The slashed form puts the day first and may drop a leading zero: 25/1/2027 is 25 January and
    // 09/07/2027 is 9 July, not 7 September.
    EXPECT_EQ(isoDays(read), (std::vector<std::string>{"2027-01-20", "2027-01-25", "2027-07-09"}));
    EXPECT_EQ(read.at(0).description, "São Sebastião");
    // The first semicolon ends the date, and a later one belongs to the description.
    EXPECT_EQ(read.at(1).description, "Aniversário; da cidade");
    // A row that is just a date is accepted, with an empty description.
    EXPECT_EQ(read.at(2).description, "");
    EXPECT_EQ(read.at(2).line, 6);
}

TEST(HolidayFile, ABadFileNamesItsLine)
{
    const std::string head = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//t//t//PT\n";
    const std::string event = "BEGIN:VEVENT\nUID:1@t\nDTSTAMP:20260101T000000Z\n";
    // One unreadable text with the parser it goes to; ics chooses between the two.
    struct Case {
        const char* name;
        bool ics;
        std::string text;
        std::string message; // what the message holds
    };
    const std::vector<Case> cases{
        {"csv: an impossible day", false, "2027-01-01;A\n2027-02-30;B\n", "f, linha 2: data"},
        {"csv: day and month swapped", false, "2027-01-01;A\n\n12/25/2027;Natal\n",
         "f, linha 3: data inválida \"12/25/2027\""},
        {"csv: a comma for the separator", false, "2027-01-01,Ano novo\n", "f, linha 1:"},
        {"csv: a header that is not the first line", false, "2027-01-01;A\ndata;descricao\n",
         "f, linha 2:"},
        {"csv: no rows", false, "data;descricao\n# nada\n", "f: nenhum feriado"},
        {"csv: not text", false, std::string("2027-01-01;A\n\0\n", 15), "f: não é um arquivo"},
        {"ics: not a calendar", true, "2027-01-01;A\n", "f, linha 1:"},
        {"ics: an impossible day", true,
         head + event + "DTSTART;VALUE=DATE:20270230\nEND:VEVENT\nEND:VCALENDAR\n",
         "f, linha 7: data inválida \"20270230\""},
        {"ics: an event without its start", true,
         head + event + "SUMMARY:X\nEND:VEVENT\nEND:VCALENDAR\n", "f, linha 4: evento sem"},
        {"ics: an event left open", true,
         head + event + "DTSTART;VALUE=DATE:20270101\nEND:VCALENDAR\n",
         "f, linha 8: END:VCALENDAR fecha BEGIN:vevent da linha 4"},
        {"ics: the calendar left open", true,
         head + event + "DTSTART;VALUE=DATE:20270101\nEND:VEVENT\n", "f, linha 8: falta END"},
        {"ics: a repeating event", true,
         head + event + "DTSTART;VALUE=DATE:20270101\nRRULE:FREQ=YEARLY\nEND:VEVENT\n"
                        "END:VCALENDAR\n",
         "f, linha 8: evento que se repete"},
        {"ics: an all-day start with a timed end", true,
         head + event + "DTSTART;VALUE=DATE:20270101\nDTEND:20270102T100000Z\nEND:VEVENT\n"
                        "END:VCALENDAR\n",
         "f, linha 8: DTEND"},
        {"ics: a season, not a holiday", true,
         head + event + "DTSTART;VALUE=DATE:20270101\nDTEND;VALUE=DATE:20270301\nEND:VEVENT\n"
                        "END:VCALENDAR\n",
         "f, linha 7: evento de mais de 31 dias"},
        {"ics: a line without a value", true,
         head + event + "DTSTART;VALUE=DATE:20270101\nSUMMARY\nEND:VEVENT\nEND:VCALENDAR\n",
         "f, linha 8:"},
        {"ics: only timed events", true,
         head + event + "DTSTART:20270101T100000Z\nEND:VEVENT\nEND:VCALENDAR\n",
         "f: nenhum evento de dia inteiro"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both parsers share a signature, so the conditional can pick one and call it. The "f"
        // handed over as the file's name is what each expected message starts with.
        try {
            (c.ics ? parseHolidayIcs : parseHolidayCsv)(c.text, "f");
            // Reached when the parser returns instead of throwing. The failure does not end the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "read";
        } catch (const hostfw::Error& e) {
            EXPECT_EQ(e.category(), "holidays");
            // A substring is enough, so each case pins as much of the wording as it needs, and the
            // full message is printed on a mismatch.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Runs the real import command against a seeded database, once for each engine. Tests build a
// Command with command(), pass it to run(), and compare the output and state() with what they
// expect.
class HolidayImportTest : public hostfw::test::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // A skip in the base SetUp returns from that function alone. Without this check the code
        // below would go on to open a database for a test already skipped.
        if (IsSkipped())
            return;
        m_db = openMigrated();
        // 0001 is open to every change, 0002 has a later processing date and already holds one of
        // the file's days, and 0003 is rescinded. The grouping joins 0002 and 0003. Periodicities
        // 01 to 04 differ in their holiday rule, and 05 delivers on holidays too.
        m_db->executeScript(
            "INSERT INTO FILIAL (CDFILIAL, NMFILIAL, IDCNTRRESC, DTPROC) VALUES"
            " ('0001', 'Matriz', 'N', '2027-01-01'), ('0002', 'Dois', 'N', '2027-06-01'),"
            " ('0003', 'Rescindida', 'S', '2027-01-01');"
            "INSERT INTO GRUPFILI (CDGRUPFILI, NMGRUPFILI) VALUES ('0000000001', 'Sul');"
            "INSERT INTO FILIGRUPFILI (CDGRUPFILI, CDFILIAL) VALUES ('0000000001', '0002'),"
            " ('0000000001', '0003');"
            "INSERT INTO PERIENTR (CDPERIENTR, NMPERIENTR, IDDIANUTIL, IDTIPODIA, IDREGRAFERI)"
            " VALUES ('01', 'Próximo', 'S', 'S', 'P'), ('02', 'Anterior', 'S', 'S', 'A'),"
            " ('03', 'Sem entrega', 'S', 'S', 'D'), ('04', 'Mais próximo', 'S', 'S', 'C'),"
            " ('05', 'Em feriado', 'N', 'S', 'P');"
            "INSERT INTO FERICOMP (CDFILIAL, DTFERICOMP) VALUES ('0002', '2027-04-21');");
        // Deliveries on days the file makes holidays: Carnaval's Tuesday under each rule,
        // the Monday of 15/11 under the closest day, a manual day, one before 0002's
        // processing date and one after it.
        const char* const rows[][4] = {
            {"0001", "01", "2027-02-09", "C"}, {"0001", "02", "2027-02-09", "C"},
            {"0001", "03", "2027-02-09", "C"}, {"0001", "04", "2027-02-09", "C"},
            {"0001", "04", "2027-11-15", "C"}, {"0001", "05", "2027-04-21", "C"},
            {"0001", "01", "2027-09-07", "M"}, {"0001", "01", "2027-02-10", "C"},
            {"0002", "01", "2027-05-27", "C"}, {"0002", "02", "2027-09-07", "E"},
        };
        // parseIso gives an optional result that is dereferenced unchecked, so each date in the
        // table above must be a valid ISO day.
        for (const auto& r : rows)
            m_db->execute("INSERT INTO CALECOMP (CDFILIAL, CDPERIENTR, DTENTREGA, IDORIGEM)"
                          " VALUES (:B, :P, :D, :O)",
                          hostfw::db::Params()
                              .set("B", r[0])
                              .set("P", r[1])
                              .set("D", *Date::parseIso(r[2]))
                              .set("O", r[3]));
    }

    // Builds the import of the national calendar. "all" asks for every branch, another non-empty
    // text names a single branch, and an empty one leaves the choice to the grouping.
    Command command(const std::string& branches, const std::string& grouping = "",
                    bool dryRun = false) const
    {
        Command cmd;
        cmd.kind = Command::Kind::HolidaysImport;
        // The command gets the database's URL rather than m_db, as it would from a command line.
        cmd.dbUrl = url();
        cmd.holidayFile = kNationalHolidays;
        cmd.allBranches = branches == "all";
        if (!cmd.allBranches && !branches.empty())
            cmd.branches = {branches};
        cmd.grouping = grouping;
        cmd.dryRun = dryRun;
        return cmd;
    }

    // What a command leaves behind for a test to look at: its exit code and the text of its two
    // output streams.
    struct Run {
        int code;
        std::string out;
        std::string err;
    };
    Run run(const Command& cmd)
    {
        // The input is empty, so a command that tried to read an answer would meet end of file
        // instead of waiting.
        std::istringstream in;
        std::ostringstream out, err;
        const int code = runAdminCommand(cmd, in, out, err);
        return {code, out.str(), err.str()};
    }

    // The holidays of each branch, and each branch's calendar version.
    std::vector<std::string> state()
    {
        // Holiday counts come first and versions after them, each in branch order, and expected
        // lists must follow that. A branch without holidays has no count line, and one at version
        // 0 looks the same as one with no version row.
        std::vector<std::string> out;
        for (const auto& r : m_db->select("SELECT CDFILIAL, COUNT(*) FROM FERICOMP"
                                          " GROUP BY CDFILIAL ORDER BY CDFILIAL")
                                 .rows)
            out.push_back(r.at(0).toText() + " " + r.at(1).toText() + " feriados");
        for (const auto& r : m_db->select("SELECT CDFILIAL, NRVERSAO FROM CALEVERS"
                                          " WHERE NRVERSAO > 0 ORDER BY CDFILIAL")
                                 .rows)
            out.push_back(r.at(0).toText() + " versão " + r.at(1).toText());
        return out;
    }

    std::unique_ptr<hostfw::db::Connection> m_db;
};

TEST_P(HolidayImportTest, WritesEachActiveBranchsHolidaysOnceAndSaysWhatBecomesOfItsDays)
{
    // The dry run goes first, while the data is as seeded. Run after the import it would find the
    // holidays already there, and its report could not match.
    const Run dry = run(command("all", "", true));
    ASSERT_EQ(dry.code, 0) << dry.err;
    EXPECT_EQ(state(), (std::vector<std::string>{"0002 1 feriados"}));

    // The comparison below cuts each output at its own closing message. Were either message
    // absent, rfind would give npos and the whole text would be kept.
    const Run done = run(command("all"));
    ASSERT_EQ(done.code, 0) << done.err;
    // The dry run told exactly what the import did, but for its last line.
    EXPECT_EQ(dry.out.substr(0, dry.out.rfind("Simulação")),
              done.out.substr(0, done.out.rfind("Feriados gravados")));
    // 0001 gains all 13 days, and 0002 gains 12 beside the one it had. 0003 is rescinded and stays
    // out. The version rises once per branch, not once per holiday.
    EXPECT_EQ(state(), (std::vector<std::string>{"0001 13 feriados", "0002 13 feriados",
                                                 "0001 versão 1", "0002 versão 1"}));
    // Under rule A, Tuesday the 9th steps back over Monday the 8th, also a holiday, and stops on
    // Sunday the 7th: a Sunday counts as a delivery day for these periodicities. Under rule P it
    // moves to the 10th, where the seed already has a delivery for periodicity 01, hence the extra
    // words.
    for (const char* line : {
             "Filial 0001 - Matriz: 13 feriado(s) novo(s), 0 já cadastrado(s)\n"
             "  + 01/01/2027 Confraternização Universal\n  + 08/02/2027 Carnaval\n",
             "Filial 0002 - Dois: 12 feriado(s) novo(s), 1 já cadastrado(s)\n",
             "entrega de 09/02/2027, periodicidade 01 Próximo: regra P (próximo dia útil): "
             "passa para 10/02/2027, onde já há entrega\n",
             "entrega de 09/02/2027, periodicidade 02 Anterior: regra A (dia útil anterior): "
             "passa para 07/02/2027\n",
             "entrega de 09/02/2027, periodicidade 03 Sem entrega: regra D (sem entrega): "
             "sem entrega\n",
             // Sunday the 7th is two days back, Wednesday the 10th one day on.
             "entrega de 09/02/2027, periodicidade 04 Mais próximo: regra C (dia útil mais "
             "próximo): passa para 10/02/2027\n",
             // Sunday and Tuesday are as near: the later.
             "entrega de 15/11/2027, periodicidade 04 Mais próximo: regra C (dia útil mais "
             "próximo): passa para 16/11/2027\n",
             "entrega de 21/04/2027, periodicidade 05 Em feriado: a periodicidade entrega "
             "também em feriado: fica\n",
             "entrega de 07/09/2027, periodicidade 01 Próximo: incluída manualmente: fica\n",
             "entrega de 27/05/2027, periodicidade 01 Próximo: anterior à data de "
             "processamento (01/06/2027): não muda\n",
             "entrega de 07/09/2027, periodicidade 02 Anterior: regra A (dia útil anterior): "
             "passa para 06/09/2027\n",
             "1 filial(is) rescindida(s) deixada(s) de fora.\n"}) {
        // Each text is looked for separately, so their order in the report is not checked.
        EXPECT_NE(done.out.find(line), std::string::npos) << line << "\n--- in:\n" << done.out;
    }
    // Not a delivery on a holiday: the 10th.
    EXPECT_EQ(done.out.find("entrega de 10/02/2027"), std::string::npos) << done.out;

    // Again: nothing new, nothing bumped.
    const Run again = run(command("all"));
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.out.find("Filial 0001 - Matriz: 0 feriado(s) novo(s), 13 já cadastrado(s)"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(state(), (std::vector<std::string>{"0001 13 feriados", "0002 13 feriados",
                                                 "0001 versão 1", "0002 versão 1"}));
}

TEST_P(HolidayImportTest, ChoosesTheBranchesAsAsked)
{
    // A choice of branches with the exit code, stored state and message it should lead to.
    struct Case {
        const char* name;
        std::string branches;
        std::string grouping;
        int code;
        std::vector<std::string> state;
        std::string message; // in the output, or in the error when the code is not 0
    };
    // Short codes are padded with zeros: "3" finds 0003 and "7" is reported as 0000000007. A
    // rescinded branch is left out when it comes through a grouping, but is imported when its code
    // is given.
    const std::vector<Case> cases{
        {"a grouping leaves its rescinded branch out", "", "1", 0,
         {"0002 13 feriados", "0002 versão 1"}, "1 filial(is) rescindida(s)"},
        {"a listed code, completed", "3", "", 0, {"0002 1 feriados", "0003 13 feriados",
                                                  "0003 versão 1"},
         "Filial 0003 - Rescindida: 13"},
        {"an unknown branch writes nothing", "0099", "", 1, {"0002 1 feriados"},
         "Filial 0099 não cadastrada."},
        {"an unknown grouping writes nothing", "", "7", 1, {"0002 1 feriados"},
         "Agrupamento 0000000007 não cadastrado."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts back the single seeded holiday and clears the versions, so no case sees what the
        // one before it wrote.
        m_db->executeScript("DELETE FROM FERICOMP WHERE CDFILIAL <> '0002' OR DTFERICOMP <> "
                            "'2027-04-21'; DELETE FROM CALEVERS;");
        const Run r = run(command(c.branches, c.grouping));
        EXPECT_EQ(r.code, c.code) << r.err;
        // The expected code decides which stream is searched. If the command ends otherwise, both
        // streams are printed.
        EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.message), std::string::npos)
            << r.out << r.err;
        EXPECT_EQ(state(), c.state);
    }
}

TEST_P(HolidayImportTest, ABadFileWritesNothing)
{
    const std::string path = ::testing::TempDir() + "/feriados-ruins.csv";
    {
        // The inner block closes the stream, which flushes the rows to disk before the import
        // opens the file. The first row is good and the second has month 13, so the state checked
        // below shows that the good row is not written either.
        std::ofstream f(path);
        f << "2027-01-01;Ano novo\n2027-13-01;Mês treze\n";
    }
    Command cmd = command("all");
    cmd.holidayFile = path;
    const Run r = run(cmd);
    EXPECT_EQ(r.code, 1);
    // The directory varies between machines, so the match starts at the file's name.
    EXPECT_NE(r.err.find("feriados-ruins.csv, linha 2: data inválida \"2027-13-01\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(state(), (std::vector<std::string>{"0002 1 feriados"}));
}

// The tests above are parameterized and run just for the engines listed here, with the engine in
// each test's name.
INSTANTIATE_TEST_SUITE_P(Engines, HolidayImportTest,
                         ::testing::ValuesIn(hostfw::test::allEngines()),
                         hostfw::test::engineTestName);

} // namespace
} // namespace cmpserver
