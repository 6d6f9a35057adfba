#pragma once

// The base form first: this moc cannot parse <compare> when it is the first library header it
// meets, and day_of.h starts with it.
#include "platform/ui/tfrm_padrao_grid.h"

#include "calendar/day_of.h"
#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"
#include "platform/db/query.h"
#include "platform/net/net_connection.h"

#include "platform/ui/tdb_calendar.h"

#include <nlohmann/json.hpp>

#include <array>
#include <map>
#include <optional>
#include <string>

class QAction;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;

namespace hostfw {
class TBtnPesquisa;
class TButtonFlat;
class TMaskEdit;
class TSpinEdit;
} // namespace hostfw

// The purchase calendar screen (CMP01100): one branch, one delivery periodicity and one year
// shown as twelve month calendars with the delivery days marked, and the commands that add,
// remove and calculate delivery days. Its server connection netCaleComp is the package's, handed
// to it at creation and opened from FormCreate to FormClose; it owns its data sets and its
// look-up queries. Every handler runs on the
// UI thread, called from a guarded event entry point; failures abort with EAbort after their
// message.
class TfrmCaleComp : public hostfw::TfrmPadraoGrid {
    Q_OBJECT
    Q_DISABLE_COPY(TfrmCaleComp)
public:
    // server: the package's connection, which outlives the screen.
    explicit TfrmCaleComp(hostfw::TNetConnection& server, QWidget* parent = nullptr);
    ~TfrmCaleComp() override;

    // Brings the header in line with boConsulta and stFilialC when a later IniProc changed
    // them (the launcher runs it when the screen comes forward without a new activation).
    void followMode();

protected:
    using DayOf = cmp::DayOf;

    // Creation, activation, closing and loading.
    void FormCreate() override;
    void FormActivate() override;
    void FormClose(CloseAction& action) override;
    void GetCaleComp();
    void GetPesqCaleComp();
    void sbtVerificarClick() override;
    void cdsCaleCompAfterOpen();
    void cdsCaleCompAuxBeforeGetRecords();
    // Where each loaded day came from: tool tips and marks of the month calendars.
    void GetOrigCaleComp();

    // Year view.
    void dtsPadraoStateChange() override;
    void GenericOnEnter(hostfw::TDBCalendar* sender);
    void GenericChange(hostfw::TDBCalendar* sender);
    void Habilitar(bool enable);
    void panRestIngeEnter();
    void speYearChange();

    // Header fields.
    void medCdFilialChange();
    void medCdPeriodicidadeChange();
    void medCdFilialEnter();
    void medCdPeriodicidadeEnter();
    void speYearEnter();
    void medCdFilialExit();
    void medCdPeriodicidadeExit();
    void medCdPeriodicidadeKeyPress(QChar& key);
    void speYearKeyPress(QChar& key);
    void speYearExit();
    void btpFilialBeforePesq();
    void btpFilialAfterPesq();
    void btpServicoBeforePesq();
    void btpServicoAfterPesq();
    std::string qryPeriIDTIPODIAGetText(const hostfw::Field& field) const;
    void panRestIngeExit();
    void Vd_CdFilial(bool emptyIsError);
    void Vd_CdPeriodicidade(bool emptyIsError);
    void Vd_Year();
    static std::string AjustaPeri(const std::string& code);
    void AtualizaQry();

    // Recording delivery days.
    void sbtIncluirClick() override;
    void sbtConfirmarClick() override;
    void sbtCancelarClick() override;
    void cdsCaleCompBeforeInsert();
    void cdsCaleCompAfterInsert();
    void cdsCaleCompBeforePost();
    void cdsCaleCompAfterPost();

    // Removing deliveries.
    void sbtExcluirClick() override;
    void mnuDiaClick();
    void mnuMesClick();
    void mnuAnoClick();

    // Calculating deliveries.
    void CalculaEntregas(hostfw::TButtonFlat* sender);
    void mnuCalcAnoClick();
    void mnuCalcMesClick();

    // Listing and export.
    void sbtImprimirClick() override;
    void sbtExportarClick(hostfw::TButtonFlat* sender);
    void mnuExportarClick();

    // The change history of the loaded branch and periodicity, with undo.
    void mnuHistoricoClick();

private:
    // Tool bar and menus added to the base form's.
    hostfw::TButtonFlat* sbtCalcAno;
    hostfw::TButtonFlat* sbtExportar;
    hostfw::TButtonFlat* sbtCalcMes;
    QAction* mnuCalcAno;
    QAction* mnuExportar;
    QAction* mnuCalcMes;
    QAction* mnuHistorico;
    QMenu* pmnExcluir;
    QAction* mnuDia;
    QAction* mnuMes;
    QAction* mnuAno;

