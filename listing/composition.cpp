/*
 * Builds the report screen in its constructor: first the messages, then the data sets, the
 * controls and last the handlers, so the radio buttons' starting choices set off no handler.
 * Afterwards control events reach the screen's methods through lambdas, and F9 on either "Lista"
 * button arrives through eventFilter and opens the same pick list as the button beside it. The
 * grouping selector works on this screen's message catalogue and connection by pointer, and
 * empties the shared stListaFili through a callback. When a report gathers its parameters, the
 * BeforeGetQueryParams hook turns the selections into values.
 */
#include "listing/tfrm_list_cale_comp.h"

#include "shared/list_cale_comp_vars.h"
#include "platform/core/guard.h"
#include "platform/ui/close_key.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tdate_edit_plus.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

using hostfw::FieldDef;
using hostfw::FieldType;
using hostfw::FocusTracker;
using hostfw::TBtnPesquisa;
using hostfw::TButtonFlat;
using hostfw::TDateEditPlus;
using hostfw::TSpinEdit;

namespace {

FieldDef field(const char* name, int size, const char* label = "", int width = 0)
{
    return hostfw::makeField(name, FieldType::String, size, label, width);
}

// The parent must be the pair's own group box: Qt makes radio buttons with the same parent exclude
// one another, so a shared parent would tie the branch choice to the periodicity choice.
QRadioButton* radio(const char* name, const char* caption, QWidget* parent)
{
    auto* b = new QRadioButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

QLabel* label(const char* name, const char* caption, QWidget* parent)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

// The safety limit changes only through its arrows: typing, deleting and pasting are refused.
class ArrowsOnly : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the key press here; false lets it go on to the watched widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        // The key code alone decides, without the modifiers: Ctrl+Home passes as Home, while
        // Ctrl+V arrives as V and is stopped like a letter or a digit.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Tab: case Qt::Key_Backtab:
        case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Home: case Qt::Key_End:
        case Qt::Key_Escape: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_F1:
            return false;
        default:
            return true;
        }
    }
};

} // namespace

