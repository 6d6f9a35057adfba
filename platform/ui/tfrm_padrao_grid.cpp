/*
 * Builds a maintenance form around one data source: menu, tool bar, grid page and record
 * navigator, with command handlers that act on the data set bound to dtsPadrao. A click or menu
 * choice goes through bind() into a guarded handler, the handler changes the data set, and the
 * source's state change comes back through dtsPadraoStateChange to enable or disable the commands.
 * The keys trigger the same menu items and buttons, so they obey the same rules. Activation
 * arrives from the first show, the MDI sub-window or the window itself, and m_active merges these
 * into one FormActivate. Closing asks FormClose what to do with the form.
 */
#include "platform/ui/tfrm_padrao_grid.h"

#include "platform/core/guard.h"
#include "platform/core/host_ui.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/close_key.h"
#include "platform/ui/data_set_model.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/help_viewer.h"
#include "platform/ui/tbutton_flat.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

using hostfw::ClientDataSet;

namespace hostfw {

// The build order matters: the menu and tool bar must exist before bind() and bindKeys() use their
// pointers, and the order in which parts join m_mainLayout is their order from top to bottom. The
// header layout stays empty here and takes its place between the tool bar and the pages.
TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent)
    : QWidget(parent), m_mainLayout(new QVBoxLayout(this)), m_toolBarLayout(nullptr),
      m_headerLayout(new QVBoxLayout), m_focusTracker(new FocusTracker(this)),
      m_gridModel(new DataSetModel(this))
{
    accessibility::install();
    setObjectName(QStringLiteral("frmPadraoGrid"));
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->setSpacing(0);
    // The part before the bar is the key that sbtExcluirClick passes to ShowMsg, so the two must
    // be changed together.
    msgMensagensPadroes.add("Excl|Confirma Exclusão?");

    buildMenu();
    buildToolBar();
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(0);
    m_mainLayout->addLayout(m_headerLayout);
    buildPages();

    bind(sbtIncluir, mnuIncluir, &TfrmPadraoGrid::sbtIncluirClick);
    bind(sbtAlterar, mnuAlterar, &TfrmPadraoGrid::sbtAlterarClick);
    bind(sbtExcluir, mnuExcluir, &TfrmPadraoGrid::sbtExcluirClick);
    bind(sbtProcurar, mnuProcurar, &TfrmPadraoGrid::sbtProcurarClick);
    bind(sbtVerificar, mnuVerificar, &TfrmPadraoGrid::sbtVerificarClick);
    bind(sbtCancelar, mnuCancelar, &TfrmPadraoGrid::sbtCancelarClick);
    bind(sbtConfirmar, mnuConfirmar, &TfrmPadraoGrid::sbtConfirmarClick);
    // Printing, help and closing have no menu item, hence the null action.
    bind(sbtImprimir, nullptr, &TfrmPadraoGrid::sbtImprimirClick);
    bind(sbtAjuda, nullptr, &TfrmPadraoGrid::sbtAjudaClick);
    bind(sbtFechar, nullptr, &TfrmPadraoGrid::sbtFecharClick);
    bindKeys();

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    // The shortcut works only while the focus is inside this form, so several forms open in one
    // main window do not compete for F1.
    f1->setContext(Qt::WidgetWithChildrenShortcut);
    connect(f1, &QShortcut::activated, this,
            [this] { hostfw::runGuarded([this] { sbtAjudaClick(); }); });

    dtsPadrao.onStateChange = [this](hostfw::DataSource&) {
        hostfw::runGuarded([this] { dtsPadraoStateChange(); });
    };
    m_gridModel->setDataSource(&dtsPadrao);
    // No state change has been reported yet, so the commands are set once by hand from the
    // source's current state.
    applyBaseStateRules();
}

