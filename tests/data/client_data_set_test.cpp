/*
 * Exercises ClientDataSet as an in-memory table: JSON packets are loaded into fields, rows are
 * changed through insert, edit, post, cancel and delete, and the change log is read back as a
 * delta. Many cases start from the fixture's three loaded calendar rows with the cursor on the
 * first, and each statement builds on the state and cursor left by the one before, so their order
 * matters. Delta rows are read by position: 0 is CDFILIAL, 1 CDPERIENTR, 2 DTENTREGA and 3
 * DTANTPROXENT. Later groups build their own sets to cover persistent fields, copying, indexes,
 * locate and a large load with a filter.
 */
#include "platform/data/client_data_set.h"

#include "platform/core/errors.h"
#include "tests/data/fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using hostfw::ClientDataSet;
using hostfw::Date;
using hostfw::DateTime;
using hostfw::Delta;
using hostfw::FieldType;
using hostfw::makeField;
using hostfw::Variant;
using hostfw::testing::addCalendarFields;
using hostfw::testing::calendarJson;
using hostfw::testing::column;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using State = ClientDataSet::State;

namespace {

// GoogleTest builds a new fixture object for each test, so edits, handlers and indexes set in one
// case do not reach the next.
class CalendarDataSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fields go in before the load because an open set refuses addField. Their DateTime type
        // also wins over the packet's plain "date".
        addCalendarFields(ds);
        // The packet helper fills DTANTPROXENT with the next day of the list: row 1 gets
        // 2024-03-12, and row 3, with no day after it, gets null.
        ds.setData(calendarJson({"2024-03-05", "2024-03-12", "2024-04-02"}));
    }

    // Inserts before the current row and posts, which leaves the cursor on the new row.
    // DTANTPROXENT is left unset, so the posted row holds null there. Only the day differs between
    // calls, so a test can recognise a row by its day.
    void insertDay(const Date& day)
    {
        ds.insert();
        ds.fieldByName("CDFILIAL").setAsString("0001");
        ds.fieldByName("CDPERIENTR").setAsString("01");
        ds.fieldByName("DTENTREGA").setAsDateTime(day);
        ds.post();
    }

    ClientDataSet ds{"cdsCaleComp"};
};

TEST_F(CalendarDataSet, LoadsTypedRowsIntoPersistentFields)
{
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(ds.fieldByName("DTENTREGA").dataType(), FieldType::DateTime);
    // The lookup ignores the case of the name, and a plain date arrives as midnight of that day.
    EXPECT_EQ(ds.fieldByName("dtentrega").asDateTime(), DateTime(Date(2024, 3, 5)));
    EXPECT_EQ(ds.fieldByName("DTENTREGA").displayText(), "05/03/2024");
    EXPECT_EQ(ds.changeCount(), 0);
    ds.last();
    EXPECT_TRUE(ds.fieldByName("DTANTPROXENT").isNull());
    // The cursor counts as at the end once last() has run, although it still stands on a readable
    // row.
    EXPECT_TRUE(ds.eof());
}

TEST_F(CalendarDataSet, UnknownFieldIsAnErrorNamingIt)
{
    // The exception is caught by hand so that its category and text can be checked. FAIL() ends
    // the test if nothing was thrown.
    try {
        ds.fieldByName("DTENTRGA");
        FAIL();
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.category(), "data");
        EXPECT_THAT(e.what(), HasSubstr("DTENTRGA"));
    }
    // findField is the lookup for names that may be absent: it gives null where fieldByName
    // throws.
    EXPECT_EQ(ds.findField("DTENTRGA"), nullptr);
}

TEST_F(CalendarDataSet, SetValueOutsideEditIsAnError)
{
    // The set is in Browse here, with neither edit() nor insert() called, so the write must be
    // refused and the loaded value kept.
    EXPECT_THROW(ds.fieldByName("CDFILIAL").setAsString("0002"), hostfw::Error);
    EXPECT_EQ(ds.fieldByName("CDFILIAL").asString(), "0001");
}

