/*
 * Checks DataSource, which passes a data set's state changes and data changes on to its handlers
 * and listeners. A source reports its own view of the state: inactive when it is disabled or has
 * no data set, otherwise the state of the data set. State handlers run when that view changes, so
 * the tests record state names and compare the list.
 */
#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"

#include "tests/data/fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

using hostfw::ClientDataSet;
using hostfw::DataSource;
using hostfw::testing::calendarJson;
using ::testing::ElementsAre;
using State = ClientDataSet::State;

namespace {

std::string stateName(State s)
{
    switch (s) {
    case State::Inactive: return "inactive";
    case State::Browse: return "browse";
    case State::Edit: return "edit";
    case State::Insert: return "insert";
    }
    return "?";
}

class DataSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reads the state from the source, not from the data set, so a disabled source is recorded
        // as inactive.
        source.onStateChange = [this](DataSource& s) { states.push_back(stateName(s.state())); };
        source.onDataChange = [this](DataSource&) { ++dataChanges; };
    }

    ClientDataSet ds{"cdsCaleComp"};
    DataSource source{&ds};
    std::vector<std::string> states;
    int dataChanges = 0;
};

TEST_F(DataSourceTest, FiresOnEveryStateChangeOfTheDataSet)
{
    ds.setData(calendarJson({"2024-03-05", "2024-03-12"}));
    ds.insert();
    ds.post();
    ds.edit();
    ds.cancel();
    ds.edit();
    ds.post();
    ds.close();
    // One entry for each of the eight calls; opening reports browse and closing reports inactive.
    EXPECT_THAT(states, ElementsAre("browse", "insert", "browse", "edit", "browse", "edit",
                                    "browse", "inactive"));
}

TEST_F(DataSourceTest, DataChangesReachItForValuesAndCursorMoves)
{
    ds.setData(calendarJson({"2024-03-05", "2024-03-12"}));
    int before = dataChanges;
    ds.next();
    // Asks only for an increase, since one step may send more than one notification.
    EXPECT_GT(dataChanges, before);
    before = dataChanges;
    ds.next(); // already on the last row: nothing moves
    EXPECT_EQ(dataChanges, before);
    ds.edit();
    before = dataChanges;
    ds.fieldByName("DTENTREGA").setAsString("2024-03-13");
    EXPECT_GT(dataChanges, before);
}

TEST_F(DataSourceTest, DisabledSourceIsInactiveAndToggleFires)
{
    ds.setData(calendarJson({"2024-03-05"}));
    // Drops the "browse" recorded by the load, leaving only what follows the switch.
    states.clear();
    source.setEnabled(false);
    EXPECT_EQ(source.state(), State::Inactive);
    EXPECT_EQ(ds.state(), State::Browse);
    const int before = dataChanges;
    ds.last();
    ds.first();
    // Closing and reopening while disabled goes unheard, so the list at the end holds just the two
    // toggles. Enabling again picks up the state the data set has by then.
    ds.close();
    ds.setData(calendarJson({"2024-03-05"}));
    EXPECT_EQ(dataChanges, before);
    source.setEnabled(true);
    source.setEnabled(true); // no toggle, no notification
    EXPECT_EQ(source.state(), State::Browse);
    EXPECT_THAT(states, ElementsAre("inactive", "browse"));
}

TEST_F(DataSourceTest, ListenersHearBothKindsAndCanBeRemoved)
{
    int heard = 0;
    const int id = source.addListener([&](DataSource&) { ++heard; });
    ds.setData(calendarJson({"2024-03-05", "2024-03-12"}));
    EXPECT_GE(heard, 2); // the state change and the data change of the open
    // The id returned by addListener is the only handle for taking the callback off again.
    source.removeListener(id);
    const int before = heard;
    ds.next();
    ds.close();
    EXPECT_EQ(heard, before);
}

TEST(DataSourceLifetime, SurvivesEitherSideGoingFirst)
{
    auto ds = std::make_unique<ClientDataSet>("cds");
    ds->setData(calendarJson({"2024-03-05"}));
    std::vector<std::string> states;
    DataSource source(ds.get());
    source.onStateChange = [&](DataSource& s) { states.push_back(stateName(s.state())); };
    // The data set dies first. The source must drop its pointer and still announce the change, so
    // its handlers learn that the data is gone.
    ds.reset();
    EXPECT_EQ(source.dataSet(), nullptr);
    EXPECT_EQ(source.state(), State::Inactive);
    EXPECT_THAT(states, ElementsAre("inactive"));

    ClientDataSet other("other");
    {
        // Here the source goes first and has to detach itself from the data set as it is
        // destroyed.
        DataSource shortLived(&other);
    }
    other.setData(calendarJson({"2024-03-05"})); // would touch a dead observer
    EXPECT_TRUE(other.active());
}

TEST(DataSourceSwitch, SettingADataSetFiresWhenTheStateSeenChanges)
{
    ClientDataSet open("open");
    open.setData(calendarJson({"2024-03-05"}));
    ClientDataSet closed("closed");
    DataSource source;
    std::vector<std::string> states;
    source.onStateChange = [&](DataSource& s) { states.push_back(stateName(s.state())); };
    // A source without a data set already counts as inactive, so attaching a closed one changes
    // nothing and fires nothing. Only the open set and then the null pointer are recorded.
    source.setDataSet(&closed);
    source.setDataSet(&open);
    source.setDataSet(nullptr);
    EXPECT_THAT(states, ElementsAre("browse", "inactive"));
}

} // namespace
