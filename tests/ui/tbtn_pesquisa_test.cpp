/*
 * Checks the lookup button, which lists the rows of a data set and moves its cursor to the one
 * picked. A click, F9 in the associated control or a call to pesquisar runs onBeforePesq, shows
 * the list through the host, moves the data set and then runs onAfterPesq. The scripted host takes
 * its answers from pickOneAnswers, which must be filled before the lookup starts, and records what
 * it was asked to show. Answers count rows from 0, while recNo counts from 1.
 */
#include "platform/ui/tbtn_pesquisa.h"

#include "platform/core/errors.h"
#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"
#include "tests/support/scripted_host_ui.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using hostfw::TBtnPesquisa;
using hostfw::TMaskEdit;
using hostfw::TSpinEdit;

namespace {

using hostfw::FieldDef;
using hostfw::FieldType;

using hostfw::makeField;

class TBtnPesquisaTest : public testing::Test {
protected:
    void SetUp() override
    {
        hostfw::DataPacket p;
        p.fields = {makeField("CDFILIAL", FieldType::String, 4, "Código", 8),
                    makeField("NMFILIAL", FieldType::String, 30, "Nome"),
                    makeField("IDCNTRRESC", FieldType::String, 1)};
        // The hidden field is there to show that the list leaves it out.
        p.fields[2].visible = false;
        p.rows = {{"0001", "Matriz", "N"}, {"0002", "Centro", "S"}, {"0003", "Norte", "N"}};
        qry.setData(p);
        // The display text differs from the stored value, so a list showing Loja Centro proves
        // that it was built from the display text.
        qry.fieldByName("NMFILIAL").onGetText = [](const hostfw::Field& f) {
            return "Loja " + f.asString();
        };
        source.setDataSet(&qry);
        btp.setObjectName("btpFilial");
        btp.setDataSource(&source);
        btp.setTitle("Filial");
        btp.setEmptyError("Não há filial cadastrada.");
        btp.setAssociate(&med);
        btp.onBeforePesq = [this] { log << "before"; };
        btp.onAfterPesq = [this] {
            // The code is read when the handler runs, so the log entry shows that the cursor had
            // already moved by then.
            log << "after " + QString::fromStdString(qry.fieldByName("CDFILIAL").asString());
        };
    }

    hostfw::test::ScriptedHostUi ui;
    hostfw::ClientDataSet qry;
    hostfw::DataSource source;
    TMaskEdit med;
    // Declared last and therefore destroyed first, while the control and the data source it points
    // to still exist.
    TBtnPesquisa btp;
    QStringList log;
};

TEST_F(TBtnPesquisaTest, ClickListsVisibleFieldsAndPickMovesTheDataSet)
{
    // Answer 2 is the third row, 0003, hence record number 3 below.
    ui.pickOneAnswers.push_back(2);
    btp.show();
    QTest::mouseClick(&btp, Qt::LeftButton);
    ASSERT_EQ(ui.shown.size(), 1u);
    const auto& shown = ui.shown[0];
    EXPECT_EQ(shown.kind, "pickOne");
    EXPECT_EQ(shown.text, "Filial");
    ASSERT_EQ(shown.table.columns.size(), 2u);
    EXPECT_EQ(shown.table.columns[0].title, "Código");
    EXPECT_EQ(shown.table.columns[0].width, 8);
    EXPECT_EQ(shown.table.columns[1].title, "Nome");
    EXPECT_EQ(shown.table.rows[1], (std::vector<std::string>{"0002", "Loja Centro"}));
    EXPECT_EQ(qry.recNo(), 3);
    EXPECT_EQ(log, (QStringList{"before", "after 0003"}));
}

TEST_F(TBtnPesquisaTest, F9InTheAssociatedControlOpensTheLookup)
{
    ui.pickOneAnswers.push_back(0);
    QTest::keyClick(&med, Qt::Key_F9);
    EXPECT_EQ(log, (QStringList{"before", "after 0001"}));
    EXPECT_TRUE(med.text().isEmpty()); // the key is not typed

    TSpinEdit spe;
    btp.setAssociate(&spe);
    ui.pickOneAnswers.push_back(1);
    // The key goes to the line edit inside the spin edit, so the lookup has to open from there
    // too.
    QTest::keyClick(spe.lineEdit(), Qt::Key_F9);
    EXPECT_EQ(log.last(), QStringLiteral("after 0002"));
}

TEST_F(TBtnPesquisaTest, EmptyListShowsTheMessageAndNoList)
{
    qry.emptyDataSet();
    EXPECT_FALSE(btp.pesquisar());
    EXPECT_EQ(ui.errors(), (std::vector<std::string>{"Não há filial cadastrada."}));
    // The handler before the lookup runs even when there is nothing to list; the one after it does
    // not.
    EXPECT_EQ(log, (QStringList{"before"}));
}

TEST_F(TBtnPesquisaTest, CancelLeavesTheCursorAndRunsNoAfter)
{
    // Starting on record 2 tells an untouched cursor apart from one sent back to the first record.
    qry.setRecNo(2);
    ui.pickOneAnswers.push_back(std::nullopt);
    EXPECT_FALSE(btp.pesquisar());
    EXPECT_EQ(qry.recNo(), 2);
    EXPECT_EQ(log, (QStringList{"before"}));
}

TEST_F(TBtnPesquisaTest, AbortInBeforeStopsTheLookup)
{
    // Takes the place of the logging handler, so an empty log means that onAfterPesq did not run.
    // Nothing shown means that Abort ends the lookup without an error message.
    btp.onBeforePesq = [] { hostfw::Abort(); };
    btp.show();
    QTest::mouseClick(&btp, Qt::LeftButton);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_TRUE(log.isEmpty());
}

} // namespace