TEST_F(CalendarDataSet, OneInsertGivesADeltaWithThatRowAndMergeKeepsIt)
{
    insertDay(Date(2024, 3, 19));
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(ds.recordCount(), 4);
    const Delta delta = ds.delta();
    // An ASSERT, since the lines below index changes[0] and must not run on an empty list.
    ASSERT_EQ(delta.changes.size(), 1u);
    EXPECT_EQ(delta.changes[0].op, Delta::Op::Insert);
    EXPECT_EQ(delta.changes[0].row[0], Variant("0001"));
    EXPECT_EQ(delta.changes[0].row[2], Variant(Date(2024, 3, 19)));
    EXPECT_TRUE(delta.changes[0].row[3].isNull());
    // The field is a DateTime, so the JSON carries a time part even though the loaded packet held
    // plain dates.
    EXPECT_EQ(delta.toJson()["changes"][0]["row"][2], "2024-03-19T00:00:00");

    // Merging accepts the changes: the log is emptied but the inserted row stays. Compare
    // cancelUpdates, which empties the log by undoing the rows.
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_TRUE(ds.delta().changes.empty());
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_TRUE(ds.locate("DTENTREGA", {Variant(Date(2024, 3, 19))}));
}

TEST_F(CalendarDataSet, InsertGoesAtTheCursorAndAppendAtTheEnd)
{
    // From row 2 the insert lands between 2024-03-05 and 2024-03-12. The days used are out of
    // calendar order on purpose: without an index, position and not value decides the order.
    ds.next(); // 2024-03-12
    insertDay(Date(2024, 1, 1));
    ds.append();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2023, 1, 1));
    ds.post();
    EXPECT_THAT(column(ds, "DTENTREGA"), ElementsAre("2024-03-05", "2024-01-01", "2024-03-12",
                                                     "2024-04-02", "2023-01-01"));
    // The cursor is still on the appended row, so reading the whole column did not move it.
    EXPECT_EQ(ds.recNo(), 5);
}

TEST_F(CalendarDataSet, ManyInsertsAtOnePlaceKeepTheOrderAndCancelRestoresIt)
{
    // Each insert goes before the previous one, halving the gap between order keys until the
    // keys must be renumbered; a deleted row must keep its place through that.
    ds.last();
    // Deleting a loaded row is itself a logged change. It is the extra one in the count of 41
    // below: 40 inserts plus this delete.
    ds.deleteRecord(); // 2024-04-02, loaded
    ds.first();
    ds.next(); // 2024-03-12
    // The loop counts down because each insert goes before the row posted last. Day 40 goes in
    // first and day 1 ends up in front, so the rows read upwards from 2020-01-02 to 2020-02-10.
    for (int i = 40; i >= 1; --i)
        insertDay(Date(2020, 1, 1).addDays(i));
    std::vector<std::string> expected = {"2024-03-05"};
    for (int i = 1; i <= 40; ++i)
        expected.push_back(Date(2020, 1, 1).addDays(i).iso());
    expected.push_back("2024-03-12");
    EXPECT_EQ(column(ds, "DTENTREGA"), expected);
    EXPECT_EQ(ds.changeCount(), 41);
    // All 40 inserts vanish and the deleted 2024-04-02 must come back after 2024-03-12, not merely
    // somewhere in the set.
    ds.cancelUpdates();
    EXPECT_THAT(column(ds, "DTENTREGA"), ElementsAre("2024-03-05", "2024-03-12", "2024-04-02"));
}

TEST_F(CalendarDataSet, EmptyDataSetKeepsTheFieldsAndDropsRowsAndLog)
{
    insertDay(Date(2024, 3, 19));
    // Emptying is not closing: the set stays active with its four fields, so a row can be inserted
    // straight away. The log restarts too, so that next insert counts as change 1 and not 2.
    ds.emptyDataSet();
    EXPECT_TRUE(ds.active());
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.fieldCount(), 4);
    insertDay(Date(2024, 3, 20));
    EXPECT_EQ(ds.changeCount(), 1);
}

