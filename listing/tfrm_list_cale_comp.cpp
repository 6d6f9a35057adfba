/*
 * Holds the screen's opening steps, its radio and key handlers and the checks made before an
 * output. Preview, print and save each run checkOutput first and reach the base form only if it
 * does not abort. The chosen lists are shared variables that outlive a screen, so the first
 * activation empties them. The grouping handlers pass straight on to the shared selector.
 */
#include "listing/tfrm_list_cale_comp.h"

#include "shared/list_cale_comp_vars.h"
#include "platform/core/errors.h"
#include "platform/core/text.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tspin_edit.h"

#include <QRadioButton>

void TfrmListCaleComp::FormCreate()
{
    boPrimVez = true;
    TfrmDadosGerRel::FormCreate();
}

void TfrmListCaleComp::FormActivate()
{
    TfrmDadosGerRel::FormActivate();
    update();
    // Only the first activation clears the lists; clearing on later ones, such as a return from
    // another window, would lose the user's picks.
    if (boPrimVez) {
        stListaPeri.clear();
        stListaFili.clear();
        boPrimVez = false;
    }
}

void TfrmListCaleComp::rdtVerificaClickGenericFili(QObject* /*sender*/)
{
    sbtFili->setEnabled(rbtListaFili->isChecked());
    stListaFili.clear();
}

void TfrmListCaleComp::rdtVerificaClickGenericPeri(QObject* /*sender*/)
{
    sbtPeri->setEnabled(rbtListaPeri->isChecked());
}

void TfrmListCaleComp::rbtListaFiliKeyDown(QObject* /*sender*/, int& key,
                                           Qt::KeyboardModifiers /*shift*/)
{
    if (key == Qt::Key_F9)
        sbtFiliClick(sbtFili);
}

void TfrmListCaleComp::rbtListaPeriKeyDown(QObject* /*sender*/, int& key,
                                           Qt::KeyboardModifiers /*shift*/)
{
    if (key == Qt::Key_F9)
        sbtPeriClick(sbtPeri);
}

void TfrmListCaleComp::Vd_DateEntr()
{
    depIni->CheckValidDate();
    depFim->CheckValidDate();
    if (hostfw::EmptyString(depIni->text().toStdString())) {
        depIni->setFocus(Qt::OtherFocusReason);
        hostfw::AbortWith(msgPadrao.Msg("DT_INI_INV"));
    }
    if (hostfw::EmptyString(depFim->text().toStdString())) {
        depFim->setFocus(Qt::OtherFocusReason);
        hostfw::AbortWith(msgPadrao.Msg("DT_FIM_INV"));
    }
    // Equal dates pass, so a range of a single month is accepted.
    if (depFim->GetDate() < depIni->GetDate()) {
        depIni->setFocus(Qt::OtherFocusReason);
        hostfw::AbortWith(msgPadrao.Msg("DT_INIFIM"));
    }
}

// Focus is moved before each AbortWith because nothing after that call runs. An empty list counts
// as an error only while its "Lista" button is checked.
void TfrmListCaleComp::checkOutput()
{
    if (hostfw::EmptyString(stListaFili) && rbtListaFili->isChecked()) {
        rbtListaFili->setFocus(Qt::OtherFocusReason);
        hostfw::AbortWith(msgPadrao.Msg("LST_FILI_EMPTY"));
    }
    if (hostfw::EmptyString(stListaPeri) && rbtListaPeri->isChecked()) {
        rbtListaPeri->setFocus(Qt::OtherFocusReason);
        hostfw::AbortWith(msgPadrao.Msg("LST_PERI_EMPTY"));
    }
    Vd_DateEntr();
    if (speLimiteSeg->value() < 0) {
        speLimiteSeg->setFocus(Qt::OtherFocusReason);
        hostfw::AbortWith(msgPadrao.Msg("LIMIT_SEG_INV"));
    }
}

void TfrmListCaleComp::sbtPreviewClick()
{
    checkOutput();
    TfrmDadosGerRel::sbtPreviewClick();
}

void TfrmListCaleComp::sbtPrintClick()
{
    checkOutput();
    TfrmDadosGerRel::sbtPrintClick();
}

void TfrmListCaleComp::sbtSalvarComoClick()
{
    checkOutput();
    TfrmDadosGerRel::sbtSalvarComoClick();
}

void TfrmListCaleComp::medAgrupFilialChange(QObject* /*sender*/)
{
    m_grouping->medAgrupFilialChange();
}

void TfrmListCaleComp::medAgrupFilialExit(QObject* /*sender*/)
{
    Vd_AgrupFilial();
}

void TfrmListCaleComp::Vd_AgrupFilial()
{
    m_grouping->Vd_AgrupFilial();
}

void TfrmListCaleComp::btnAgrupFilialBeforePesq(QObject* /*sender*/, bool& /*handled*/)
{
    m_grouping->btnAgrupFilialBeforePesq();
}

void TfrmListCaleComp::btnAgrupFilialAfterPesq(QObject* /*sender*/)
{
    m_grouping->btnAgrupFilialAfterPesq();
}
