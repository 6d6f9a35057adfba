#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace hostfw {

class TBtnPesquisa;
class TMaskEdit;

// A code typed in a field, its look-up button and the name of what the code stands for beside
// them, as every screen shows them. The screen adds what differs: mask, length, data source,
// empty-list message, sizes and the layout.
struct CodeLookupRow {
    TMaskEdit* code = nullptr;
    TBtnPesquisa* lookup = nullptr;
    QLineEdit* name = nullptr;
};

struct CodeLookupNames {
    QString code;   // object name of the code field
    QString lookup; // object name of the look-up button
    QString name;   // object name of the name edit
    QString title;  // the look-up list's title
};

// The code field on the info-tip background, the button bound to it with the hint
// "Pesquisar", and the name edit of makeNameEdit.
CodeLookupRow makeCodeLookupRow(const CodeLookupNames& names, QWidget* parent);

// A name shown beside its code: disabled and out of the tab order, on the button face in
// every state, its dimmed text still readable and shown whole.
QLineEdit* makeNameEdit(const QString& objectName, QWidget* parent);

// The info-tip colours of a field the user types a code into.
void setInfoTipBackground(QWidget& field);

} // namespace hostfw
