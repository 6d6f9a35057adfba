#include "platform/ui/tbtn_pesquisa.h"

#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "platform/data/client_data_set.h"

#include <QKeyEvent>

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : TButtonFlat(parent)
{
    setGlyph(Glyph::Lookup);
    setHint(QStringLiteral("Pesquisar"));
    connect(this, &QToolButton::clicked, this, [this] { hostfw::runGuarded([this] {
        pesquisar();
    }); });
}

TBtnPesquisa::~TBtnPesquisa()
{
    setAssociate(nullptr);
}

void TBtnPesquisa::watch(QWidget* control, bool on)
{
    // Keys go to the focus widget, which for a spin edit is its inner edit.
    for (QWidget* w = control; w; w = w->focusProxy()) {
        if (on)
            w->installEventFilter(this);
        else
            w->removeEventFilter(this);
        if (w->focusProxy() == w)
            break;
    }
}

void TBtnPesquisa::setAssociate(QWidget* control)
{
    if (m_associate)
        watch(m_associate, false);
    m_associate = control;
    if (m_associate)
        watch(m_associate, true);
}

bool TBtnPesquisa::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F9 && isEnabled()) {
        hostfw::runGuarded([this] { pesquisar(); });
        return true;
    }
    return TButtonFlat::eventFilter(watched, event);
}

bool TBtnPesquisa::pesquisar()
{
    if (onBeforePesq)
        onBeforePesq();
    hostfw::ClientDataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty()) {
        hostfw::MensErro(m_emptyError.toStdString(), false);
        return false;
    }

    hostfw::ListTable table;
    std::vector<hostfw::Field*> shown;
    for (hostfw::Field* f : ds->fields()) {
        if (!f->visible())
            continue;
        shown.push_back(f);
        table.columns.push_back({f->displayLabel(), f->displayWidth()});
    }
    // Reading each row's display texts moves the cursor; put it back unless a row is picked.
    const int startRow = ds->recNo();
    for (ds->first(); !ds->eof(); ds->next()) {
        std::vector<std::string> row;
        for (hostfw::Field* f : shown)
            row.push_back(f->displayText());
        table.rows.push_back(std::move(row));
    }
    if (startRow > 0)
        ds->setRecNo(startRow);
    else
        ds->first();

    const std::optional<int> picked = hostfw::hostUi().pickOne(m_title.toStdString(), table);
    if (!picked || *picked < 0 || *picked >= int(table.rows.size()))
        return false;
    ds->setRecNo(*picked + 1);
    if (onAfterPesq)
        onAfterPesq();
    return true;
}
