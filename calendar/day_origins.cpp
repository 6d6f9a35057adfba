// Where each delivery day came from, as tool tips and marks on the month calendars, and the
// periodicity's holiday rule in the legend.
#include "calendar/tfrm_cale_comp.h"

#include "shared/cale_comp_vars.h"
#include "platform/core/date.h"
#include "platform/core/errors.h"
#include "platform/ui/elided_label.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tspin_edit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <map>

using hostfw::CallArg;
using hostfw::TDBCalendar;

namespace {

// The text with %1, %2, ... replaced by the values, in order.
std::string filled(std::string text, const std::vector<std::string>& values)
{
    // Goes from the highest mark down, so that with ten or more values %1 does not match the start
    // of %10. After each replacement the search continues behind the inserted value, so a value
    // that contains its own mark cannot loop for ever.
    for (std::size_t i = values.size(); i-- > 0;) {
        const std::string mark = "%" + std::to_string(i + 1);
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
            text.replace(at, mark.size(), values[i]), at += values[i].size();
    }
    return text;
}

// The narrowest width at which the label, wrapping its text as it paints it, takes no more
// than the lines given.
int narrowestWidth(QLabel& label, const QString& text, int lines)
{
    const QFontMetrics metrics = label.fontMetrics();
    label.setText(text);
    int low = 1;
    int high = metrics.horizontalAdvance(text) + 2 * label.margin() + 2;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (label.heightForWidth(mid) <= lines * metrics.lineSpacing())
            high = mid;
        else
            low = mid + 1;
    }
    return high;
}

const char* const kHolidayRules[] = {"Regra_P", "Regra_A", "Regra_D", "Regra_C",
                                     "Regra_SemFeriado"};

// Null, a number or any other non-string value gives an empty text, so columns without a value
// need no check by the callers; get<std::string>() alone would throw on them.
std::string textOf(const nlohmann::json& v)
{
    return v.is_string() ? v.get<std::string>() : std::string();
}

// "dd/mm/yyyy" of a "YYYY-MM-DD..." value; empty when it is none.
std::string shownDay(const nlohmann::json& v)
{
    // Only the first ten characters are parsed, which drops a time part: "2024-03-05T14:30:00"
    // gives "05/03/2024".
    const auto d = hostfw::Date::parseIso(textOf(v).substr(0, 10));
    return d ? d->format("dd/mm/yyyy") : std::string();
}

// "dd/mm/yyyy hh:mm" of a date-time value.
std::string shownTime(const nlohmann::json& v)
{
    const std::string t = textOf(v);
    const std::string day = shownDay(v);
    // The hour and minute are characters 11 to 15, so at least 16 are needed:
    // "2024-03-05T14:30:00" gives "05/03/2024 14:30". A shorter value gives the day alone, and one
    // without a valid day gives an empty text.
    return day.empty() || t.size() < 16 ? day : day + " " + t.substr(11, 5);
}

// A legend line: a green day cell with the mark, then the text.
QWidget* markLegend(const QString& name, const QString& text, TDBCalendar::DayMark mark,
                    QWidget* parent)
{
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new QLabel(text, line);
    label->setObjectName(name);
    const int h = label->fontMetrics().height();
    const qreal ratio = parent->devicePixelRatioF();
    // The pixmap is made in device pixels but painted in logical ones. With a text height of 16
    // and a ratio of 2 it holds 48 x 32 pixels and is drawn as 24 x 16, which keeps the mark
    // sharp.
    QPixmap cell(QSize(h * 3 / 2, h) * ratio);
    cell.setDevicePixelRatio(ratio);
    cell.fill(TDBCalendar::deliveryBackground());
    {
        // The inner block ends the painter before the pixmap is copied into the swatch.
        QPainter p(&cell);
        TDBCalendar::paintDayMark(p, QRect(0, 0, h * 3 / 2, h), mark);
    }
    auto* swatch = new QLabel(line);
    swatch->setObjectName(name + QStringLiteral("Cor"));
    swatch->setPixmap(cell);
    layout->addWidget(swatch);
    layout->addWidget(label, 1);
    return line;
}

} // namespace

