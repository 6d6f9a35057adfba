/*
 * Creates the screen's controls area by area and then ties their events to the handlers of the
 * form. The parts inside grbDadosRel append to dataLayout(), so the order of the build calls is
 * the order from top to bottom on the screen; the animation panel alone stays outside that layout.
 * The initial radio choices are made while no handler is connected yet, so they leave
 * stListaFiliDest and stListaPeriEntr untouched. connectHandlers has to come last, because it
 * dereferences the controls and the grouping selector that the build steps create.
 */
#include "export/tfrm_export_cale_comp.h"

#include "platform/core/guard.h"
#include "platform/ui/busy_animation.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/readable_ink.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/whole_text.h"
#include "platform/ui/code_lookup_row.h"

#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

using hostfw::BusyAnimation;
using hostfw::CodeLookupRow;
using hostfw::TButtonFlat;
using hostfw::TDateEditPlus;
using hostfw::makeCodeLookupRow;

namespace {

// Bold where the screen says so; children of a bold box keep the normal weight unless told.
template <class W>
W* named(W* widget, const char* name, bool bold = false)
{
    widget->setObjectName(QString::fromUtf8(name));
    QFont f = widget->font();
    // Set even when false: an explicit weight on the widget itself is what stops Qt from passing
    // down the bold of the parent box.
    f.setBold(bold);
    widget->setFont(f);
    return widget;
}

TButtonFlat* searchButton(const char* name, QWidget* parent)
{
    auto* b = new TButtonFlat(QString::fromUtf8(name), QStringLiteral("Pesquisar"),
                              TButtonFlat::Glyph::Search, parent);
    b->setFixedSize(21, 21);
    return b;
}

} // namespace

void TfrmExportCaleComp::buildOrigin()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(3);
    lblFilial = named(new QLabel(QStringLiteral("Filial de Origem"), grbDadosRel), "lblFilial",
                      true);
    const CodeLookupRow origin = makeCodeLookupRow(
        {QStringLiteral("medCdFilial"), QStringLiteral("btpFilial"), QStringLiteral("edtNmFilial"),
         QStringLiteral("Filial")},
        grbDadosRel);
    // The helper creates the code editor, the lookup button and the name field together; named()
    // then gives each the normal weight explicitly.
    medCdFilial = named(origin.code, "medCdFilial");
    btpFilial = named(origin.lookup, "btpFilial");
    edtNmFilial = named(origin.name, "edtNmFilial");
    medCdFilial->setEditMask(QStringLiteral(">aaaa;0; "));
    // Four positions, the same length to which openOriginBranch adjusts the code.
    medCdFilial->setMaxLength(4);
    // Fits four of the widest letters in the current font plus 12 pixels, but never less than 52.
    // If "WWWW" measures 48, the width is 60; if it measures 36, the sum of 48 is too small and 52
    // is used.
    medCdFilial->setFixedWidth(qMax(52, medCdFilial->fontMetrics().horizontalAdvance(
                                            QStringLiteral("WWWW")) + 12));
    // The lookup picks from cdsCaleComp through this source; btpFilialBeforePesq fills it before
    // the pick and btpFilialAfterPesq reads the chosen row from it.
    btpFilial->setDataSource(&dtsCaleComp);
    btpFilial->setFixedSize(21, 21);
    edtNmFilial->setMinimumWidth(219);
    row->addWidget(lblFilial);
    row->addSpacing(6);
    row->addWidget(medCdFilial);
    row->addWidget(btpFilial);
    row->addWidget(edtNmFilial, 1);
    dataLayout()->addLayout(row);

    Bevel1 = named(new QFrame(grbDadosRel), "Bevel1");
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    dataLayout()->addWidget(Bevel1);
}