TEST_F(CalendarDataSet, CancelledInsertLeavesNothing)
{
    ds.insert();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 19));
    // Only post() writes to the log, so cancelling drops the pending row and its values without a
    // trace.
    ds.cancel();
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_FALSE(ds.locate("DTENTREGA", {Variant(Date(2024, 3, 19))}));
}

TEST_F(CalendarDataSet, InsertThenDeleteLeavesNoChange)
{
    insertDay(Date(2024, 3, 19));
    // deleteRecord acts on the current row, so the test first makes sure that this is the inserted
    // one and not a loaded one.
    ASSERT_EQ(ds.fieldByName("DTENTREGA").asDateTime(), DateTime(Date(2024, 3, 19)));
    ds.deleteRecord();
    // The insert and the delete cancel out. A row that was never sent needs no Delete in the
    // delta.
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_TRUE(ds.delta().changes.empty());
    EXPECT_EQ(ds.recordCount(), 3);
}

TEST_F(CalendarDataSet, InsertThenEditIsOneInsertWithTheFinalValues)
{
    insertDay(Date(2024, 3, 19));
    // The cursor is on the row just inserted, so this edit is folded into its logged insert
    // instead of adding an Update.
    ds.edit();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 20));
    ds.post();
    const Delta delta = ds.delta();
    ASSERT_EQ(delta.changes.size(), 1u);
    EXPECT_EQ(delta.changes[0].op, Delta::Op::Insert);
    EXPECT_EQ(delta.changes[0].row[2], Variant(Date(2024, 3, 20)));
}

TEST_F(CalendarDataSet, TwoEditsAreOneUpdateWithTheLoadedRow)
{
    // Posts twice on the same row, first 6 March and then 7 March. The log must merge both into
    // one Update whose old row is the loaded 5 March, not the 6 March in between.
    for (const int day : {6, 7}) {
        ds.edit();
        ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, day));
        ds.post();
    }
    EXPECT_EQ(ds.changeCount(), 1);
    const Delta delta = ds.delta();
    ASSERT_EQ(delta.changes.size(), 1u);
    EXPECT_EQ(delta.changes[0].op, Delta::Op::Update);
    EXPECT_EQ(delta.changes[0].old[2], Variant(Date(2024, 3, 5)));
    EXPECT_EQ(delta.changes[0].row[2], Variant(Date(2024, 3, 7)));

    // Back to the loaded value: nothing left to send.
    ds.edit();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 5));
    ds.post();
    EXPECT_EQ(ds.changeCount(), 0);
}

TEST_F(CalendarDataSet, EditThenDeleteSendsTheLoadedRow)
{
    ds.edit();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 6));
    ds.post();
    ds.deleteRecord();
    const Delta delta = ds.delta();
    ASSERT_EQ(delta.changes.size(), 1u);
    EXPECT_EQ(delta.changes[0].op, Delta::Op::Delete);
    // The delete carries the row as it was loaded, 5 March. The posted edit to 6 March was never
    // sent, so it must not show up here.
    EXPECT_EQ(delta.changes[0].row[2], Variant(Date(2024, 3, 5)));
}

TEST_F(CalendarDataSet, CancelUpdatesRestoresTheLoadedRowsInTheirOrder)
{
    ds.edit();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 6));
    ds.post();
    ds.next();
    ds.deleteRecord();
    insertDay(Date(2024, 5, 1));
    // One update, one delete and one insert, each on a different row, so nothing is merged and all
    // three kinds are undone by one call.
    ASSERT_EQ(ds.changeCount(), 3);
    ds.cancelUpdates();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_THAT(column(ds, "DTENTREGA"), ElementsAre("2024-03-05", "2024-03-12", "2024-04-02"));
}

TEST_F(CalendarDataSet, SetaCampoNullNullsTheFieldsNeverGivenAValue)
{
    ds.insert();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 19));
    ds.fieldByName("CDFILIAL").setAsString("0001");
    // Called while the insert is still pending. CDFILIAL already has a value and must keep it,
    // while CDPERIENTR and DTANTPROXENT were not set and must be null in the delta.
    hostfw::Seta_Campo_Null(ds);
    EXPECT_EQ(ds.fieldByName("CDFILIAL").asString(), "0001");
    ds.post();
    const auto row = ds.delta().changes.at(0).row;
    EXPECT_EQ(row[0], Variant("0001"));
    // The exact type is compared, so an empty string in this place would not pass.
    EXPECT_EQ(row[1].type(), Variant::Type::Null);
    EXPECT_EQ(row[3].type(), Variant::Type::Null);
}

