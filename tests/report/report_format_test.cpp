/*
 * Checks the texts a report shows for table cells and for the parameters in its page header. Cells
 * go through formatCell with a value and a column format; parameters go through paramText, which
 * takes the declared parameter together with a query parameter holding its current value. The
 * expected texts fix the Portuguese wording and the day/month/year order.
 */
#include "platform/report/report_format.h"

#include <gtest/gtest.h>

using hostfw::Date;
using hostfw::Variant;
using hostfw::report::ColumnFormat;
using hostfw::report::ParamDisplay;
using hostfw::report::ReportParam;
using hostfw::report::formatCell;
using hostfw::report::paramText;

namespace {

TEST(ReportFormatTest, WeekdaysInPortuguese)
{
    // 3 to 9 March 2024 run from Sunday to Saturday.
    const char* names[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(formatCell(Variant(Date(2024, 3, 3 + i)), ColumnFormat::Weekday), names[i]);
}

TEST(ReportFormatTest, CellsByFormat)
{
    // A date may come as a date value or as ISO text and must print alike, and a whole number held
    // as a double prints without decimals. Null gives an empty cell.
    const struct {
        Variant value;
        ColumnFormat format;
        const char* text;
    } table[] = {
        {Variant(Date(2024, 2, 29)), ColumnFormat::Date, "29/02/2024"},
        {Variant("2024-02-29"), ColumnFormat::Date, "29/02/2024"},
        {Variant("2024-02-29"), ColumnFormat::Weekday, "Quinta"},
        {Variant(24), ColumnFormat::Integer, "24"},
        {Variant(24.0), ColumnFormat::Integer, "24"},
        {Variant::null(), ColumnFormat::Integer, ""},
        {Variant::null(), ColumnFormat::Date, ""},
        {Variant("Manual"), ColumnFormat::Text, "Manual"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(formatCell(row.value, row.format), row.text);
    }
}

TEST(ReportFormatTest, ParametersReadInThePageHeader)
{
    const ReportParam list{"L", hostfw::FieldType::String, "Filiais", ParamDisplay::CodeList, ""};
    const ReportParam day{"D", hostfw::FieldType::DateTime, "De", ParamDisplay::Date, ""};
    const ReportParam days{"N", hostfw::FieldType::Integer, "Limite", ParamDisplay::Plain,
                           " dia(s)"};
    // A code list keeps its codes between underscores: _0001_0002_ reads as two codes, a lone _ as
    // none, and T as all of them. Zero is a real value and prints with its suffix, unlike null.
    const struct {
        const ReportParam& def;
        Variant value;
        const char* text;
    } table[] = {
        {list, Variant("T"), "Todos"},
        {list, Variant("_0001_0002_"), "0001, 0002"},
        {list, Variant("_"), "Nenhum"},
        {day, Variant(hostfw::DateTime(Date(2024, 3, 1))), "01/03/2024"},
        {days, Variant(0), "0 dia(s)"},
        {days, Variant::null(), "-"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        hostfw::db::Param p(row.def.name, row.def.type);
        // A null row leaves the parameter unassigned, so the dash is what a value never set must
        // show.
        if (!row.value.isNull())
            p.setValue(row.value);
        EXPECT_EQ(paramText(row.def, p), row.text);
    }
}

} // namespace