void TfrmExportCaleComp::buildRangeAndPeriodicities()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(4);

    grbDts = named(new QGroupBox(QStringLiteral("Mês / Ano"), grbDadosRel), "grbDts", true);
    auto* range = new QGridLayout(grbDts);
    // lblMes is the caption of depDtIni and lblDtIni that of depDtFim, whatever the names suggest;
    // the buddies below follow the same pairing.
    lblMes = named(new QLabel(QStringLiteral("Inicial"), grbDts), "lblMes");
    depDtIni = named(new TDateEditPlus(grbDts), "depDtIni");
    lblDtIni = named(new QLabel(QStringLiteral("Final"), grbDts), "lblDtIni");
    depDtFim = named(new TDateEditPlus(grbDts), "depDtFim");
    lblMes->setBuddy(depDtIni);
    lblDtIni->setBuddy(depDtFim);
    range->addWidget(lblMes, 0, 0);
    range->addWidget(depDtIni, 0, 1);
    range->addWidget(lblDtIni, 1, 0);
    range->addWidget(depDtFim, 1, 1);
    // The empty third column takes the spare width, which keeps the captions and editors together
    // at the left.
    range->setColumnStretch(2, 1);
    // 228 here and 165 for the periodicity box are stretch factors, not pixels: of 786 pixels to
    // share, the boxes get about 456 and 330, as far as their minimum sizes allow.
    row->addWidget(grbDts, 228);

    grbPeriEntr = named(new QGroupBox(QStringLiteral("Periodicidade"), grbDadosRel),
                        "grbPeriEntr", true);
    auto* peri = new QGridLayout(grbPeriEntr);
    // Radio buttons exclude one another among siblings of one parent. This pair lives in
    // grbPeriEntr and the branch pair in grbFilial, so choosing in one leaves the other alone.
    rbtTodasPeri = named(new QRadioButton(QStringLiteral("Todas"), grbPeriEntr), "rbtTodasPeri");
    rbtListaPeri = named(new QRadioButton(QStringLiteral("Lista"), grbPeriEntr), "rbtListaPeri");
    sbtPeriEntr = searchButton("sbtPeriEntr", grbPeriEntr);
    // Starts on the list choice, which agrees with stListaPeriEntr being empty: nothing is picked
    // yet.
    rbtListaPeri->setChecked(true);
    peri->addWidget(rbtTodasPeri, 0, 0);
    peri->addWidget(rbtListaPeri, 1, 0);
    peri->addWidget(sbtPeriEntr, 1, 1);
    peri->setColumnStretch(2, 1);
    row->addWidget(grbPeriEntr, 165);

    dataLayout()->addLayout(row);
}

void TfrmExportCaleComp::buildDestination()
{
    grbDestino = named(new QGroupBox(QStringLiteral("Destino"), grbDadosRel), "grbDestino",
                       true);
    auto* box = new QVBoxLayout(grbDestino);
    box->setSpacing(4);

    grbAgrupFilial = named(new QGroupBox(grbDestino), "grbAgrupFilial");
    // The settings hold pointers to members of this form and a lambda that captures it. That holds
    // because m_grouping is the form's last member and is therefore destroyed before the others.
    cmp::BranchGroupingSelector::Settings settings;
    settings.container = grbAgrupFilial;
    settings.label = QStringLiteral("Agrupamento de Filial");
    settings.catalogue = &msgPadrao;
    // Lets the selector drop the chosen destinations, which belong to this screen and not to the
    // selector.
    settings.emptyChosenBranches = [this] { stListaFiliDest.clear(); };
    settings.memberMethod = "GetFiliAgrupFiliOper";
    settings.memberCodeWidth = 8;
    settings.connection = &netCaleComp;
    m_grouping = std::make_unique<cmp::BranchGroupingSelector>(std::move(settings));
    // These four fields are only shortcuts to controls that the selector has made; they are valid
    // once it is constructed.
    lblAgrupFilial = m_grouping->lblAgrupFilial;
    medAgrupFilial = m_grouping->medAgrupFilial;
    btnAgrupFilial = m_grouping->btnAgrupFilial;
    edtAgrupFilial = m_grouping->edtAgrupFilial;
    box->addWidget(grbAgrupFilial);

    grbFilial = named(new QGroupBox(QStringLiteral("Filial Destino"), grbDestino), "grbFilial",
                      true);
    auto* dest = new QHBoxLayout(grbFilial);
    rbtTodas = named(new QRadioButton(QStringLiteral("Todas"), grbFilial), "rbtTodas", true);
    rbtLista = named(new QRadioButton(QStringLiteral("Lista"), grbFilial), "rbtLista", true);
    sbtFilialDest = searchButton("sbtFilialDest", grbFilial);
    rbtLista->setChecked(true);
    // Both stay disabled until medCdFilialChange sees an origin code, since destinations are
    // chosen for a given origin.
    rbtTodas->setEnabled(false);
    rbtLista->setEnabled(false);
    dest->addWidget(rbtTodas);
    dest->addSpacing(8);
    dest->addWidget(rbtLista);
    dest->addWidget(sbtFilialDest);
    dest->addStretch(1);
    box->addWidget(grbFilial);

    dataLayout()->addWidget(grbDestino);
    dataLayout()->addStretch(1);
}