TEST_F(CalendarDataSet, EventsRunInTheHostOrder)
{
    std::vector<std::string> seen;
    ClientDataSet* self = &ds;
    // Builds a handler that records its own name and the set's state at the moment it runs. The
    // name is captured by value because log's parameter is gone by the time the handler is called.
    auto log = [&](const char* name) {
        return [&seen, self, name](ClientDataSet& d) {
            EXPECT_EQ(&d, self);
            seen.push_back(std::string(name) + ":" + std::to_string(static_cast<int>(d.state())));
        };
    };
    // A local class cannot use the enclosing function's local variables, so the list is handed
    // over as a pointer.
    struct Observer : hostfw::DataSetObserver {
        std::vector<std::string>* seen;
        void dataSetStateChanged(ClientDataSet& d) override
        {
            seen->push_back("state:" + std::to_string(static_cast<int>(d.state())));
        }
    } observer;
    observer.seen = &seen;
    ds.addObserver(&observer);
    ds.beforeInsert = log("beforeInsert");
    ds.afterInsert = log("afterInsert");
    ds.beforePost = log("beforePost");
    ds.afterPost = log("afterPost");
    ds.beforeGetRecords = log("beforeGetRecords");
    ds.afterOpen = log("afterOpen");
    ds.beforeCancel = log("beforeCancel");
    ds.afterCancel = log("afterCancel");

    // Before-handlers see the old state and after-handlers the new one, with the observer told in
    // between: beforeInsert sees 1, the observer 3, afterInsert 3.
    ds.insert();
    ds.post();
    ds.edit();
    ds.cancel();
    // Closing first makes the load start from Inactive, so beforeGetRecords is seen with state 0
    // and afterOpen with state 1.
    ds.close();
    ds.setData(calendarJson({"2024-03-05"}));
    // The observer is a local that dies before the fixture's data set, so it is taken off the list
    // while it still exists.
    ds.removeObserver(&observer);
    // 0 inactive, 1 browse, 2 edit, 3 insert
    EXPECT_THAT(seen, ElementsAre("beforeInsert:1", "state:3", "afterInsert:3", "beforePost:3",
                                  "state:1", "afterPost:1", "state:2", "beforeCancel:2",
                                  "state:1", "afterCancel:1", "state:0", "beforeGetRecords:0",
                                  "state:1", "afterOpen:1"));
}

TEST_F(CalendarDataSet, BeforeInsertAbortLeavesNoRowAndTheStateAsBefore)
{
    int states = 0;
    struct Counter : hostfw::DataSetObserver {
        int* n;
        void dataSetStateChanged(ClientDataSet&) override { ++*n; }
    } counter;
    counter.n = &states;
    ds.addObserver(&counter);
    bool afterRan = false;
    // The exception stops the insert before the state changes and reaches the caller of insert().
    // The counter staying at 0 shows that the set did not enter Insert and fall back.
    ds.beforeInsert = [](ClientDataSet&) { throw hostfw::EAbort(); };
    ds.afterInsert = [&](ClientDataSet&) { afterRan = true; };
    EXPECT_THROW(ds.insert(), hostfw::EAbort);
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_FALSE(afterRan);
    EXPECT_EQ(states, 0);
    ds.removeObserver(&counter);
}

TEST_F(CalendarDataSet, BeforePostAbortKeepsTheInsertPending)
{
    // Throwing before the post keeps the set in Insert with nothing logged, so the user's row is
    // not lost.
    ds.beforePost = [](ClientDataSet&) { throw hostfw::EAbort(); };
    ds.insert();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 19));
    EXPECT_THROW(ds.post(), hostfw::EAbort);
    EXPECT_EQ(ds.state(), State::Insert);
    EXPECT_EQ(ds.changeCount(), 0);
    // With the handler removed, the same pending row can be posted; no second insert() is needed.
    ds.beforePost = nullptr;
    ds.post();
    EXPECT_EQ(ds.changeCount(), 1);
}