// Fills column 1 of the legend, beside the colour samples buildHeader puts in column 0. It needs
// grbLegenda and the texts of msgPadrao to exist already.
void TfrmCaleComp::buildOriginLegend(QGridLayout* legend)
{
    QWidget* manual = markLegend(QStringLiteral("lblMarcaManual"),
                                 QString::fromStdString(msgPadrao.Msg("Leg_Manual")),
                                 TDBCalendar::DayMark::Manual, grbLegenda);
    manual->setToolTip(QString::fromStdString(msgPadrao.Msg("Orig_Manual")));
    legend->addWidget(manual, 0, 1);
    QWidget* moved = markLegend(QStringLiteral("lblMarcaTransferido"),
                                QString::fromStdString(msgPadrao.Msg("Leg_Transferido")),
                                TDBCalendar::DayMark::Moved, grbLegenda);
    moved->setToolTip(QString::fromStdString(msgPadrao.Msg("Leg_TransferidoDica")));
    legend->addWidget(moved, 1, 1);
}

QLabel* TfrmCaleComp::buildHolidayRuleLabel(QWidget* parent)
{
    lblRegraFeriado = new hostfw::ElidedLabel(parent);
    lblRegraFeriado->setObjectName(QStringLiteral("lblRegraFeriado"));
    // Beside the periodicity's title, in the room there is: a rule longer than that goes on
    // the next lines (the header's first row has the height); the tool tip holds it too.
    lblRegraFeriado->setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    lblRegraFeriado->setSizePolicy(policy);
    // However narrow the screen gets (large fonts, a small display), three lines hold every
    // rule; no wider than that, so the screen still fits where it did.
    int width = 0;
    for (const char* key : kHolidayRules)
        width = std::max(width, narrowestWidth(*lblRegraFeriado,
                                               QString::fromStdString(msgPadrao.Msg(key)), 3));
    lblRegraFeriado->clear();
    lblRegraFeriado->setMinimumWidth(width);
    return lblRegraFeriado;
}

// Turns one row of the reply into the tool tip and mark of a day. IDORIGEM picks the first
// sentence; a rule day adds that the delivery was moved, and the last change goes on a line of its
// own. A calculated day with rule day 05/03/2024 gets the calculated text, the transfer text with
// that date, and the Moved mark.
TDBCalendar::DayNote TfrmCaleComp::originNote(const std::map<std::string, nlohmann::json>& day)
    const
{
    // A column absent from the row reads as null, which textOf and shownDay turn into an empty
    // text.
    const auto at = [&day](const char* name) {
        const auto it = day.find(name);
        return it == day.end() ? nlohmann::json() : it->second;
    };
    const std::string origin = textOf(at("IDORIGEM"));
    const std::string ruleDay = shownDay(at("DTORIGEM"));
    const std::string op = textOf(at("CDOPERULTALT"));
    const std::string when = shownTime(at("DTULTALT"));
    // Operator and time are shown together or not at all.
    const bool stamped = !op.empty() && !when.empty();

    TDBCalendar::DayNote note;
    std::string text;
    if (origin == "M") {
        text = msgPadrao.Msg("Orig_Manual");
        note.mark = TDBCalendar::DayMark::Manual;
    } else if (origin == "E") {
        const std::string branch = textOf(at("CDFILIORIG"));
        // Three wordings, by what is known: no source branch, branch with day and operator, or
        // branch alone.
        if (branch.empty())
            text = msgPadrao.Msg("Orig_Exportado");
        else if (stamped)
            text = filled(msgPadrao.Msg("Orig_ExportadoFilialEm"),
                          {branch, shownDay(at("DTULTALT")), op});
        else
            text = filled(msgPadrao.Msg("Orig_ExportadoFilial"), {branch});
    } else {
        // Any origin other than M or E, an empty one included, counts as calculated.
        text = msgPadrao.Msg("Orig_Calculado");
    }
    // A day entered by hand keeps its Manual mark even if it carries a rule day. An exported one
    // can be marked as moved.
    if (origin != "M" && !ruleDay.empty()) {
        text += filled(msgPadrao.Msg("Orig_Transferido"), {ruleDay});
        note.mark = TDBCalendar::DayMark::Moved;
    }
    // An exported day names its operator and day already.
    if (origin != "E" && stamped)
        text += "\n" + filled(msgPadrao.Msg("Orig_UltAlt"), {when, op});
    note.toolTip = QString::fromStdString(text);
    return note;
}

