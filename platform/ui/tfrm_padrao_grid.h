#pragma once

#include "platform/core/messages.h"
#include "platform/data/data_source.h"

#include <QWidget>

class QAction;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QTabWidget;
class QTableView;
class QVBoxLayout;

namespace hostfw {

class DataSetModel;
class FocusTracker;
class TButtonFlat;

// The host's standard maintenance form, an MDI child: a tool bar (panMenu) with the
// maintenance buttons and the screen code, a maintenance menu, a place for the screen's header
// panel, a page control with the grid page, and a navigator panel. The data source dtsPadrao
// drives the commands through dtsPadraoStateChange.
//
// Creation has two phases, since virtual handlers cannot run from a constructor: construct,
// then create(), which runs FormCreate and lets its exceptions pass (the launcher sees a
// failed creation and deletes the form; nothing is shown by create() itself). FormActivate
// runs at the first show and at every later activation (of its MDI subwindow, or of its own
// window when it is one); FormClose when it is closed. Every button, menu item and key runs
// its handler inside runGuarded.
//
// Keys, while the focus is in the form: Insert Incluir, Delete Excluir, Ctrl+Enter Confirmar,
// Esc Cancelar, F5 Verificar (through their menu items), Ctrl+P Imprimir, Ctrl+W Fechar
// (through their buttons), F1 Ajuda. A disabled command's key does nothing.
//
// A derived screen whose own members are bound to dtsPadrao (its data sets) unbinds them in
// its destructor: the base's child widgets are deleted first here, dtsPadrao after.
class TfrmPadraoGrid : public QWidget {
    Q_OBJECT
public:
    enum CloseAction { caNone, caHide, caFree, caMinimize };

    explicit TfrmPadraoGrid(QWidget* parent = nullptr);
    ~TfrmPadraoGrid() override;

    void create();
    FocusTracker* focusTracker() const { return m_focusTracker; }

    // Inserts a tool-bar button right after another one (nullptr: at the end of the
    // buttons, before the screen code).
    void insertToolButton(TButtonFlat* button, QWidget* after);
    // Where a screen puts its header panel: between the tool bar and the page control.
    QVBoxLayout* headerLayout() const { return m_headerLayout; }
    QVBoxLayout* mainLayout() const { return m_mainLayout; }
    QHBoxLayout* toolBarLayout() const { return m_toolBarLayout; }
    DataSetModel* gridModel() const { return m_gridModel; }

    // The base rules: in browse Include, Change, Delete, Search and Verify enabled, Confirm
    // and Cancel disabled; in edit or insert the reverse; inactive, all disabled.
    // Menu items take the state of their buttons.
    void applyBaseStateRules();

    QFrame* panMenu;
    TButtonFlat* sbtIncluir;
    TButtonFlat* sbtAlterar;
    TButtonFlat* sbtExcluir;
    TButtonFlat* sbtProcurar;
    TButtonFlat* sbtVerificar;
    TButtonFlat* sbtCancelar;
    TButtonFlat* sbtConfirmar;
    TButtonFlat* sbtImprimir;
    TButtonFlat* sbtAjuda;
    TButtonFlat* sbtFechar;
    QLabel* lblCodTela;

    QMenuBar* mnuPrincipal;
    QMenu* mnuManutencao;
    QAction* mnuIncluir;
    QAction* mnuAlterar;
    QAction* mnuExcluir;
    QAction* mnuProcurar;
    QAction* mnuVerificar;
    QAction* mnuCancelar;
    QAction* mnuConfirmar;

    QTabWidget* pgcPadrao;
    QWidget* tshGrid;
    QTableView* dbgPadrao;
    QWidget* panNavigator;

    hostfw::DataSource dtsPadrao;
    hostfw::TMessages msgPadrao;
    hostfw::TMessages msgMensagensPadroes;

    int helpContext = 0;
    QString helpFile;

    virtual void FormCreate();
    virtual void FormActivate();
    virtual void FormClose(CloseAction& action);
    virtual void dtsPadraoStateChange();
    virtual void sbtIncluirClick();
    virtual void sbtAlterarClick();
    virtual void sbtExcluirClick();
    virtual void sbtProcurarClick();
    virtual void sbtVerificarClick();
    virtual void sbtCancelarClick();
    virtual void sbtConfirmarClick();
    virtual void sbtImprimirClick();
    virtual void sbtAjudaClick();
    virtual void sbtFecharClick();

signals:
    // After FormClose allowed the close.
    void formClosed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildToolBar();
    void buildMenu();
    void buildPages();
    void bind(TButtonFlat* button, QAction* action, void (TfrmPadraoGrid::*handler)());
    void bindKeys();
    void leaveMenuBar();
    void activated();
    void watchSubWindow();

    QVBoxLayout* m_mainLayout;
    QHBoxLayout* m_toolBarLayout;
    QVBoxLayout* m_headerLayout;
    FocusTracker* m_focusTracker;
    DataSetModel* m_gridModel;
    bool m_shown = false;
    bool m_active = false;
    bool m_subWindowWatched = false;
};

} // namespace hostfw