TEST_F(CalendarDataSet, AfterPostMayCloseAndReloadItself)
{
    // The calendar screen saves and reloads from inside its after-post handler.
    ds.afterPost = [](ClientDataSet& d) {
        // Does nothing when the log is empty, so a reload happens only after a post that left a
        // change.
        if (d.changeCount() == 0)
            return;
        d.close();
        d.setData(calendarJson({"2024-03-05", "2024-03-19"}));
    };
    // The post inside this call must return normally even though its handler closed and refilled
    // the set under it. What remains is the reloaded packet of two rows, with an empty log.
    insertDay(Date(2024, 3, 19));
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_THAT(column(ds, "DTENTREGA"), ElementsAre("2024-03-05", "2024-03-19"));
}

// A move posts the pending edit first; when the after-post handler closes the set, the move
// is refused rather than made on the closed set.
TEST_F(CalendarDataSet, AMoveWhosePostClosedTheSetIsRefused)
{
    // The post itself succeeds. It is first(), which triggered it, that must notice the set is no
    // longer open.
    ds.afterPost = [](ClientDataSet& d) { d.close(); };
    ds.insert();
    ds.fieldByName("DTENTREGA").setAsDateTime(Date(2024, 3, 19));
    EXPECT_THROW(ds.first(), hostfw::Error);
    EXPECT_EQ(ds.state(), State::Inactive);
}

TEST_F(CalendarDataSet, BadPacketLeavesTheDataSetAsItWas)
{
    insertDay(Date(2024, 3, 19));
    // 30 February does not exist. The first row is valid, so a load that replaced rows one by one
    // would already have damaged the set before failing.
    auto bad = calendarJson({"2024-01-01", "2024-02-30"});
    EXPECT_THROW(ds.setData(bad), hostfw::Error);
    hostfw::DataPacket wrongRow = ds.data();
    // Row index 1 is the second row, and the message counts from 1, hence "linha 2". Column 2 is
    // DTENTREGA, which the message must name as well.
    wrongRow.rows[1][2] = Variant("tomorrow");
    try {
        ds.setData(wrongRow);
        FAIL();
    } catch (const hostfw::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("linha 2"));
        EXPECT_THAT(e.what(), HasSubstr("DTENTREGA"));
    }
    EXPECT_EQ(ds.state(), State::Browse);
    // Three loaded rows plus the posted insert: neither failed load touched the rows or the
    // pending change.
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(ds.changeCount(), 1);
}

TEST(ClientDataSetFields, PersistentFieldsSurviveReopenWithSettingsAndGetText)
{
    ClientDataSet ds("cdsCaleComp");
    addCalendarFields(ds);
    // This reference is held across both rounds, so it holds only if close and reload keep the
    // same field object. The address check below proves that.
    auto& day = ds.fieldByName("DTENTREGA");
    day.setDisplayLabel("Entrega");
    day.setDisplayWidth(12);
    // The handler is called for null values too, so it must test for null before it reads the day.
    day.onGetText = [](const hostfw::Field& f) {
        return f.isNull() ? std::string("-") : "dia " + std::to_string(f.asDateTime().date.day());
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The server sends a date, an extra column, and the columns in another order.
        nlohmann::json packet = calendarJson({"2024-03-05"});
        // The column is added last in both the field list and the row, since values are matched to
        // fields by position.
        packet["fields"].push_back({{"name", "IDORIGEM"}, {"type", "string"}, {"size", 1}});
        packet["rows"][0].push_back("M");
        ds.setData(packet);
        ASSERT_EQ(&ds.fieldByName("DTENTREGA"), &day);
        EXPECT_EQ(day.displayLabel(), "Entrega");
        EXPECT_EQ(day.displayWidth(), 12);
        EXPECT_EQ(day.dataType(), FieldType::DateTime);
        EXPECT_EQ(day.displayText(), "dia 5");
        // Four persistent fields plus one made for the extra IDORIGEM column. Closing drops that
        // one and keeps the four.
        EXPECT_EQ(ds.fieldCount(), 5);
        EXPECT_EQ(ds.fieldByName("IDORIGEM").asString(), "M");
        ds.close();
        EXPECT_EQ(ds.fieldCount(), 4);
        EXPECT_EQ(ds.findField("IDORIGEM"), nullptr);
        // With the set closed the field has no row to read, so it counts as null and the handler
        // gives "-".
        EXPECT_EQ(day.displayText(), "-");
    }
}

