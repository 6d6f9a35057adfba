/*
 * Builds an import/export dialog and leaves the screen's own work to handlers that do little or
 * nothing here. The constructor lays out the input box, the button column and the progress row;
 * create() then lets FormCreate add the screen's controls. execModal() and showModeless() call
 * create() before showing, and showEvent does so for a dialog shown directly. The first show and
 * changeEvent both lead to activated(), where m_active lets one FormActivate through per
 * activation.
 */
#include "platform/ui/tfrm_padr_import_export.h"

#include "platform/core/guard.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/close_key.h"
#include "platform/ui/first_input.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/help_viewer.h"
#include "platform/ui/tbutton_flat.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace hostfw {

TfrmPadrImportExport::TfrmPadrImportExport(QWidget* parent)
    : QDialog(parent), m_focusTracker(new FocusTracker(this)), m_dataLayout(nullptr)
{
    accessibility::install();
    setObjectName(QStringLiteral("frmPadrImportExport"));
    // A dialog border whose only border icon is the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The stretch of 1 gives spare height to this row, so the progress panel below keeps its own
    // height.
    main->addLayout(row, 1);

    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    m_dataLayout = new QVBoxLayout(grbDadosRel);
    m_dataLayout->setContentsMargins(4, 4, 4, 4);
    m_dataLayout->setSpacing(4);
    row->addWidget(grbDadosRel, 1);

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panMenu->setFrameShadow(QFrame::Raised);
    row->addWidget(panMenu);
    buildButtonColumn();

    panProgresso = new QFrame(this);
    panProgresso->setObjectName(QStringLiteral("panProgresso"));
    auto* progress = new QHBoxLayout(panProgresso);
    progress->setContentsMargins(4, 2, 4, 2);
    pgbProgresso = new QProgressBar(panProgresso);
    pgbProgresso->setObjectName(QStringLiteral("pgbProgresso"));
    progress->addWidget(pgbProgresso);
    // A hidden widget takes no room in its layout, so the row above reaches the bottom edge until
    // a screen shows the panel.
    panProgresso->hide();
    main->addWidget(panProgresso);

    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    // The handler is looked up when the key is pressed, so a screen's override runs although the
    // connection is made in the base constructor.
    connect(f1, &QShortcut::activated, this,
            [this] { hostfw::runGuarded([this] { sbtAjudaClick(); }); });
    bindCloseKey(*this, [this] { close(); }); // as the close box
}

TfrmPadrImportExport::~TfrmPadrImportExport() = default;

void TfrmPadrImportExport::buildButtonColumn()
{
    auto* column = new QVBoxLayout(panMenu);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(2);

    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    auto* buttons = new QVBoxLayout(panBotoes);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    sbtImportExport = new TButtonFlat(QStringLiteral("sbtImportExport"), QString(),
                                      TButtonFlat::Glyph::None, panBotoes);
    sbtAjuda = new TButtonFlat(QStringLiteral("sbtAjuda"), QStringLiteral("Ajuda"),
                               TButtonFlat::Glyph::Help, panBotoes);
    for (TButtonFlat* b : {sbtImportExport, sbtAjuda}) {
        b->setFixedSize(34, 34);
        b->setIconSize(QSize(24, 24));
        buttons->addWidget(b);
    }
    column->addWidget(panBotoes);
    column->addStretch(1);

    // The pictures the screens take the action button's glyph from; never shown themselves.
    Image1 = new QLabel(panMenu);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(TButtonFlat::glyphIcon(TButtonFlat::Glyph::Export, 24).pixmap(24, 24));
    Image2 = new QLabel(panMenu);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(TButtonFlat::glyphIcon(TButtonFlat::Glyph::Lookup, 24).pixmap(24, 24));
    // Both labels are children of panMenu but sit in no layout; left visible, they would be drawn
    // over its top left corner.
    Image1->hide();
    Image2->hide();

    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setForegroundRole(QPalette::PlaceholderText);
    lblCodTela->setAlignment(Qt::AlignCenter);
    column->addWidget(lblCodTela);

    // The action is reachable without the mouse: Tab stops on its button (Enter or Space
    // runs it) and Ctrl+Enter runs it from anywhere in the form. A click, like Ctrl+Enter,
    // leaves the focus where it is.
    sbtImportExport->setFocusPolicy(Qt::TabFocus);
    for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::Key_Return),
                                    QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        // click() does nothing on a disabled button, so a screen that disables the action stops
        // both keys too.
        connect(shortcut, &QShortcut::activated, sbtImportExport, &QAbstractButton::click);
    }
    sbtImportExport->setKey(QKeySequence(Qt::CTRL | Qt::Key_Enter)); // read "Ctrl+Enter"
    sbtAjuda->setKey(QKeySequence(Qt::Key_F1));
    sbtImportExport->onClick = [this] { sbtImportExportClick(); };
    sbtAjuda->onClick = [this] { sbtAjudaClick(); };
}

// The flag is set before FormCreate runs, so a show from inside FormCreate does not start it
// again, and a call after a failed one returns without a retry.
void TfrmPadrImportExport::create()
{
    if (m_created)
        return;
    m_created = true;
    FormCreate();
}

std::string TfrmPadrImportExport::formName() const { return objectName().toStdString(); }

// Calling create() here, ahead of the guarded call in showEvent, lets a FormCreate exception reach
// the caller before the dialog opens.
void TfrmPadrImportExport::execModal()
{
    create();
    exec();
}

void TfrmPadrImportExport::showModeless()
{
    create();
    show();
}

void TfrmPadrImportExport::closeForm() { close(); }

void TfrmPadrImportExport::FormCreate() {}

void TfrmPadrImportExport::FormActivate() {}

void TfrmPadrImportExport::sbtImportExportClick() {}

void TfrmPadrImportExport::sbtAjudaClick() { showHelp(helpContext, this); }

// The first show sets m_active and runs FormActivate; the ActivationChange that follows finds the
// flag set and returns. Losing activation clears it, so the next gain runs FormActivate again.
void TfrmPadrImportExport::activated()
{
    if (m_active)
        return;
    m_active = true;
    hostfw::runGuarded([this] { FormActivate(); });
}

void TfrmPadrImportExport::showEvent(QShowEvent* event)
{
    // Guarded because an exception must not pass through Qt's event handling; this matters for a
    // dialog shown without execModal() or showModeless().
    if (!m_created)
        hostfw::runGuarded([this] { create(); });
    QDialog::showEvent(event);
    // Runs at the first show and not in the constructor, because the screen's controls exist only
    // after FormCreate. A later show skips this part and gets its FormActivate through
    // changeEvent.
    if (!m_shown) {
        m_shown = true;
        accessibility::nameControls(this);
        // The action button comes first in the focus chain (the base builds it before the
        // screen's controls); the focus starts at the inputs all the same.
        focusFirstInput(*this, *grbDadosRel);
        activated();
    }
}

void TfrmPadrImportExport::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow())
        activated();
    else
        m_active = false;
}

} // namespace hostfw
