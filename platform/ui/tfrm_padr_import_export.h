#pragma once

#include <QDialog>

#include "platform/core/host_ui.h"
#include "platform/core/messages.h"

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace hostfw {

class FocusTracker;
class TButtonFlat;

// The host's import/export form: a modal dialog with the input box grbDadosRel on the left
// and the button column panMenu on the right, whose panel panBotoes holds the action button
// sbtImportExport and the help button; the screen code lblCodTela below them; the pictures
// Image1 (export) and Image2 (import), hidden, from which a screen takes the action button's
// glyph; and a progress panel panProgresso with pgbProgresso, hidden until a screen uses it.
//
// Creation has two phases, since virtual handlers cannot run from a constructor: construct,
// then create(), which runs FormCreate once and lets its exceptions pass. FormActivate runs at
// the first show and at every later activation of the dialog. Runs through HostUi::runModal
// (ModalForm). The action button, F1 and the help button run their handlers inside runGuarded.
class TfrmPadrImportExport : public QDialog, public hostfw::ModalForm {
    Q_OBJECT
public:
    explicit TfrmPadrImportExport(QWidget* parent = nullptr);
    ~TfrmPadrImportExport() override;

    void create();
    FocusTracker* focusTracker() const { return m_focusTracker; }
    // The layout of grbDadosRel, for the screen's input controls.
    QVBoxLayout* dataLayout() const { return m_dataLayout; }

    // ModalForm.
    std::string formName() const override;
    void execModal() override;
    void showModeless() override;
    void closeForm() override;

    QGroupBox* grbDadosRel;
    QFrame* panMenu;
    QFrame* panBotoes;
    TButtonFlat* sbtImportExport;
    TButtonFlat* sbtAjuda;
    QLabel* Image1;
    QLabel* Image2;
    QFrame* panProgresso;
    QProgressBar* pgbProgresso;
    QLabel* lblCodTela;

    hostfw::TMessages msgPadrao;
    int helpContext = 0;
    QString helpFile;

    virtual void FormCreate();
    virtual void FormActivate();
    virtual void sbtImportExportClick();
    // Opens the help page of helpContext.
    virtual void sbtAjudaClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildButtonColumn();
    void activated();

    FocusTracker* m_focusTracker;
    QVBoxLayout* m_dataLayout;
    bool m_created = false;
    bool m_shown = false;
    bool m_active = false;
};

} // namespace hostfw