TEST(ClientDataSetFields, PersistentFieldMissingFromThePacketIsAnError)
{
    ClientDataSet ds("cdsCaleComp");
    addCalendarFields(ds);
    // The packet has no such column. The load must fail with the field's name and leave the set
    // closed, not open it with an empty field.
    ds.addField(makeField("NMFILIAL", FieldType::String, 30));
    try {
        ds.setData(calendarJson({"2024-03-05"}));
        FAIL();
    } catch (const hostfw::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("NMFILIAL"));
    }
    EXPECT_FALSE(ds.active());
}

TEST(ClientDataSetFields, CreateDataSetOpensEmptyWithPersistentFields)
{
    ClientDataSet ds("cdsCaleCompAux");
    addCalendarFields(ds);
    ds.createDataSet();
    EXPECT_TRUE(ds.active());
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_TRUE(ds.eof());
    // Record numbers start at 1, so 0 means that there is no current row. That is also why edit()
    // is refused.
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_THROW(ds.edit(), hostfw::Error);
    EXPECT_THROW(ds.addField(makeField("X", FieldType::Integer)), hostfw::Error);
    ClientDataSet none("none");
    // With no fields declared there is nothing to build an empty set from.
    EXPECT_THROW(none.createDataSet(), hostfw::Error);
}

TEST(ClientDataSetCopy, CopyFromFillsTheAuxiliaryCopyInItsIndexOrder)
{
    ClientDataSet main("cdsCaleComp");
    // No fields are declared on this set, so they come from the packet, and the rows keep the
    // packet's unsorted order.
    main.setData(calendarJson({"2024-04-02", "2024-03-05", "2024-03-12"}));
    ClientDataSet aux("cdsCaleCompAux");
    aux.beforeGetRecords = [](ClientDataSet& d) {
        // This handler runs at each load, and adding an index under a name already in use is an
        // error, so the second copy must skip it.
        if (!d.hasIndex("IndCale"))
            d.addIndex("IndCale", "DTENTREGA", ClientDataSet::ixCaseInsensitive);
        d.setIndexName("IndCale");
    };
    aux.copyFrom(main);
    EXPECT_THAT(column(aux, "DTENTREGA"), ElementsAre("2024-03-05", "2024-03-12", "2024-04-02"));
    EXPECT_EQ(aux.fieldByName("CDFILIAL").size(), 4);
    // The copy searches without moving the main data set's cursor.
    main.last();
    EXPECT_TRUE(aux.locate("DTENTREGA", {Variant(Date(2024, 3, 12))}));
    // Record numbers follow the active index: 12 March is second in the copy, though it was loaded
    // third.
    EXPECT_EQ(aux.recNo(), 2);
    EXPECT_EQ(main.recNo(), 3);
    EXPECT_THAT(column(main, "DTENTREGA"), ElementsAre("2024-04-02", "2024-03-05", "2024-03-12"));
    EXPECT_EQ(main.recNo(), 3);
    // A second load keeps the one index.
    aux.copyFrom(main);
    EXPECT_EQ(aux.indexDefs().size(), 1u);
}

