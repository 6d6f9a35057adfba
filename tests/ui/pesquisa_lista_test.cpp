/*
 * Tests PesquisaLista, which offers the records of a data source as a pick list and exchanges the
 * choice as a text of codes between underscores. On the way in the text decides which rows start
 * marked; on the way out it is rebuilt from the picked rows. The scripted host interface plays the
 * user, returning row numbers for OK or nothing for cancel.
 */
#include "platform/ui/pesquisa_lista.h"

#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>

namespace {

using hostfw::FieldDef;
using hostfw::FieldType;

using hostfw::makeField;

class PesquisaListaTest : public testing::Test {
protected:
    void SetUp() override
    {
        hostfw::DataPacket p;
        // IDMARCADO is the marker field, which the pick list must leave out of its columns.
        p.fields = {makeField("IDMARCADO", FieldType::String, 1),
                    makeField("CDFILIAL", FieldType::String, 4, "Código"),
                    makeField("NMFILIAL", FieldType::String, 30, "Nome")};
        p.rows = {{"N", "0001", "Matriz"}, {"N", "0002", "Centro"}, {"N", "0003", "Norte"}};
        cds.setData(p);
        source.setDataSet(&cds);
    }

    // Answers the pick list with the given rows, keeping what it was shown.
    void answer(std::optional<std::vector<int>> rows)
    {
        // Queues one reply that ignores the table and marks it is given; nullopt stands for
        // cancel, while an empty vector is an OK with nothing picked.
        ui.pickManyAnswers.push_back(
            [rows](const hostfw::ListTable&, const std::vector<int>&) { return rows; });
    }

    hostfw::test::ScriptedHostUi ui;
    hostfw::ClientDataSet cds;
    hostfw::DataSource source;
};

TEST_F(PesquisaListaTest, RowsOfTheListStartMarked)
{
    // Rows count from 0: "_0003_0001_" marks rows 0 and 2 whatever the order of its codes, "T"
    // marks all, and an unknown code such as 0009 marks none.
    const struct {
        const char* list;
        std::vector<int> marked;
    } cases[] = {{"", {}}, {"_", {}}, {"T", {0, 1, 2}}, {"_0002_", {1}},
                 {"_0003_0001_", {0, 2}}, {"_0009_", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // Drops what earlier cases recorded, so that shown[0] belongs to this case.
        ui.clear();
        answer(std::nullopt);
        std::string list = c.list;
        EXPECT_FALSE(hostfw::PesquisaLista(source, "CDFILIAL", "Filiais", false, list));
        ASSERT_EQ(ui.shown.size(), 1u);
        EXPECT_EQ(ui.shown[0].marked, c.marked);
        EXPECT_EQ(list, c.list); // cancelled: unchanged
    }
}

TEST_F(PesquisaListaTest, MarkerColumnIsNotShownAsData)
{
    answer(std::nullopt);
    std::string list;
    hostfw::PesquisaLista(source, "CDFILIAL", "Filiais", false, list);
    const auto& table = ui.shown.at(0).table;
    ASSERT_EQ(table.columns.size(), 2u);
    EXPECT_EQ(table.columns[0].title, "Código");
    EXPECT_EQ(table.rows[2], (std::vector<std::string>{"0003", "Norte"}));
    EXPECT_EQ(ui.shown[0].text, "Filiais");
}

TEST_F(PesquisaListaTest, OkWritesTheCodeListOfTheMarkedRows)
{
    // The codes come out in row order, not in the order picked: both {0, 2} and {2, 0} give
    // "_0001_0003_". An empty pick gives a single "_".
    const struct {
        std::vector<int> picked;
        const char* list;
    } cases[] = {{{0, 2}, "_0001_0003_"}, {{2, 0}, "_0001_0003_"}, {{}, "_"}, {{1}, "_0002_"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        answer(c.picked);
        // Starting from "T" shows that OK replaces the old list instead of adding to it.
        std::string list = "T";
        EXPECT_TRUE(hostfw::PesquisaLista(source, "CDFILIAL", "Filiais", false, list));
        EXPECT_EQ(list, c.list);
    }
}

TEST_F(PesquisaListaTest, CursorStaysWhereItWas)
{
    // Puts the cursor on a record other than the picked one, so a cursor moved by reading or
    // picking rows would show.
    cds.setRecNo(2);
    answer(std::vector<int>{0});
    std::string list;
    hostfw::PesquisaLista(source, "CDFILIAL", "Filiais", false, list);
    EXPECT_EQ(cds.recNo(), 2);
}

} // namespace
