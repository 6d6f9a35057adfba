/*
 * Sets the screen up, prepares it at its first activation and takes it down in a safe order for
 * the data it shows. The launcher's presets must arrive before that first activation, which looks
 * up the origin code they leave in the editor. Later activations only repaint, so the choices
 * survive a dialog opened over the screen. The export button leads straight to Validacao, which in
 * turn shows and hides the animation panel.
 */
#include "export/tfrm_export_cale_comp.h"

#include "platform/core/guard.h"
#include "platform/ui/busy_animation.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tdate_edit_plus.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

using hostfw::TfrmPadrImportExport;

TfrmExportCaleComp::TfrmExportCaleComp(hostfw::TNetConnection& server, QWidget* parent)
    : TfrmPadrImportExport(parent), netCaleComp(server)
{
    setObjectName(QStringLiteral("frmExportCaleComp"));
    setWindowTitle(QStringLiteral("Exportação do Calendário de Compras"));
    helpFile = QStringLiteral("Cmphelp.hlp");
    helpContext = 10401102;
    lblCodTela->setText(QStringLiteral("CMP01102"));
    sbtImportExport->setHint(QStringLiteral("Exportar"));
    // The base form's progress area takes no room here; the animation panel shows that the export
    // is running.
    panProgresso->setFixedHeight(0);
    panProgresso->hide();
    pgbProgresso->hide();

    buildMessages();
    // The data access is set up before the controls that bind to its sources.
    buildDataAccess();
    buildOrigin();
    buildRangeAndPeriodicities();
    buildDestination();
    buildAnimation();
    connectHandlers();
    // At least 458 by 227, and larger where the layout asks for it: a hint of 500 by 200 gives 500
    // by 227.
    resize(qMax(458, sizeHint().width()), qMax(227, sizeHint().height()));
}

TfrmExportCaleComp::~TfrmExportCaleComp()
{
    // Controls bound to the data sources go first, while the sources still exist.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    // Direct children are enough, since each deletes its own descendants; a recursive list would
    // come to hold pointers already freed.
    for (QWidget* child : children)
        delete child;
}

void TfrmExportCaleComp::setOriginBranch(const std::string& branch)
{
    medCdFilial->setText(QString::fromStdString(branch));
}

void TfrmExportCaleComp::setMonthRange(const hostfw::Date& first, const hostfw::Date& last)
{
    depDtIni->SetDate(first);
    depDtFim->SetDate(last);
}

void TfrmExportCaleComp::FormCreate()
{
    TfrmPadrImportExport::FormCreate();
    boPrimAtivacao = true;
}

void TfrmExportCaleComp::FormActivate()
{
    repaint();
    if (!boPrimAtivacao)
        return;
    sbtImportExport->setGlyph(Image1->pixmap());
    // Used instead of Vd_Filial, so an unknown preset code leaves the name blank without a
    // message.
    openOriginBranch();
    edtNmFilial->setText(qryFilial.isEmpty() ? QString()
                                             : QString::fromStdString(
                                                   qryFilial.fieldByName("NMFILIAL").asString()));
    // Only a list choice is emptied; a "T" set by the other button stays.
    if (rbtLista->isChecked())
        stListaFiliDest.clear();
    if (rbtListaPeri->isChecked())
        stListaPeriEntr.clear();
    // Lowered last, so that an activation that fails above is prepared again the next time.
    boPrimAtivacao = false;
}

void TfrmExportCaleComp::sbtImportExportClick()
{
    Validacao();
}

bool TfrmExportCaleComp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == rbtLista || watched == rbtListaPeri)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // An exception must not leave an event filter into Qt, hence the guard. Both handlers
        // ignore keys other than F9.
        hostfw::runGuarded([&] {
            if (watched == rbtLista)
                rbtListaKeyDown(key);
            else
                rbtListaPeriKeyDown(key);
        });
    }
    return TfrmPadrImportExport::eventFilter(watched, event); // the key itself goes on
}

void TfrmExportCaleComp::showAnimation()
{
    panAnimacao->move(kAnimacaoLeft, kAnimacaoTopShown);
    amnTempo->start();
    panAnimacao->show();
    // Siblings created later would otherwise cover the panel, which no layout places.
    panAnimacao->raise();
    // Drawn now; while the export call waits, the interface thread keeps the clip moving.
    repaint();
}

void TfrmExportCaleComp::hideAnimation()
{
    amnTempo->stop();
    // Hidden before it moves back, so the move is not seen.
    panAnimacao->hide();
    panAnimacao->move(kAnimacaoLeft, kAnimacaoTopHidden);
}
