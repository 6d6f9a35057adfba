#pragma once

#include "platform/data/client_data_set.h"
#include "platform/data/data_source.h"

#include <QString>

#include <functional>
#include <string>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace hostfw {
class FocusTracker;
class TBtnPesquisa;
class TMaskEdit;
class TMessages;
class TNetConnection;
} // namespace hostfw

namespace cmp {

// The branch grouping selector shared by the listing (CMP01101) and export (CMP01102)
// screens: a grouping code typed in medAgrupFilial or picked with btnAgrupFilial, and the
// grouping's name shown in edtAgrupFilial. It owns the groupings (cdsGrupFili / dtsGrupFili)
// and the member branches of the grouping shown (cdsFiliAgrupFili / dtsFiliAgrupFili); the
// controls it builds belong to the container's widget tree.
//
// Each screen keeps the handler names as methods of its own that call the selector's method
// of the same name, and binds them with bind():
//
//   TfrmX::TfrmX() : m_grouping(settings) {
//       m_grouping.bind(*tracker, {[this] { medAgrupFilialChange(); },
//                                  [this] { medAgrupFilialExit(); },
//                                  [this] { btnAgrupFilialBeforePesq(); },
//                                  [this] { btnAgrupFilialAfterPesq(); }});
//   }
//   void TfrmX::medAgrupFilialChange() { m_grouping.medAgrupFilialChange(); }
//   void TfrmX::medAgrupFilialExit() { Vd_AgrupFilial(); }
//   void TfrmX::Vd_AgrupFilial() { m_grouping.Vd_AgrupFilial(); }
//   ... btnAgrupFilialBeforePesq, btnAgrupFilialAfterPesq the same way.
//
// Server calls go through the screen's connection (Settings::connection), each judged by
// CheckResultServ(result, true, 0).
// Failures abort (EAbort after the message) and travel to the caller's event guard. The
// selector caches nothing: every exit from a non-blank code and every opening of the lookup
// fetches the groupings again. UI thread only.
class BranchGroupingSelector {
public:
    // What differs between the two screens.
    struct Settings {
        // The group box the controls go into, in one row: [label] code, lookup button, name.
        QGroupBox* container = nullptr;
        // A label bound to the code field, put in front of it (export: "Agrupamento de
        // Filial", objectName lblAgrupFilial); empty for none (listing).
        QString label;
        // Edit mask of the code field: listing "9999999999;9; ", export none ("").
        QString editMask;
        // Initial text of the code field: listing ten blanks, export "".
        QString initialText;
        // The screen's catalogue; its "AgrupFili_NCAD" is the not-found message. Not owned;
        // must outlive the selector's use.
        const hostfw::TMessages* catalogue = nullptr;
        // Empties the screen's chosen-branch text made under the current grouping (listing
        // stListaFili, export stListaFiliDest). Runs on every change of the code text.
        std::function<void()> emptyChosenBranches;
        // The member-branch method: listing "GetFiliAgrupFili", export "GetFiliAgrupFiliOper".
        std::string memberMethod = "GetFiliAgrupFili";
        // Display width of CDFILIAL in cdsFiliAgrupFili (export 8); 0 for the default.
        int memberCodeWidth = 0;
        // The connection for the calls: the screen's netCaleComp. Not owned; must outlive the
        // selector.
        hostfw::TNetConnection* connection = nullptr;
    };

    // The screen's handlers, run by the controls' events.
    struct Handlers {
        std::function<void()> medAgrupFilialChange; // OnChange of medAgrupFilial
        std::function<void()> medAgrupFilialExit;   // OnExit of medAgrupFilial
        std::function<void()> btnAgrupFilialBeforePesq;
        std::function<void()> btnAgrupFilialAfterPesq;
    };

    // Builds the controls in the container and sets the code field to its initial text (no
    // change handler is bound yet, so that sets nothing else).
    explicit BranchGroupingSelector(Settings settings);
    ~BranchGroupingSelector();
    BranchGroupingSelector(const BranchGroupingSelector&) = delete;
    BranchGroupingSelector& operator=(const BranchGroupingSelector&) = delete;

    // Binds the events: the code field's change and (through the screen's focus tracker) exit,
    // and the lookup's before- and after-search.
    void bind(hostfw::FocusTracker& tracker, Handlers handlers);

    const Settings& settings() const { return m_settings; }

    // The grouping code as the field shows it (the listing's mask keeps unfilled places as
    // blanks), and whether it is blank (EmptyString).
    std::string code() const;
    bool blank() const;

    // The behaviour behind the screens' handlers of the same names.
    // Empties the chosen-branch text and clears the name.
    void medAgrupFilialChange();
    // Blank code: nothing. Otherwise fetches the groupings (busy indicator kind 6), writes the
    // code back brought to 10 characters (Ajusta; a change when it differs), and shows the
    // name of the grouping of that code (letter case ignored), or "AgrupFili_NCAD" through
    // AbortWith. On every failure the focus goes back to the code field.
    void Vd_AgrupFilial();
    // Fetches the groupings for the lookup (busy indicator kind 6); a failure stops the
    // lookup and leaves the focus where it is.
    void btnAgrupFilialBeforePesq();
    // Shows the picked row's code (a change of the field) and then its name.
    void btnAgrupFilialAfterPesq();

    // GetAgruFili into cdsGrupFili, replacing its content (no busy indicator).
    void GetAgruFili();
    // The member-branch method with the code as the field shows it and the session's
    // operator, into cdsFiliAgrupFili (no busy indicator; a caller whose screen waits on it
    // shows one).
    void loadMembers();
    // Closes cdsFiliAgrupFili and creates it anew with its fields and no rows.
    void emptyMembers();

    QGroupBox* container() const { return m_settings.container; }
    QLabel* lblAgrupFilial = nullptr; // only with Settings::label
    hostfw::TMaskEdit* medAgrupFilial = nullptr;
    hostfw::TBtnPesquisa* btnAgrupFilial = nullptr;
    QLineEdit* edtAgrupFilial = nullptr;

    // Data sets first: the data sources observe them and must go before them.
    hostfw::ClientDataSet cdsGrupFili{"cdsGrupFili"};
    hostfw::ClientDataSet cdsFiliAgrupFili{"cdsFiliAgrupFili"};
    hostfw::DataSource dtsGrupFili{&cdsGrupFili};
    hostfw::DataSource dtsFiliAgrupFili{&cdsFiliAgrupFili};

private:
    void buildControls();
    void buildDataSets();
    hostfw::TNetConnection& connection() const;

    Settings m_settings;
};

} // namespace cmp