TfrmListCaleComp::TfrmListCaleComp(hostfw::TNetConnection& server, QWidget* parent)
    : TfrmDadosGerRel(parent), netCaleComp(server)
{
    setObjectName(QStringLiteral("frmListCaleComp"));
    setWindowTitle(QStringLiteral("Calendário de Compras"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setHelpContext(10401101);
    lblCodTela->setText(QStringLiteral("CMP01101"));
    lblCodRel->setText(QStringLiteral("CMP011"));
    m_focusTracker = new FocusTracker(this);
    // The report base form lies below the widget layer, so the screen takes the close key.
    hostfw::bindCloseKey(*this, [this] { close(); });

    // connectHandlers must come last: it dereferences the focus tracker, the radio buttons and
    // m_grouping, which buildSelections creates.
    buildMessages();
    buildDataSets();
    buildSelections();
    connectHandlers();
    // The larger value wins in each direction: a size hint of 360 x 300 gives a window of 399 x
    // 300.
    resize(sizeHint().expandedTo(QSize(399, 243)));
}

// Members go in reverse order of declaration, before the base form: m_grouping first, then the
// data sources, then the data sets they observe. Keep that order when adding members.
TfrmListCaleComp::~TfrmListCaleComp() = default;

void TfrmListCaleComp::buildMessages()
{
    // Each entry is a key, a bar and the text. The handlers ask for a text by its key, so a key
    // renamed here must be renamed in the msgPadrao.Msg calls too.
    for (const char* entry : {
             "Arq_Rel_Err|O arquivo contendo a definição do Relatório de código '%s' não foi "
             "encontrado no diretório '%s'.",
             "NovoCaption|Título do Relatório",
             "NovoPrompt|Informe o título do relatório:",
             "FILIAL|Filial",
             "PERI|Periodicidade de Entrega",
             "DT_INI_INV|Mês inicial deve ser informado.",
             "DT_FIM_INV|Mês final deve ser informado.",
             "DT_INIFIM|Mês inicial deve ser menor ou igual ao mês final.",
             "LST_PERI_EMPTY|Periodicidade deve ser informada.",
             "LST_FILI_EMPTY|Filial deve ser informada.",
             "LIMIT_SEG_INV|Limite de segurança inválido.",
             "P_N_CAD|Não há periodicidade cadastrada.",
             "F_Cad|Não há filial cadastrada.",
             "AgrupFili_NCAD|Agrupamento de filial não cadastrado.",
             "F_Cad_Grup|Não há filial cadastrada para o agrupamento selecionado.",
         })
        msgPadrao.add(entry);
}

void TfrmListCaleComp::buildDataSets()
{
    FieldDef marker = field("IDMARCADO", 1);
    marker.fixedChar = true;
    marker.readOnly = true;
    // This data set has no query of its own: sbtFiliClick fills it from the server's GetFilial
    // answer, so it is empty until the first search.
    cdsFilial.addField(marker);
    cdsFilial.addField(field("CDFILIAL", 4, "Código"));
    cdsFilial.addField(field("NMFILIAL", 30, "Nome", 50));

    qryPeriEntr.setSql({"SELECT", "   CDPERIENTR,", "   NMPERIENTR", "FROM", "   PERIENTR",
                        "ORDER BY", "  CDPERIENTR"});
    qryPeriEntr.addField(field("CDPERIENTR", 2, "Código"));
    qryPeriEntr.addField(field("NMPERIENTR", 0, "Nome"));
}

void TfrmListCaleComp::buildSelections()
{
    QVBoxLayout* area = dataLayout();

    grbAgrupFili = new QGroupBox(QStringLiteral("Agrupamento de Filial"), grbDadosRel);
    grbAgrupFili->setObjectName(QStringLiteral("grbAgrupFili"));
    cmp::BranchGroupingSelector::Settings settings;
    settings.container = grbAgrupFili;
    settings.editMask = QStringLiteral("9999999999;9; ");
    // Ten blanks, one for each 9 of the edit mask above.
    settings.initialText = QString(10, QLatin1Char(' '));
    settings.catalogue = &msgPadrao;
    settings.emptyChosenBranches = [] { stListaFili.clear(); };
    settings.memberMethod = "GetFiliAgrupFili";
    settings.connection = &netCaleComp;
    // The settings are moved away here and must not be read afterwards. Accessors such as
    // medAgrupFilial() dereference m_grouping, so they can be used only from this point on.
    m_grouping = std::make_unique<cmp::BranchGroupingSelector>(std::move(settings));
    area->addWidget(grbAgrupFili);

    auto* lists = new QHBoxLayout;
    grbFilial = new QGroupBox(QStringLiteral("Filial"), grbDadosRel);
    grbFilial->setObjectName(QStringLiteral("grbFilial"));
    rbtTodosFili = radio("rbtTodosFili", "Todos", grbFilial);
    rbtListaFili = radio("rbtListaFili", "Lista", grbFilial);
    rbtListaFili->setChecked(true);
    sbtFili = new TBtnPesquisa(grbFilial);
    sbtFili->setObjectName(QStringLiteral("sbtFili"));
    sbtFili->setHint(QStringLiteral("Pesquisar"));
    sbtFili->setTitle(QStringLiteral("Filial Destino"));
    sbtFili->setEmptyError(QStringLiteral("Não há filial cadastrada."));
    // A push button here: its click runs sbtFiliClick, not the button's own single-pick
    // lookup. Associate is left unset for the same reason: it would open that lookup on F9,
    // which rbtListaFiliKeyDown already answers.
    disconnect(sbtFili, &QToolButton::clicked, sbtFili, nullptr);
    auto* filiRow = new QHBoxLayout(grbFilial);
    filiRow->addWidget(rbtTodosFili);
    filiRow->addWidget(rbtListaFili);
    filiRow->addWidget(sbtFili);
    filiRow->addStretch(1);
    lists->addWidget(grbFilial, 1);

    grbPeriEntr = new QGroupBox(QStringLiteral("Periodicidade"), grbDadosRel);
    grbPeriEntr->setObjectName(QStringLiteral("grbPeriEntr"));
    rbtTodosPeri = radio("rbtTodosPeri", "Todos", grbPeriEntr);
    rbtListaPeri = radio("rbtListaPeri", "Lista", grbPeriEntr);
    rbtTodosPeri->setChecked(true);
    sbtPeri = new TButtonFlat(QStringLiteral("sbtPeri"), QStringLiteral("Pesquisar"),
                              TButtonFlat::Glyph::Lookup, grbPeriEntr);
    sbtPeri->setEnabled(false);
    auto* periRow = new QHBoxLayout(grbPeriEntr);
    periRow->addWidget(rbtTodosPeri);
    periRow->addWidget(rbtListaPeri);
    periRow->addWidget(sbtPeri);
    periRow->addStretch(1);
    lists->addWidget(grbPeriEntr, 1);
    area->addLayout(lists);

    grbDts = new QGroupBox(grbDadosRel);
    grbDts->setObjectName(QStringLiteral("grbDts"));
    auto* grid = new QGridLayout(grbDts);
    lblMesIni = label("lblMesIni", "Mês Inicial", grbDts);
    depIni = new TDateEditPlus(grbDts);
    depIni->setObjectName(QStringLiteral("depIni"));
    lblMesFim = label("lblMesFim", "Mês Final", grbDts);
    depFim = new TDateEditPlus(grbDts);
    depFim->setObjectName(QStringLiteral("depFim"));
    lblLimiteSeg = label("lblLimiteSeg", "Limite de Segurança", grbDts);
    speLimiteSeg = new TSpinEdit(grbDts);
    speLimiteSeg->setObjectName(QStringLiteral("speLimiteSeg"));
    speLimiteSeg->setMinValue(0);
    speLimiteSeg->setMaxValue(99);
    speLimiteSeg->setValue(1);
    speLimiteSeg->lineEdit()->installEventFilter(new ArrowsOnly(speLimiteSeg));
    // The context menu and drag and drop can change the text without a key press, which a key
    // filter cannot see, so they are turned off separately.
    speLimiteSeg->lineEdit()->setContextMenuPolicy(Qt::NoContextMenu);
    speLimiteSeg->lineEdit()->setAcceptDrops(false);
    // Four digits plus 32 pixels: with digits 7 pixels wide that makes 28 + 32 = 60.
    speLimiteSeg->setFixedWidth(speLimiteSeg->fontMetrics().horizontalAdvance("0000") + 32);
    lblDias = label("lblDias", "Dia(s)", grbDts);
    for (auto [l, w] : {std::pair<QLabel*, QWidget*>{lblMesIni, depIni}, {lblMesFim, depFim},
                        {lblLimiteSeg, speLimiteSeg}})
        l->setBuddy(w);
    grid->addWidget(lblMesIni, 0, 0);
    grid->addWidget(depIni, 1, 0);
    grid->addWidget(lblMesFim, 0, 1);
    grid->addWidget(depFim, 1, 1);
    // Spans two columns because the number and its "Dia(s)" label stand side by side below it.
    grid->addWidget(lblLimiteSeg, 0, 2, 1, 2);
    grid->addWidget(speLimiteSeg, 1, 2);
    grid->addWidget(lblDias, 1, 3);
    // The empty fifth column takes the spare width, which keeps the fields together on the left.
    grid->setColumnStretch(4, 1);
    area->addWidget(grbDts);

    // Tab order: grouping, branches, periodicities, months, then the report panel.
    QWidget* order[] = {medAgrupFilial(), rbtTodosFili, rbtListaFili, rbtTodosPeri,
                        rbtListaPeri,     depIni,       depFim,       speLimiteSeg,
                        cbbReportNames};
    // Links each control to the next, so the nine entries make eight links. The two search buttons
    // are not in the chain; from the keyboard, F9 on "Lista" does their work.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
}

void TfrmListCaleComp::connectHandlers()
{
    // The four callbacks are told apart by position alone: change, exit, before the search, after
    // the search.
    m_grouping->bind(*m_focusTracker,
                     {[this] { medAgrupFilialChange(medAgrupFilial()); },
                      [this] { medAgrupFilialExit(medAgrupFilial()); },
                      [this] {
                          // Serves only to fit the handler's signature; its value is dropped after
                          // the call.
                          bool handled = false;
                          btnAgrupFilialBeforePesq(btnAgrupFilial(), handled);
                      },
                      [this] { btnAgrupFilialAfterPesq(btnAgrupFilial()); }});

    for (QRadioButton* b : {rbtTodosFili, rbtListaFili})
        connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
            if (on)
                hostfw::runGuarded([this, b] { rdtVerificaClickGenericFili(b); });
        });
    for (QRadioButton* b : {rbtTodosPeri, rbtListaPeri})
        connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
            if (on)
                hostfw::runGuarded([this, b] { rdtVerificaClickGenericPeri(b); });
        });
    // Tab enters each radio group at its chosen button, as the host's radio groups do; the
    // arrow keys still move between the buttons.
    for (QRadioButton* b : {rbtTodosFili, rbtListaFili, rbtTodosPeri, rbtListaPeri}) {
        // Sets the policy for the starting choice; the connection below keeps it in step from then
        // on. At first Tab therefore stops at rbtListaFili and rbtTodosPeri.
        b->setFocusPolicy(b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
        connect(b, &QRadioButton::toggled, b, [b](bool on) {
            b->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }
    rbtListaFili->installEventFilter(this);
    rbtListaPeri->installEventFilter(this);

    connect(sbtFili, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { sbtFiliClick(sbtFili); }); });
    sbtPeri->onClick = [this] { sbtPeriClick(sbtPeri); };

    rpddPadrao.BeforeGetQueryParams = [this](hostfw::db::Params& params, bool& cancel) {
        rpddPadraoBeforeGetQueryParams(params, cancel);
    };
}

bool TfrmListCaleComp::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress
        && (watched == rbtListaFili || watched == rbtListaPeri)) {
        auto* press = static_cast<QKeyEvent*>(event);
        // The handlers take the key by reference, but this is a copy: changing it there would not
        // alter the event.
        int key = press->key();
        const Qt::KeyboardModifiers shift = press->modifiers();
        hostfw::runGuarded([&] {
            if (watched == rbtListaFili)
                rbtListaFiliKeyDown(watched, key, shift);
            else
                rbtListaPeriKeyDown(watched, key, shift);
        });
    }
    // The event goes on to the base form even after F9 has opened a pick list, so the key is not
    // consumed here.
    return TfrmDadosGerRel::eventFilter(watched, event);
}
