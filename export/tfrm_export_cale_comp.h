#pragma once

// The base form first: this moc cannot parse <compare> (from the data headers) when it is the
// first library header it meets.
#include "platform/ui/tfrm_padr_import_export.h"

#include "shared/branch_grouping_selector.h"
#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "platform/db/query.h"
#include "platform/core/date.h"

#include <memory>
#include <string>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace hostfw {
class BusyAnimation;
class TBtnPesquisa;
class TButtonFlat;
class TDateEditPlus;
class TMaskEdit;
class TNetConnection;
} // namespace hostfw

// The calendar export screen (CMP01102): copies the purchase calendar of one origin branch,
// for a month range and chosen periodicities, to destination branches. Modal above the
// calendar screen; its server calls go through netCaleComp, the package's one connection,
// which the launcher hands to it. Keeps its choices in stListaFiliDest and stListaPeriEntr.
// Every handler runs on the UI thread from a guarded entry point; failures abort with EAbort
// after their message.
class TfrmExportCaleComp : public hostfw::TfrmPadrImportExport {
    Q_OBJECT
    Q_DISABLE_COPY(TfrmExportCaleComp)
public:
    // server: the package's connection, which outlives the screen.
    explicit TfrmExportCaleComp(hostfw::TNetConnection& server, QWidget* parent = nullptr);
    ~TfrmExportCaleComp() override;

    // The opening's presets, by the launcher: the origin code (its change rule runs) and the
    // month range.
    void setOriginBranch(const std::string& branch);
    void setMonthRange(const hostfw::Date& first, const hostfw::Date& last);

    // The choices ("T", empty or the pick list's text) are what the screen hands to the
    // export; those that drive the screen read them after each pick.
    std::string stListaFiliDest;
    std::string stListaPeriEntr;

protected:
    void FormCreate() override;
    void FormActivate() override;
    void sbtImportExportClick() override;

    // Origin branch.
    void medCdFilialChange();
    void medCdFilialExit();
    void Vd_Filial();
    void btpFilialBeforePesq();
    void btpFilialAfterPesq();

    // Destinations and periodicities.
    void rbtTodasClick();
    void rbtListaClick();
    void rbtListaKeyDown(int key);
    void sbtFilialDestClick();
    void rbtTodasPeriClick();
    void rbtListaPeriClick();
    void rbtListaPeriKeyDown(int key);
    void sbtPeriEntrClick();
    std::string qryPeriEntrIDTIPODIAGetText(const hostfw::Field& field) const;

    // Branch grouping (the selector shared with the listing screen).
    void medAgrupFilialChange();
    void medAgrupFilialExit();
    void Vd_AgrupFilial();
    void btnAgrupFilialBeforePesq();
    void btnAgrupFilialAfterPesq();

    // The run.
    void Validacao();
    // Shows what the export of these arguments will do (GetPrevExporta, a dry run on the
    // server); true when the buyer goes on.
    bool PrevExporta(const std::string& origin, const std::string& destinations,
                     const std::string& allFlag, const hostfw::Date& firstDay,
                     const hostfw::Date& lastDay);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Origin row and month range.
    QLabel* lblFilial;
    hostfw::TMaskEdit* medCdFilial;
    hostfw::TBtnPesquisa* btpFilial;
    QLineEdit* edtNmFilial;
    QFrame* Bevel1;
    QGroupBox* grbDts;
    QLabel* lblMes;
    hostfw::TDateEditPlus* depDtIni;
    QLabel* lblDtIni;
    hostfw::TDateEditPlus* depDtFim;

    // Periodicities and destinations.
    QGroupBox* grbPeriEntr;
    QRadioButton* rbtTodasPeri;
    QRadioButton* rbtListaPeri;
    hostfw::TButtonFlat* sbtPeriEntr;
    QGroupBox* grbDestino;
    QGroupBox* grbAgrupFilial;
    QLabel* lblAgrupFilial;
    hostfw::TMaskEdit* medAgrupFilial;
    hostfw::TBtnPesquisa* btnAgrupFilial;
    QLineEdit* edtAgrupFilial;
    QGroupBox* grbFilial;
    QRadioButton* rbtTodas;
    QRadioButton* rbtLista;
    hostfw::TButtonFlat* sbtFilialDest;

    // The export animation, over the input controls while the server copies.
    QFrame* panAnimacao;
    QFrame* panMensagem2;
    QLabel* lblMens;
    hostfw::BusyAnimation* amnTempo;

    // Data sets first: the data sources below observe them and must go before them.
    hostfw::db::TADOIBQuery qryFilial{"qryFilial"};
    hostfw::ClientDataSet cdsCaleComp{"cdsCaleComp"};
    hostfw::ClientDataSet cdsVerifica{"cdsVerifica"};
    hostfw::ClientDataSet cdsPrevExporta{"cdsPrevExporta"};

public:
    // The periodicities the pick list offers. Public because its day type column, shown by
    // name, is checked from outside; declared among the data sets its source observes.
    hostfw::db::TADOIBQuery qryPeriEntr{"qryPeriEntr"};

private:
    hostfw::db::TADOIBQuery qryFilialDest{"qryFilialDest"};
    hostfw::DataSource dtsCaleComp{&cdsCaleComp};
    hostfw::DataSource dtsPeriEntr{&qryPeriEntr};
    hostfw::DataSource dtsFilialDest{&qryFilialDest};
    hostfw::DataSource dtsPrevExporta{&cdsPrevExporta};

    // The selector owns the groupings (cdsGrupFili / dtsGrupFili) and the members of the
    // grouping (cdsFiliAgrupFili / dtsFiliAgrupFili).
    cmp::BranchGroupingSelector& grouping() const { return *m_grouping; }

    bool boPrimAtivacao = false;

    // Where the animation panel rests (hidden) and where it shows during the export.
    static constexpr int kAnimacaoLeft = 32;
    static constexpr int kAnimacaoTopShown = 21;
    static constexpr int kAnimacaoTopHidden = 157;

    // Composition, one part per area of the screen.
    void buildOrigin();
    void buildRangeAndPeriodicities();
    void buildDestination();
    void buildAnimation();
    void buildDataAccess();
    void buildMessages();
    void connectHandlers();

    // Writes the origin code back adjusted to its 4 characters and opens qryFilial on it;
    // returns the code.
    std::string openOriginBranch();
    // GetCaleCompExp with the two texts, its packet loaded into cdsCaleComp.
    void getCaleCompExp(const std::string& branch, const std::string& all);
    void showAnimation();
    void hideAnimation();

    hostfw::TNetConnection& netCaleComp;
    std::unique_ptr<cmp::BranchGroupingSelector> m_grouping;
};