// Makes the panel once and leaves it hidden; showAnimation and hideAnimation then only move it
// between its two positions and start or stop the clip.
void TfrmExportCaleComp::buildAnimation()
{
    // On the screen itself, over the input controls; placed by hand, not by a layout.
    panAnimacao = named(new QFrame(this), "panAnimacao");
    panAnimacao->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panAnimacao->setLineWidth(2);
    panAnimacao->setAutoFillBackground(true);
    panAnimacao->setGeometry(kAnimacaoLeft, kAnimacaoTopHidden, 300, 100);
    panMensagem2 = named(new QFrame(panAnimacao), "panMensagem2");
    panMensagem2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panMensagem2->setLineWidth(1);
    // Leaves a margin of 5 pixels on each side of the 300 by 100 panel: 5 + 290 + 5 and 5 + 90 +
    // 5.
    panMensagem2->setGeometry(5, 5, 290, 90);
    auto* inner = new QVBoxLayout(panMensagem2);
    inner->setContentsMargins(8, 8, 8, 4);
    lblMens = named(new QLabel(QStringLiteral("Exportando calendário de compras"), panMensagem2),
                    "lblMens", true);
    QPalette black = lblMens->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    lblMens->setPalette(black);
    lblMens->setAttribute(Qt::WA_TranslucentBackground);
    lblMens->setAlignment(Qt::AlignCenter);
    amnTempo = named(new BusyAnimation(panMensagem2), "amnTempo");
    amnTempo->setStopFrame(23);
    inner->addWidget(lblMens);
    inner->addWidget(amnTempo, 0, Qt::AlignHCenter);
    // An explicit hide is needed: without it, Qt would show the panel together with the form.
    panAnimacao->hide();
}

void TfrmExportCaleComp::connectHandlers()
{
    // Editing the code only clears the name and switches the destination controls. The code is
    // looked up when the focus leaves, so a half-typed one is not queried.
    medCdFilial->onChange = [this] { medCdFilialChange(); };
    focusTracker()->onExit(medCdFilial, [this] { medCdFilialExit(); });
    btpFilial->onBeforePesq = [this] { btpFilialBeforePesq(); };
    btpFilial->onAfterPesq = [this] { btpFilialAfterPesq(); };
    // The four callbacks are matched by position: change, exit, before the pick, after the pick.
    m_grouping->bind(*focusTracker(), {[this] { medAgrupFilialChange(); },
                                       [this] { medAgrupFilialExit(); },
                                       [this] { btnAgrupFilialBeforePesq(); },
                                       [this] { btnAgrupFilialAfterPesq(); }});

    // Choosing one button makes both of the pair emit toggled, so only the one that became checked
    // runs its handler. Selecting rbtTodas runs rbtTodasClick once, and the toggled(false) of
    // rbtLista is ignored. Clicking a button that is already checked emits nothing, so a list
    // already picked survives it.
    const auto onSelected = [this](QRadioButton* button, void (TfrmExportCaleComp::*handler)()) {
        connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
            if (checked)
                hostfw::runGuarded([this, handler] { (this->*handler)(); });
        });
    };
    onSelected(rbtTodas, &TfrmExportCaleComp::rbtTodasClick);
    onSelected(rbtLista, &TfrmExportCaleComp::rbtListaClick);
    onSelected(rbtTodasPeri, &TfrmExportCaleComp::rbtTodasPeriClick);
    onSelected(rbtListaPeri, &TfrmExportCaleComp::rbtListaPeriClick);
    // Key presses on the two list buttons go through eventFilter, where F9 opens the same pick
    // list as the search button beside them.
    rbtLista->installEventFilter(this);
    rbtListaPeri->installEventFilter(this);
    sbtFilialDest->onClick = [this] { sbtFilialDestClick(); };
    sbtPeriEntr->onClick = [this] { sbtPeriEntrClick(); };
}
