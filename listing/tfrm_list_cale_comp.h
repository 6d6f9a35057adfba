#pragma once

// The base form first: this moc cannot parse <compare> when it is the first library header it
// meets.
#include "platform/report/tfrm_dados_ger_rel.h"

#include "shared/branch_grouping_selector.h"
#include "platform/db/query.h"

#include <QKeyEvent>

#include <memory>
#include <string>

class QGroupBox;
class QLineEdit;
class QLabel;
class QRadioButton;

namespace hostfw {
class FocusTracker;
class TBtnPesquisa;
class TButtonFlat;
class TDateEditPlus;
class TMaskEdit;
class TNetConnection;
class TSpinEdit;
} // namespace hostfw

// The calendar listing screen (CMP01101): the selections of the purchase calendar report
// (a branch grouping, all or chosen branches, all or chosen periodicities, a month range and a
// safety limit in days), checked before each output of the report data form and handed to the
// report as its five query parameters. The chosen lists live in the unit's variables
// stListaFili and stListaPeri. Its server calls go through netCaleComp, the package's one
// connection, which the launcher hands to it. Modal; every handler runs on the UI thread
// inside a guarded event entry point, and a failed check aborts after its message with the
// focus on the control to mend.
class TfrmListCaleComp : public TfrmDadosGerRel {
    Q_OBJECT
    Q_DISABLE_COPY(TfrmListCaleComp)
public:
    // server: the package's connection, which outlives the screen.
    explicit TfrmListCaleComp(hostfw::TNetConnection& server, QWidget* parent = nullptr);
    ~TfrmListCaleComp() override;

protected:
    void FormCreate() override;
    void FormActivate() override;

    // Selections.
    void rdtVerificaClickGenericFili(QObject* sender);
    void rdtVerificaClickGenericPeri(QObject* sender);
    void rbtListaFiliKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    void rbtListaPeriKeyDown(QObject* sender, int& key, Qt::KeyboardModifiers shift);
    void Vd_DateEntr();

    // Output: the checks, then the base form's handler.
    void sbtPreviewClick() override;
    void sbtPrintClick() override;
    void sbtSalvarComoClick() override;

    // Branch grouping (the shared selector).
    void medAgrupFilialChange(QObject* sender);
    void medAgrupFilialExit(QObject* sender);
    void Vd_AgrupFilial();
    void btnAgrupFilialBeforePesq(QObject* sender, bool& handled);
    void btnAgrupFilialAfterPesq(QObject* sender);

    // Pick lists and the report's branch text.
    void sbtPeriClick(QObject* sender);
    void sbtFiliClick(QObject* sender);
    std::string MontaListaFili();

    // Report parameters.
    void rpddPadraoBeforeGetQueryParams(hostfw::db::Params& params, bool& cancel);

    // F9 on the "Lista" radio buttons.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Data area.
    QGroupBox* grbAgrupFili = nullptr;
    QGroupBox* grbFilial = nullptr;
    QRadioButton* rbtTodosFili = nullptr;
    QRadioButton* rbtListaFili = nullptr;
    hostfw::TBtnPesquisa* sbtFili = nullptr;
    QGroupBox* grbPeriEntr = nullptr;
    QRadioButton* rbtTodosPeri = nullptr;
    QRadioButton* rbtListaPeri = nullptr;
    hostfw::TButtonFlat* sbtPeri = nullptr;
    QGroupBox* grbDts = nullptr;
    QLabel* lblMesIni = nullptr;
    hostfw::TDateEditPlus* depIni = nullptr;
    QLabel* lblMesFim = nullptr;
    hostfw::TDateEditPlus* depFim = nullptr;
    QLabel* lblLimiteSeg = nullptr;
    hostfw::TSpinEdit* speLimiteSeg = nullptr;
    QLabel* lblDias = nullptr;

    // Data sets first: the data sources observe them and must go before them.
    hostfw::ClientDataSet cdsFilial{"cdsFilial"};
    hostfw::db::TADOIBQuery qryPeriEntr{"qryPeriEntr"};
    hostfw::DataSource dtsFilial{&cdsFilial};
    hostfw::DataSource dtsPeriEntr{&qryPeriEntr};

    // The grouping selector's controls and data sets, under their names on this screen.
    cmp::BranchGroupingSelector& grouping() const { return *m_grouping; }
    hostfw::TMaskEdit* medAgrupFilial() const { return m_grouping->medAgrupFilial; }
    hostfw::TBtnPesquisa* btnAgrupFilial() const { return m_grouping->btnAgrupFilial; }
    QLineEdit* edtAgrupFilial() const { return m_grouping->edtAgrupFilial; }
    hostfw::ClientDataSet& cdsGrupFili() const { return m_grouping->cdsGrupFili; }
    hostfw::DataSource& dtsGrupFili() const { return m_grouping->dtsGrupFili; }
    hostfw::ClientDataSet& cdsFiliAgrupFili() const { return m_grouping->cdsFiliAgrupFili; }
    hostfw::DataSource& dtsFiliAgrupFili() const { return m_grouping->dtsFiliAgrupFili; }

    hostfw::FocusTracker* focusTracker() const { return m_focusTracker; }

    void buildMessages();
    void buildSelections();
    void buildDataSets();
    void connectHandlers();
    // The output checks, in order; aborts at the first that fails.
    void checkOutput();

    hostfw::TNetConnection& netCaleComp;
    hostfw::FocusTracker* m_focusTracker = nullptr;
    std::unique_ptr<cmp::BranchGroupingSelector> m_grouping;
};