TEST(ClientDataSetIndex, NamedIndexesOrderTheCursor)
{
    ClientDataSet ds("cdsFilial");
    ds.setData(nlohmann::json::parse(R"({
      "fields": [{"name": "CDFILIAL", "type": "string", "size": 4},
                 {"name": "NMFILIAL", "type": "string", "size": 30},
                 {"name": "NRORDEM", "type": "integer", "size": 0}],
      "rows": [["0003", "beta", 2], ["0001", "Alfa", 1], ["0002", "alfa", 2],
               ["0004", "Gama", null]]})"));
    ds.addIndex("PorNome", "NMFILIAL");
    ds.addIndex("PorNomeCi", "NMFILIAL", ClientDataSet::ixCaseInsensitive);
    // Descending applies to both columns: the two rows with NRORDEM 2 come as 0003 and then 0002,
    // and the null NRORDEM goes last.
    ds.addIndex("PorOrdemDesc", "NRORDEM;CDFILIAL", ClientDataSet::ixDescending);
    struct Case {
        const char* index;
        std::vector<std::string> codes;
    };
    // The empty name gives load order. PorNome puts capitals first: Alfa, Gama, alfa, beta.
    // PorNomeCi treats Alfa and alfa as equal, and the tie comes out in load order, 0001 before
    // 0002.
    for (const Case& c : std::vector<Case>{{"", {"0003", "0001", "0002", "0004"}},
                                           {"PorNome", {"0001", "0004", "0002", "0003"}},
                                           {"PorNomeCi", {"0001", "0002", "0003", "0004"}},
                                           {"PorOrdemDesc", {"0003", "0002", "0001", "0004"}}}) {
        SCOPED_TRACE(c.index);
        ds.setIndexName(c.index);
        EXPECT_EQ(column(ds, "CDFILIAL"), c.codes);
        // Walks the cursor as well, so that the order of next() is checked and not only that of
        // the column read.
        std::vector<std::string> walked;
        for (ds.first(); !ds.eof(); ds.next())
            walked.push_back(ds.fieldByName("CDFILIAL").asString());
        EXPECT_EQ(walked, c.codes);
    }
    // An unknown index, an unknown column and a repeated index name are all refused, and the index
    // chosen last stays active.
    EXPECT_THROW(ds.setIndexName("Nenhum"), hostfw::Error);
    EXPECT_THROW(ds.addIndex("Ruim", "NAOEXISTE"), hostfw::Error);
    EXPECT_THROW(ds.addIndex("PorNome", "CDFILIAL"), hostfw::Error);
    EXPECT_EQ(ds.indexName(), "PorOrdemDesc");

    // A posted row takes its place in the index order and keeps the cursor.
    ds.setIndexName("PorNomeCi");
    // With an index active, append() does not decide the final place. Beta ties with beta (0003)
    // and goes after it and before Gama, which makes it record 4.
    ds.append();
    ds.fieldByName("CDFILIAL").setAsString("0005");
    ds.fieldByName("NMFILIAL").setAsString("Beta");
    ds.post();
    EXPECT_THAT(column(ds, "CDFILIAL"), ElementsAre("0001", "0002", "0003", "0005", "0004"));
    EXPECT_EQ(ds.fieldByName("CDFILIAL").asString(), "0005");
    EXPECT_EQ(ds.recNo(), 4);
}

TEST(ClientDataSetIndex, UniqueIndexRefusesARepeatedKey)
{
    ClientDataSet ds("cdsCaleComp");
    ds.setData(calendarJson({"2024-03-05", "2024-03-12"}));
    ds.addIndex("Chave", "CDFILIAL;CDPERIENTR;DTENTREGA", ClientDataSet::ixUnique);
    ds.append();
    ds.fieldByName("CDFILIAL").setAsString("0001");
    ds.fieldByName("CDPERIENTR").setAsString("01");
    // Repeats the key of the second loaded row. The date is given as text here and is converted by
    // the field.
    ds.fieldByName("DTENTREGA").setAsString("2024-03-12");
    EXPECT_THROW(ds.post(), hostfw::Error);
    // A refused post leaves the insert open, so changing the one bad value is enough to post it.
    EXPECT_EQ(ds.state(), State::Insert);
    ds.fieldByName("DTENTREGA").setAsString("2024-03-13");
    ds.post();
    EXPECT_EQ(ds.recordCount(), 3);
    // The unique index outlives the load and is checked against the new packet. The failed load
    // leaves the three rows in place.
    EXPECT_THROW(ds.setData(calendarJson({"2024-03-05", "2024-03-05"})), hostfw::Error);
    EXPECT_EQ(ds.recordCount(), 3);
}

