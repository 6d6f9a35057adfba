/*
 * Drives a DataSetModel through the chain data set, data source, model, and reads the result back
 * through the Qt model interface. The fixture loads two records of three fields, one of them
 * hidden. The tests then check columns, labels and text, and that later changes to the data set or
 * source reach the model without a refresh call.
 */
#include "platform/ui/data_set_model.h"

#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"

#include <gtest/gtest.h>

using hostfw::DataSetModel;

namespace {

using hostfw::FieldDef;
using hostfw::FieldType;

FieldDef field(const char* name, FieldType type, const char* label, bool visible = true)
{
    return hostfw::makeField(name, type, 0, label, 0, visible);
}

class DataSetModelTest : public testing::Test {
protected:
    void SetUp() override
    {
        hostfw::DataPacket p;
        p.fields = {field("CDFILIAL", FieldType::String, "Filial"),
                    field("IDCNTRRESC", FieldType::String, "", false),
                    field("DTENTREGA", FieldType::DateTime, "Entrega")};
        // The null date in the second record is there to show that null is displayed as empty
        // text.
        p.rows = {{"0001", "N", hostfw::Variant(hostfw::Date(2024, 3, 5))},
                  {"0002", "S", hostfw::Variant::null()}};
        cds.setData(p);
        source.setDataSet(&cds);
        model.setDataSource(&source);
    }

    hostfw::ClientDataSet cds;
    hostfw::DataSource source;
    DataSetModel model;
};

TEST_F(DataSetModelTest, ShowsTheVisibleFieldsWithTheirLabels)
{
    // The hidden IDCNTRRESC takes no column, so DTENTREGA, the third field, is model column 1.
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Entrega"));
    EXPECT_EQ(model.fieldName(1), QStringLiteral("DTENTREGA"));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("05/03/2024"));
    EXPECT_EQ(model.index(1, 1).data().toString(), QString());
}

TEST_F(DataSetModelTest, FollowsTheSource)
{
    cds.deleteRecord();
    EXPECT_EQ(model.rowCount(), 1);
    // A disabled source empties the model though the data set still holds one record; after
    // enabling it again, closing the data set removes the columns too.
    source.setEnabled(false);
    EXPECT_EQ(model.rowCount(), 0);
    source.setEnabled(true);
    cds.close();
    EXPECT_EQ(model.columnCount(), 0);
}

} // namespace
