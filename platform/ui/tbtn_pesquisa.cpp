/*
 * Runs a lookup over a data set: a click, or F9 caught by an event filter on the associated
 * control, leads to pesquisar, which lets a handler prepare the data, offers the rows in a list
 * and moves the cursor to the one picked. Both entries go through runGuarded.
 */
#include "platform/ui/tbtn_pesquisa.h"

#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "platform/ui/list_table.h"

#include <QKeyEvent>

namespace hostfw {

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
    // Takes the event filters off the associate and its proxies before the button goes.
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
        // A widget that is its own proxy would keep this loop running for ever.
        if (w->focusProxy() == w)
            break;
    }
}

void TBtnPesquisa::setAssociate(QWidget* control)
{
    // The old control is released before the new one is watched, so F9 there no longer opens this
    // lookup.
    if (m_associate)
        watch(m_associate, false);
    m_associate = control;
    if (m_associate)
        watch(m_associate, true);
    // The key set here only completes the tool tip; eventFilter is what reacts to F9.
    setKey(m_associate ? QKeySequence(Qt::Key_F9) : QKeySequence());
}

bool TBtnPesquisa::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F9 && isEnabled()) {
        hostfw::runGuarded([this] { pesquisar(); });
        // F9 is consumed even when nothing was picked. With the button disabled it goes on to the
        // control.
        return true;
    }
    return TButtonFlat::eventFilter(watched, event);
}

bool TBtnPesquisa::pesquisar()
{
    if (onBeforePesq)
        onBeforePesq();
    // Read after onBeforePesq, so a data set opened or filled by that handler is the one listed.
    hostfw::ClientDataSet* ds = m_source ? m_source->dataSet() : nullptr;
    if (!ds || !ds->active() || ds->isEmpty()) {
        hostfw::ShowError(m_emptyError.toStdString());
        return false;
    }

    const hostfw::ListTable table =
        hostfw::listTableOf(*ds, [](const hostfw::Field& f) { return f.visible(); });

    const std::optional<int> picked = hostfw::hostUi().pickOne(m_title.toStdString(), table);
    if (!picked || *picked < 0 || *picked >= int(table.rows.size()))
        return false;
    // Picks count from 0 and record numbers from 1: pick 2 is record 3.
    ds->setRecNo(*picked + 1);
    if (onAfterPesq)
        onAfterPesq();
    return true;
}

} // namespace hostfw