TEST(ClientDataSetLocate, FindsWithOptionsAndMovesOnlyWhenFound)
{
    ClientDataSet ds("cdsFilial");
    ds.setData(nlohmann::json::parse(R"({
      "fields": [{"name": "CDFILIAL", "type": "string", "size": 4},
                 {"name": "NMFILIAL", "type": "string", "size": 30},
                 {"name": "DTPROC", "type": "date", "size": 0}],
      "rows": [["0001", "Matriz", "2024-03-01"], ["0002", "Filial Centro", "2024-03-02"],
               ["0003", "Filial Norte", null]]})"));
    struct Case {
        const char* fields;
        std::vector<Variant> values;
        unsigned options;
        int recNo; // 0: not found
    };
    // A null value finds the null cell, and text is compared with a date column by its date. With
    // several fields, all values must match in the same row: 0001 and 2 March both exist, but on
    // different rows, so that search fails.
    const std::vector<Case> cases = {
        {"CDFILIAL", {"0002"}, 0, 2},
        {"NMFILIAL", {"filial norte"}, 0, 0},
        {"NMFILIAL", {"filial norte"}, ClientDataSet::loCaseInsensitive, 3},
        {"NMFILIAL", {"Filial"}, 0, 0},
        {"NMFILIAL", {"Filial"}, ClientDataSet::loPartialKey, 2},
        {"nmfilial", {"filial n"}, ClientDataSet::loPartialKey | ClientDataSet::loCaseInsensitive,
         3},
        {"DTPROC", {Variant(Date(2024, 3, 2))}, 0, 2},
        {"DTPROC", {"2024-03-01"}, 0, 1},
        {"DTPROC", {Variant::null()}, 0, 3},
        {"CDFILIAL;DTPROC", {"0001", Variant(Date(2024, 3, 2))}, 0, 0},
        {"CDFILIAL; DTPROC", {"0002", Variant(Date(2024, 3, 2))}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + c.values[0].debugText());
        ds.setRecNo(1);
        ds.next(); // start on row 2 so that a miss is seen not to move
        const bool found = ds.locate(c.fields, c.values, c.options);
        EXPECT_EQ(found, c.recNo != 0);
        EXPECT_EQ(ds.recNo(), c.recNo != 0 ? c.recNo : 2);
    }
    // Two fields but one value: the counts must agree.
    EXPECT_THROW(ds.locate("CDFILIAL;NMFILIAL", {"0001"}), hostfw::Error);
    EXPECT_THROW(ds.locate("NAOEXISTE", {"0001"}), hostfw::Error);
}

TEST(ClientDataSetSize, TenThousandRowsLoadIndexAndRoundTrip)
{
    std::vector<std::string> days;
    Date d(2000, 1, 1);
    for (int i = 0; i < 10'000; ++i, d = d.addDays(1))
        days.push_back(d.iso());
    // Newest day first, so the load order is the exact reverse of what the index must give.
    std::reverse(days.begin(), days.end());
    ClientDataSet ds("big");
    // The index is defined and chosen before the set has any fields; it takes effect when the
    // packet brings the column.
    ds.addIndex("IndCale", "DTENTREGA");
    ds.setIndexName("IndCale");
    ds.setData(calendarJson(days));
    EXPECT_EQ(ds.recordCount(), 10'000);
    // The cursor starts on the first row in index order, which was the last one in the packet.
    EXPECT_EQ(ds.fieldByName("DTENTREGA").asString(), "2000-01-01");
    EXPECT_EQ(hostfw::DataPacket::fromJson(ds.data().toJson()).rows.size(), 10'000u);
    // Filtering is switched on before there is an expression; setting one then applies at once.
    // The days run from 2000-01-01 to 2027-05-18, so all 365 days of 2001 are present, and
    // recordCount counts only the rows that pass.
    ds.setFiltered(true);
    ds.setFilter("YEAR(DTENTREGA) = 2001");
    EXPECT_EQ(ds.recordCount(), 365);
}

} // namespace