TfrmPadraoGrid::~TfrmPadraoGrid()
{
    // Controls bound to dtsPadrao go first, while it still exists.
    dtsPadrao.onStateChange = nullptr;
    // The model is a child object but no widget, so the loop below leaves it to the QObject
    // destructor, which runs after dtsPadrao is gone. It has to let go of the source here.
    m_gridModel->setDataSource(nullptr);
    // Direct children are enough, since deleting each one deletes its own subtree. A recursive
    // list would hold pointers to widgets already deleted with their parents.
    const auto children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
}

void TfrmPadraoGrid::buildMenu()
{
    mnuPrincipal = new QMenuBar(this);
    mnuPrincipal->setObjectName(QStringLiteral("mnuPrincipal"));
    mnuManutencao = mnuPrincipal->addMenu(QStringLiteral("&Manutenção"));
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    auto item = [this](const char* name, const QString& text) {
        QAction* a = mnuManutencao->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuIncluir = item("mnuIncluir", QStringLiteral("&Incluir"));
    mnuAlterar = item("mnuAlterar", QStringLiteral("&Alterar"));
    mnuExcluir = item("mnuExcluir", QStringLiteral("&Excluir"));
    mnuProcurar = item("mnuProcurar", QStringLiteral("&Procurar"));
    mnuVerificar = item("mnuVerificar", QStringLiteral("&Verificar"));
    mnuCancelar = item("mnuCancelar", QStringLiteral("&Cancelar"));
    mnuConfirmar = item("mnuConfirmar", QStringLiteral("C&onfirmar"));
    m_mainLayout->setMenuBar(mnuPrincipal);
    // aboutToHide is emitted while the menu is still open. The queued connection delays
    // leaveMenuBar until the menu has closed or the user has moved to a neighbouring one, which is
    // what it tests.
    connect(mnuManutencao, &QMenu::aboutToHide, this, &TfrmPadraoGrid::leaveMenuBar,
            Qt::QueuedConnection);
}

void TfrmPadraoGrid::buildToolBar()
{
    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    m_toolBarLayout = new QHBoxLayout(panMenu);
    m_toolBarLayout->setContentsMargins(2, 2, 2, 2);
    m_toolBarLayout->setSpacing(1);
    using G = TButtonFlat::Glyph;
    auto button = [this](const char* name, const char* hint, G glyph) {
        auto* b = new TButtonFlat(QString::fromLatin1(name), QString::fromUtf8(hint), glyph,
                                  panMenu);
        m_toolBarLayout->addWidget(b);
        return b;
    };
    sbtIncluir = button("sbtIncluir", "Incluir", G::Include);
    sbtAlterar = button("sbtAlterar", "Alterar", G::Change);
    sbtExcluir = button("sbtExcluir", "Excluir", G::Delete);
    sbtProcurar = button("sbtProcurar", "Procurar", G::Search);
    sbtVerificar = button("sbtVerificar", "Verificar", G::Verify);
    sbtCancelar = button("sbtCancelar", "Cancelar", G::Cancel);
    sbtConfirmar = button("sbtConfirmar", "Confirmar", G::Confirm);
    sbtImprimir = button("sbtImprimir", "Imprimir", G::Print);
    sbtAjuda = button("sbtAjuda", "Ajuda", G::Help);
    sbtFechar = button("sbtFechar", "Fechar", G::Close);
    // The stretch takes the spare width and pushes the screen code to the right edge;
    // insertToolButton places its buttons by index, so they can stay left of it.
    m_toolBarLayout->addStretch(1);
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    m_toolBarLayout->addWidget(lblCodTela);
    m_mainLayout->addWidget(panMenu);
}

void TfrmPadraoGrid::buildPages()
{
    pgcPadrao = new QTabWidget(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    tshGrid = new QWidget(pgcPadrao);
    tshGrid->setObjectName(QStringLiteral("tshGrid"));
    auto* gridLayout = new QVBoxLayout(tshGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    dbgPadrao = new QTableView(tshGrid);
    dbgPadrao->setObjectName(QStringLiteral("dbgPadrao"));
    dbgPadrao->setModel(m_gridModel);
    dbgPadrao->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The grid opens no cell editors; records change through the commands and the controls a
    // screen binds to dtsPadrao.
    dbgPadrao->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridLayout->addWidget(dbgPadrao);
    pgcPadrao->addTab(tshGrid, QStringLiteral("Grade"));
    m_mainLayout->addWidget(pgcPadrao, 1);

    panNavigator = new QWidget(this);
    panNavigator->setObjectName(QStringLiteral("panNavigator"));
    auto* nav = new QHBoxLayout(panNavigator);
    nav->setContentsMargins(2, 2, 2, 2);
    // The step is a pointer to a ClientDataSet method, so one lambda serves all four buttons. The
    // data set is fetched at each click, so a data set bound later is the one that moves, and a
    // missing or closed one is left alone.
    auto navButton = [&](const char* name, const QString& text, void (ClientDataSet::*step)()) {
        auto* b = new QToolButton(panNavigator);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setAutoRaise(true);
        // Without focus of its own, a navigator button leaves the keyboard focus in the control
        // the user was working in.
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, step] {
            hostfw::runGuarded([this, step] {
                if (ClientDataSet* ds = dtsPadrao.dataSet(); ds && ds->active())
                    (ds->*step)();
            });
        });
        nav->addWidget(b);
    };
    navButton("navFirst", QStringLiteral("|<"), &ClientDataSet::first);
    navButton("navPrior", QStringLiteral("<"), &ClientDataSet::prior);
    navButton("navNext", QStringLiteral(">"), &ClientDataSet::next);
    navButton("navLast", QStringLiteral(">|"), &ClientDataSet::last);
    nav->addStretch(1);
    m_mainLayout->addWidget(panNavigator);
}

// Button and menu item share one guarded call, so both behave alike and an exception from the
// handler does not pass into Qt's signal delivery. The action may be null; the button may not.
void TfrmPadraoGrid::bind(TButtonFlat* button, QAction* action,
                          void (TfrmPadraoGrid::*handler)())
{
    auto run = [this, handler] { hostfw::runGuarded([this, handler] { (this->*handler)(); }); };
    connect(button, &QToolButton::clicked, this, run);
    if (action)
        connect(action, &QAction::triggered, this, run);
}

// A menu opened from the keyboard and closed with Esc would leave the menu bar holding the
// keys until a second Esc; the focus goes back to the control at once instead.
void TfrmPadraoGrid::leaveMenuBar()
{
    // Without focus the menu bar holds no keys, for example after the menu was closed by a click,
    // and there is nothing to undo.
    if (!mnuPrincipal->hasFocus())
        return;
    for (QAction* top : mnuPrincipal->actions())
        if (top->menu() && top->menu()->isVisible())
            return; // moved on to another menu of the bar
    // The event goes straight to the menu bar and not through shortcut handling, so it does not
    // trigger mnuCancelar, whose key is Esc as well. sendEvent returns after delivery, which is
    // why a local event object is enough.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(mnuPrincipal, &esc);
}

void TfrmPadraoGrid::bindKeys()
{
    // A menu command's keys belong to its menu item, so they follow its enabled state and its
    // handler; the form holds the items too, so the keys work wherever its focus is (and only
    // there, with several screens open).
    const std::pair<QAction*, QList<QKeySequence>> items[] = {
        {mnuIncluir, {QKeySequence(Qt::Key_Insert)}},
        {mnuExcluir, {QKeySequence(Qt::Key_Delete)}},
        {mnuVerificar, {QKeySequence(Qt::Key_F5)}},
        // Shown as "Ctrl+Enter", the name on the key; the main Enter key is Return to Qt.
        {mnuConfirmar, {QKeySequence(Qt::CTRL | Qt::Key_Enter),
                        QKeySequence(Qt::CTRL | Qt::Key_Return)}},
        {mnuCancelar, {QKeySequence(Qt::Key_Escape)}}};
    for (const auto& [item, keys] : items) {
        // The first key of a list is the one shortcut() returns, and the tool tips below use it.
        // For mnuConfirmar that is Ctrl+Enter; putting Ctrl+Return first would change the text.
        item->setShortcuts(keys);
        item->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(item);
    }
    // The others click their button, which does nothing while it is disabled.
    auto* printKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    printKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(printKey, &QShortcut::activated, sbtImprimir, &QAbstractButton::click);
    // Ctrl+W runs sbtFecharClick as the button does.
    bindCloseKey(*this, [this] { sbtFechar->click(); });

    // Each button's tool tip names the key that runs it.
    const std::pair<TButtonFlat*, QKeySequence> buttonKeys[] = {
        {sbtIncluir, mnuIncluir->shortcut()},     {sbtExcluir, mnuExcluir->shortcut()},
        {sbtVerificar, mnuVerificar->shortcut()}, {sbtConfirmar, mnuConfirmar->shortcut()},
        {sbtCancelar, mnuCancelar->shortcut()},   {sbtImprimir, printKey->key()},
        {sbtAjuda, QKeySequence(Qt::Key_F1)},     {sbtFechar, QKeySequence(Qt::CTRL | Qt::Key_W)}};
    // sbtAlterar and sbtProcurar are absent from the table because no key is assigned to them
    // here.
    for (const auto& [button, key] : buttonKeys)
        button->setKey(key);
}

// Places a screen's button directly to the right of another one. With the base buttons alone,
// sbtIncluir has index 0, so a button after it goes to 1. If the given widget is not in the tool
// bar, sbtFechar at index 9 is used and the button goes to 10, still before the stretch.
void TfrmPadraoGrid::insertToolButton(TButtonFlat* button, QWidget* after)
{
    button->setParent(panMenu);
    int index = m_toolBarLayout->indexOf(after);
    if (index < 0)
        index = m_toolBarLayout->indexOf(sbtFechar);
    m_toolBarLayout->insertWidget(index + 1, button);
    // Changing the parent hides a widget, so it has to be shown again explicitly.
    button->show();
}

// FormCreate runs unguarded, so its exception reaches the caller of create().
void TfrmPadraoGrid::create()
{
    FormCreate();
}

// Browse enables the five record commands, Edit and Insert enable cancel and confirm, and in other
// states, such as a closed data set, all seven are off. Button and action must change together
// because the keys hang on the action. A disabled action also releases its key: during Edit,
// Delete goes to the focused input and does not delete the record.
void TfrmPadraoGrid::applyBaseStateRules()
{
    const ClientDataSet::State state = dtsPadrao.state();
    const bool browse = state == ClientDataSet::State::Browse;
    const bool editing =
        state == ClientDataSet::State::Edit || state == ClientDataSet::State::Insert;
    const std::pair<TButtonFlat*, QAction*> browseCommands[] = {
        {sbtIncluir, mnuIncluir}, {sbtAlterar, mnuAlterar}, {sbtExcluir, mnuExcluir},
        {sbtProcurar, mnuProcurar}, {sbtVerificar, mnuVerificar}};
    for (const auto& [button, action] : browseCommands) {
        button->setEnabled(browse);
        action->setEnabled(browse);
    }
    for (const auto& [button, action] : {std::pair{sbtCancelar, mnuCancelar},
                                          std::pair{sbtConfirmar, mnuConfirmar}}) {
        button->setEnabled(editing);
        action->setEnabled(editing);
    }
}

void TfrmPadraoGrid::FormCreate()
{
    applyBaseStateRules();
}

void TfrmPadraoGrid::FormActivate() {}

// Sets the outcome that closeEvent carries out; caFree deletes the form once it is closed.
void TfrmPadraoGrid::FormClose(CloseAction& action)
{
    action = caFree;
}

void TfrmPadraoGrid::dtsPadraoStateChange()
{
    applyBaseStateRules();
}

void TfrmPadraoGrid::sbtIncluirClick()
{
    if (ClientDataSet* ds = dtsPadrao.dataSet())
        ds->append();
}

void TfrmPadraoGrid::sbtAlterarClick()
{
    if (ClientDataSet* ds = dtsPadrao.dataSet())
        ds->edit();
}

void TfrmPadraoGrid::sbtExcluirClick()
{
    ClientDataSet* ds = dtsPadrao.dataSet();
    // An empty data set has no record to delete, so the user is not asked for a confirmation that
    // could do nothing.
    if (!ds || !ds->active() || ds->isEmpty())
        return;
    if (msgMensagensPadroes.ShowMsg("Excl", hostfw::DialogType::Confirmation,
                                    hostfw::mbYes | hostfw::mbNo, helpContext)
        == hostfw::mrYes)
        ds->deleteRecord();
}

// Moves the grid to the first row whose text in the current column starts with a prompted
// text.
void TfrmPadraoGrid::sbtProcurarClick()
{
    ClientDataSet* ds = dtsPadrao.dataSet();
    if (!ds || !ds->active())
        return;
    // With no current cell the column is -1, and qMax turns that into the first column.
    const int column = qMax(0, dbgPadrao->currentIndex().column());
    const QString field = m_gridModel->fieldName(column);
    if (field.isEmpty())
        return;
    const auto text = hostfw::hostUi().prompt(
        "Procurar", m_gridModel->headerData(column, Qt::Horizontal).toString().toStdString(),
        "");
    // A cancelled prompt gives no value and an empty text would match as a prefix of anything, so
    // both end the search.
    if (!text || text->empty())
        return;
    // The partial key makes the text match the start of the field, and case is ignored. Record
    // numbers start at 1 and model rows at 0, so record 5 selects row 4. When nothing matches, the
    // current cell stays where it is.
    if (ds->locate(field.toStdString(), {hostfw::Variant(*text)},
                   ClientDataSet::loCaseInsensitive | ClientDataSet::loPartialKey))
        dbgPadrao->setCurrentIndex(m_gridModel->index(ds->recNo() - 1, column));
}

// Reloads the grid's model and does not post or cancel a record.
void TfrmPadraoGrid::sbtVerificarClick()
{
    m_gridModel->reload();
}

void TfrmPadraoGrid::sbtCancelarClick()
{
    if (ClientDataSet* ds = dtsPadrao.dataSet())
        ds->cancel();
}

void TfrmPadraoGrid::sbtConfirmarClick()
{
    if (ClientDataSet* ds = dtsPadrao.dataSet())
        ds->post();
}

// Prints the grid's rows as a table, through the print preview.
void TfrmPadraoGrid::sbtImprimirClick()
{
    // Title, headers and cells are escaped, so a value such as "a<b" prints as text and is not
    // read as a tag.
    QString html = QStringLiteral("<h3>%1</h3><table border=1 cellspacing=0 cellpadding=2><tr>")
                       .arg(windowTitle().toHtmlEscaped());
    for (int c = 0; c < m_gridModel->columnCount(); ++c)
        if (!dbgPadrao->isColumnHidden(c))
            html += QStringLiteral("<th>%1</th>")
                        .arg(m_gridModel->headerData(c, Qt::Horizontal).toString()
                                 .toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (int r = 0; r < m_gridModel->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        // Uses the same hidden-column test as the header row; if the two differed, values would
        // stand under the wrong titles.
        for (int c = 0; c < m_gridModel->columnCount(); ++c)
            if (!dbgPadrao->isColumnHidden(c))
                html += QStringLiteral("<td>%1</td>")
                            .arg(m_gridModel->index(r, c).data().toString().toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    // The preview may ask for painting several times, for instance after a change of page setup,
    // and each time the same document is printed. The document and printer are declared before the
    // preview, so they outlive it.
    QTextDocument doc;
    doc.setHtml(html);
    QPrinter printer;
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&doc](QPrinter* p) { doc.print(p); });
    preview.exec();
}

void TfrmPadraoGrid::sbtAjudaClick()
{
    showHelp(helpContext, this);
}

void TfrmPadraoGrid::sbtFecharClick()
{
    // In an MDI area the frame has to be closed, or it would stay behind empty. The sub-window
    // closes its inner widget first, so closeEvent decides in both branches.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

// Tab and Shift+Tab cycle through the form's own controls: the MDI frame around it would be a
// stop with no visible focus, from which Tab goes nowhere.
bool TfrmPadraoGrid::focusNextPrevChild(bool next)
{
    QWidget* start = QApplication::focusWidget();
    // With the focus outside this form there is no starting point for the walk, so Qt's normal
    // handling applies.
    if (!start || !isAncestorOf(start))
        return QWidget::focusNextPrevChild(next);
    // Follows the focus chain, a ring, until a usable stop turns up. Widgets outside the form,
    // disabled or hidden ones and those that pass their focus to a proxy are skipped. The start is
    // tested last, so a form with one stop keeps its focus there, and the walk ends after one
    // round.
    QWidget* w = start;
    do {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        const bool stop = isAncestorOf(w) && !w->focusProxy() && w->isEnabled()
                          && w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus);
        if (stop) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    } while (w != start);
    return false;
}

// Called from showEvent because the form may be put into its sub-window only after construction.
// The flag keeps a second show from connecting again, and a form without a sub-window is looked at
// anew on its next show.
void TfrmPadraoGrid::watchSubWindow()
{
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (!sub || m_subWindowWatched)
        return;
    m_subWindowWatched = true;
    connect(sub, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates, Qt::WindowStates now) {
                if (now & Qt::WindowActive)
                    activated();
                else
                    m_active = false;
            });
}

// Several sources can report the same activation. The first sets m_active and runs FormActivate;
// the others return until a deactivation or a close clears the flag.
void TfrmPadraoGrid::activated()
{
    if (m_active)
        return;
    m_active = true;
    hostfw::runGuarded([this] { FormActivate(); });
}

void TfrmPadraoGrid::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchSubWindow();
    if (!m_shown) {
        m_shown = true;
        // Waits for the first show so that controls added by the screen after the base constructor
        // are named too.
        accessibility::nameControls(this);
        activated();
    }
}