void TfrmCaleComp::GetOrigCaleComp()
{
    for (TDBCalendar* calendar : dbc)
        calendar->clearDayNotes();
    showHolidayRule();
    // Nothing to explain on an empty year; no year, no call.
    if (!cdsCaleComp.active() || cdsCaleComp.isEmpty())
        return;
    const int year = speYear->value();
    if (year < 1 || year > 9999)
        return;
    // Under the busy indicator of the load that calls it.
    const hostfw::CallResult result = netCaleComp.call(
        "GetOrigCaleComp", {m_loadedBranch, m_loadedPeriodicity, std::to_string(year)});
    nlohmann::json packet;
    try {
        packet = hostfw::CheckResultServ(result, true, 0);
    } catch (const hostfw::EAbort&) {
        // The message has been shown; the calendar itself is loaded and stays usable.
        return;
    }
    if (!packet.is_object())
        return;
    std::vector<std::string> names;
    for (const auto& f : packet.value("fields", nlohmann::json::array()))
        names.push_back(f.value("name", ""));
    for (const auto& row : packet.value("rows", nlohmann::json::array())) {
        std::map<std::string, nlohmann::json> day;
        for (std::size_t i = 0; i < names.size() && i < row.size(); ++i)
            day[names[i]] = row[i];
        const auto date = hostfw::Date::parseIso(textOf(day["DTENTREGA"]));
        if (!date || date->year() != year)
            continue;
        dbc[date->month() - 1]->setDayNote(date->year(), date->month(), date->day(),
                                           originNote(day));
    }
    showOrderDeadlines(year);
}

// The order deadline of each delivery day, under its origin in the tool tip; the server
// counts it, with the branch's holidays, for periodicities that have a lead time.
void TfrmCaleComp::showOrderDeadlines(int year)
{
    const hostfw::CallResult result =
        netCaleComp.call("GetPrazCaleComp", {"_" + m_loadedBranch + "_",
                                             "_" + m_loadedPeriodicity + "_",
                                             hostfw::Date(year, 1, 1).iso(),
                                             hostfw::Date(year, 12, 31).iso()});
    nlohmann::json packet;
    try {
        packet = hostfw::CheckResultServ(result, true, 0);
    } catch (const hostfw::EAbort&) {
        return;
    }
    if (!packet.is_object())
        return;
    int dayColumn = -1;
    int deadlineColumn = -1;
    int overdueColumn = -1;
    const auto fields = packet.value("fields", nlohmann::json::array());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string name = fields[i].value("name", "");
        if (name == "DTENTREGA")
            dayColumn = static_cast<int>(i);
        else if (name == "DTPEDIDO")
            deadlineColumn = static_cast<int>(i);
        else if (name == "IDVENCIDO")
            overdueColumn = static_cast<int>(i);
    }
    if (dayColumn < 0 || deadlineColumn < 0)
        return;
    for (const auto& row : packet.value("rows", nlohmann::json::array())) {
        if (!row.is_array() || row.size() <= static_cast<std::size_t>(deadlineColumn))
            continue;
        const auto date = hostfw::Date::parseIso(textOf(row[dayColumn]).substr(0, 10));
        const std::string deadline = shownDay(row[deadlineColumn]);
        if (!date || date->year() != year || deadline.empty())
            continue;
        const bool overdue = overdueColumn >= 0
                             && static_cast<std::size_t>(overdueColumn) < row.size()
                             && textOf(row[overdueColumn]) == "S";
        TDBCalendar* calendar = dbc[date->month() - 1];
        TDBCalendar::DayNote note = calendar->dayNote(date->year(), date->month(), date->day());
        const std::string text =
            filled(msgPadrao.Msg(overdue ? "Pedido_Vencido" : "Pedido_Ate"), {deadline});
        note.toolTip += (note.toolTip.isEmpty() ? QString() : QStringLiteral("\n"))
                        + QString::fromStdString(text);
        calendar->setDayNote(date->year(), date->month(), date->day(), note);
    }
}

void TfrmCaleComp::showHolidayRule()
{
    std::string key;
    if (qryPeri.active() && !qryPeri.isEmpty()
        && qryPeri.fieldByName("CDPERIENTR").asString() == m_loadedPeriodicity
        && !m_loadedPeriodicity.empty()) {
        if (qryPeri.fieldByName("IDDIANUTIL").asString() != "S")
            key = "Regra_SemFeriado";
        else if (const std::string rule = qryPeri.fieldByName("IDREGRAFERI").asString();
                 rule == "A" || rule == "D" || rule == "C")
            key = "Regra_" + rule;
        else
            key = "Regra_P";
    }
    const QString text = key.empty() ? QString() : QString::fromStdString(msgPadrao.Msg(key));
    lblRegraFeriado->setText(text);
    lblRegraFeriado->setToolTip(text);
}