    // Header.
    QFrame* panRestInge;
    QLabel* lblFilial;
    hostfw::TMaskEdit* medCdFilial;
    hostfw::TBtnPesquisa* btpFilial;
    QLineEdit* edtNmFilial;
    QLabel* lblPeriodicidade;
    hostfw::TMaskEdit* medCdPeriodicidade;
    hostfw::TBtnPesquisa* btpServico;
    QLineEdit* edtNmServico;
    QLabel* lblYear;
    hostfw::TSpinEdit* speYear;
    QGroupBox* grbLegenda;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3; // days not saved yet
    QLabel* lblRegraFeriado; // the loaded periodicity's holiday rule

    // Year view: index 0 is January.
    QWidget* tshCalendario;
    QFrame* panFormulario;
    QScrollArea* scbFormulario;
    std::array<QLabel*, 12> lbl{};
    std::array<hostfw::TDBCalendar*, 12> dbc{};

    // Data sets first: the data sources below observe them and must go before them.
    hostfw::ClientDataSet cdsCaleComp{"cdsCaleComp"};
    hostfw::ClientDataSet cdsCaleCompAux{"cdsCaleCompAux"};
    hostfw::ClientDataSet cdsPesqCaleComp{"cdsPesqCaleComp"};
    hostfw::db::TADOIBQuery qryFilial{"qryFilial"};
    hostfw::db::TADOIBQuery qryPeri{"qryPeri"};
    hostfw::db::TADOIBQuery qryDiasEntr{"qryDiasEntr"};
    hostfw::db::TADOIBQuery qryVerificaDiaUtil{"qryVerificaDiaUtil"};
    hostfw::DataSource dtsFilial{&qryFilial};
    hostfw::DataSource dtsPeri{&qryPeri};

    // The package's server connection, open from FormCreate to FormClose.
    hostfw::TNetConnection& netCaleComp;

    // Composition, one part per area of the screen.
    void buildToolBarAndMenus();
    void buildHeader();
    void buildYearView();
    void buildDataAccess();
    void buildMessages();
    void buildOriginLegend(QGridLayout* legend);
    QLabel* buildHolidayRuleLabel(QWidget* parent);
    void connectHandlers();
    hostfw::TDBCalendar::DayNote originNote(const std::map<std::string, nlohmann::json>& day)
        const;
    void showHolidayRule();

    // The calendar the commands work on: the first, in month order, painted in the window
    // colour; nullptr when none is.
    hostfw::TDBCalendar* selectedCalendar() const;
    std::optional<DayOf> selectedDate() const;
    // The selected calendar, or a silent abort when there is none (a command then does
    // nothing).
    hostfw::TDBCalendar& requireSelected() const;
    static DayOf dayOf(const hostfw::TDBCalendar& calendar);
    static hostfw::Date toDate(const DayOf& day);
    void setSelectedLook(int month, bool selected);
    void setCalendarsEnabled(bool enabled);
    // The months show the loaded calendar's days only while the header names that calendar;
    // under a branch or periodicity typed or picked since, they show none (as before a first
    // load) until it is loaded or the header names the loaded one again.
    bool headerShowsLoaded() const;
    void followHeaderDays();
    void scbFormularioEnter();
    void attachCalendarChange(hostfw::TDBCalendar* calendar, bool attach);
    QWidget* focusedControl() const;
    bool headerHasFocus() const;
    void runStateHandlerDirectly();
    void postPending();
    // Closes and loads the calendar again; days still waiting in the change log are dropped,
    // and the user is told which.
    void reload();
    // The same when the user asked for the drop (Verificar, Cancelar).
    void discardPendingAndReload();
    // Closing drops the days not sent yet (refused saves, an insert under way): the user says
    // whether to, and a No keeps the screen open with them. True when there is nothing to drop.
    bool discardOnCloseAgreed();
    // Added days the server has not accepted yet, as dd/mm/yyyy.
    std::vector<std::string> pendingDays() const;
    // A change is sent only for the branch and periodicity the header shows, has validated
    // and has loaded; otherwise the command is refused with a message.
    void requireLoadedHeader() const;
    // The header's branch as the mode wants it (the consulted branch, fixed, or the
    // processing branch), and the same again when a later IniProc changed the mode.
    void showModeBranch();
    // What the three removals check first: the selected calendar's day (a silent abort when
    // none is selected), when the data set is browsing, the header names the loaded calendar
    // and the user confirms the removal; nullopt when the removal does not go on.
    std::optional<DayOf> confirmedDeletionDay();
    void deleteOnServer(const std::string& method, const std::vector<hostfw::CallArg>& args);

    bool boPrimAtivacao = true;
    // The mode and branch the header was set up for.
    bool m_headerConsult = false;
    std::string m_headerBranch;
    // Branch and periodicity of the calendar last loaded.
    std::string m_loadedBranch;
    std::string m_loadedPeriodicity;
    bool boDiaEntrega = false;
    bool boMesEntrega = false;
    bool boAnoEntrega = false;
    // What Habilitar last asked of the year view.
    bool m_yearViewEnabled = false;

    // Values handed to the server by reference by the delete and calculate commands; what
    // the server writes back stays here.
    hostfw::Date m_refDate;
    hostfw::Date m_refDataProc;
    std::string m_refMonth;
    std::string m_refYear;
    int m_refMonths = 0;
};
