#include "platform/ui/code_lookup_row.h"

#include "platform/ui/readable_ink.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/whole_text.h"

#include <QApplication>
#include <QLineEdit>

namespace hostfw {

CodeLookupRow makeCodeLookupRow(const CodeLookupNames& names, QWidget* parent)
{
    CodeLookupRow row;
    row.code = new TMaskEdit(parent);
    row.code->setObjectName(names.code);
    setInfoTipBackground(*row.code);
    row.lookup = new TBtnPesquisa(parent);
    row.lookup->setObjectName(names.lookup);
    row.lookup->setHint(QStringLiteral("Pesquisar"));
    row.lookup->setTitle(names.title);
    row.lookup->setAssociate(row.code);
    row.name = makeNameEdit(names.name, parent);
    // A screen reader names the shown name after the code it belongs to (accessibility.h).
    row.name->setProperty("hostfwNameOfCode", QVariant::fromValue<QObject*>(row.code));
    return row;
}

QLineEdit* makeNameEdit(const QString& objectName, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setEnabled(false);
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette look = edit->palette();
    const QColor face = QApplication::palette().color(QPalette::Active, QPalette::Button);
    // The edit is disabled, so the Disabled group is what paints it; the other two groups are set
    // to keep the same face if its state changes.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        look.setColor(group, QPalette::Base, face);
    edit->setPalette(look);
    keepDisabledTextReadable(*edit);
    keepTextWhole(*edit);
    return edit;
}

void setInfoTipBackground(QWidget& field)
{
    QPalette look = field.palette();
    const QPalette& app = QApplication::palette();
    // setColor without a group writes all three, so the field keeps these colours when its window
    // is inactive.
    look.setColor(QPalette::Base, app.color(QPalette::ToolTipBase));
    look.setColor(QPalette::Text, app.color(QPalette::ToolTipText));
    field.setPalette(look);
}

} // namespace hostfw