void TfrmPadraoGrid::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A form that is its own window (not in an MDI area) follows its window's activation.
    if (event->type() != QEvent::ActivationChange || qobject_cast<QMdiSubWindow*>(parentWidget()))
        return;
    // A form embedded in some other widget is no window of its own, so losing activation leaves
    // m_active set and FormActivate does not run again when the user returns.
    if (isActiveWindow())
        activated();
    else if (isWindow())
        m_active = false;
}

// Carries out the action FormClose chose. caNone and caMinimize refuse the close and return early,
// so the form stays active and formClosed is not emitted; caHide and caFree go on to the end.
void TfrmPadraoGrid::closeEvent(QCloseEvent* event)
{
    CloseAction action = caFree;
    if (!hostfw::runGuarded([&] { FormClose(action); }))
        action = caNone; // a failing FormClose keeps the form open
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    switch (action) {
    case caNone:
        event->ignore();
        return;
    case caMinimize:
        event->ignore();
        if (sub)
            sub->showMinimized();
        else
            showMinimized();
        return;
    case caHide:
        event->accept();
        // Clearing the attribute keeps the sub-window and the form inside it alive, so the hidden
        // form can be shown again.
        if (sub)
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
        break;
    case caFree:
        event->accept();
        // The attribute goes on the outermost widget: deleting the sub-window deletes the form
        // with it, while deleting the form alone would leave the frame.
        if (sub)
            sub->setAttribute(Qt::WA_DeleteOnClose);
        else
            setAttribute(Qt::WA_DeleteOnClose);
        break;
    }
    // Cleared so that a hidden form runs FormActivate when it is next activated. Qt deletes the
    // widget later, not inside this handler, so receivers of formClosed can still use the form.
    m_active = false;
    emit formClosed();
}

} // namespace hostfw
