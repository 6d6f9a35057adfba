/*
 * Builds the purchase calendar screen: tool buttons and menus, the header with branch, periodicity
 * and year, the legend, and a year view of twelve month calendars. The constructor runs the build
 * steps in order, wires the events last and only then binds the dataset, so no handler meets a
 * control that doesn't exist yet. The twelve calendars share one data source and show the same
 * delivery dates. Menus, buttons, fields and dataset events all lead to methods of the screen, and
 * the destructor unbinds the data before the widgets go.
 */
#include "calendar/tfrm_cale_comp.h"

#include "calendar/colors.h"
#include "shared/cale_comp_vars.h"
#include "platform/core/guard.h"
#include "platform/ui/focus_tracker.h"
#include "platform/ui/readable_ink.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdb_calendar.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"
#include "platform/ui/whole_text.h"
#include "platform/ui/code_lookup_row.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

using hostfw::CodeLookupNames;
using hostfw::CodeLookupRow;
using hostfw::FocusTracker;
using hostfw::TButtonFlat;
using hostfw::TDBCalendar;
using hostfw::TSpinEdit;
using hostfw::TfrmPadraoGrid;
using hostfw::makeCodeLookupRow;
using hostfw::setInfoTipBackground;

using namespace cmp::Internal;

namespace {

// The object name is given separately from the caption, so the caption can change without breaking
// a lookup by name.
QLabel* boldLabel(const QString& name, const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// One code field, lookup button and name field, as used for both branch and periodicity. The text
// in empty is the lookup's message for a list without records; callers pass it as a literal, and
// the same wording is in the catalogue under F_Cad and P_N_CAD, so a change of wording belongs in
// both places.
CodeLookupRow headerRow(const CodeLookupNames& names, const QString& empty, QWidget* parent)
{
    CodeLookupRow row = makeCodeLookupRow(names, parent);
    row.lookup->setGlyph(TButtonFlat::Glyph::Lookup);
    row.lookup->setEmptyError(empty);
    // F9 in the code field opens the list; Tab goes from field to field.
    row.lookup->setFocusPolicy(Qt::NoFocus);
    return row;
}

} // namespace

TfrmCaleComp::TfrmCaleComp(hostfw::TNetConnection& server, QWidget* parent)
    : TfrmPadraoGrid(parent), netCaleComp(server)
{
    setObjectName(QStringLiteral("frmCaleComp"));
    setWindowTitle(QStringLiteral("Calendário de Compras"));
    lblCodTela->setText(QStringLiteral("CMP01100"));
    helpContext = 10401100;
    helpFile = QStringLiteral("Cmphelp.hlp");
    resize(645, 426);

    // The order matters. buildYearView() starts its tab chain at speYear, which buildHeader()
    // creates, and connectHandlers() uses the buttons, fields and calendars of all the steps
    // before it. Values set while building, such as the year 1999, don't run the change handlers,
    // which are not attached yet.
    buildMessages();
    buildDataAccess();
    buildToolBarAndMenus();
    buildHeader();
    buildYearView();
    connectHandlers();
    // Bound last: the state handler reads the controls built above.
    dtsPadrao.setDataSet(&cdsCaleComp);
}

TfrmCaleComp::~TfrmCaleComp()
{
    // A screen destroyed without its close handler (its main window closing) must not stay
    // registered as the live screen.
    if (frmCaleComp == this)
        boTelaCriada = false;
    // Child widgets are deleted by the QWidget destructor, which runs after this class's own
    // members are gone. The lookups and calendars therefore let go of their data sources here,
    // while both sides still exist.
    btpFilial->setDataSource(nullptr);
    btpServico->setDataSource(nullptr);
    for (TDBCalendar* calendar : dbc)
        calendar->setDataSource(nullptr);
    dtsPadrao.setDataSet(nullptr);
}

// Adds this screen's three buttons and four menu items to the tool bar and menu it inherits, and
// creates the delete menu.
void TfrmCaleComp::buildToolBarAndMenus()
{
    sbtCalcAno = new TButtonFlat(QStringLiteral("sbtCalcAno"),
                                 QStringLiteral("Calcular Entregas no Ano"),
                                 TButtonFlat::Glyph::CalculateYear, panMenu);
    // CalculaEntregas() tells the two calculation buttons apart by tag: 2 means the month,
    // anything else the year.
    sbtCalcAno->setTag(1);
    sbtExportar = new TButtonFlat(QStringLiteral("sbtExportar"),
                                  QStringLiteral("Exportar Calendário de Compras"),
                                  TButtonFlat::Glyph::Export, panMenu);
    sbtCalcMes = new TButtonFlat(QStringLiteral("sbtCalcMes"),
                                 QStringLiteral("Calcular Entregas no Mês"),
                                 TButtonFlat::Glyph::CalculateMonth, panMenu);
    sbtCalcMes->setTag(2);
    // Each button is placed by the one named second, so sbtCalcAno has to be in the bar before
    // sbtExportar, and sbtExportar before sbtCalcMes.
    insertToolButton(sbtCalcAno, sbtConfirmar);
    insertToolButton(sbtExportar, sbtCalcAno);
    insertToolButton(sbtCalcMes, sbtExportar);

    // These start off because no calendar is loaded yet, and so do the two calculation items
    // below. Export and history start enabled; mnuHistoricoClick() checks for itself that the
    // header is loaded.
    for (QAction* item : {mnuIncluir, mnuAlterar, mnuExcluir, mnuProcurar, mnuVerificar,
                          mnuCancelar, mnuConfirmar})
        item->setEnabled(false);
    mnuManutencao->addSeparator()->setObjectName(QStringLiteral("N1"));
    auto addItem = [this](const QString& name, const QString& caption, bool enabled) {
        QAction* item = mnuManutencao->addAction(caption);
        item->setObjectName(name);
        item->setEnabled(enabled);
        return item;
    };
    mnuCalcAno = addItem(QStringLiteral("mnuCalcAno"),
                         QStringLiteral("Ca&lcular Entregas no Ano"), false);
    mnuExportar = addItem(QStringLiteral("mnuExportar"),
                          QStringLiteral("E&xportar Calendário de Compras"), true);
    mnuCalcMes = addItem(QStringLiteral("mnuCalcMes"),
                         QStringLiteral("Calc&ular Entregas no Mês"), false);
    mnuHistorico = addItem(QStringLiteral("mnuHistorico"),
                           QStringLiteral("&Histórico de Alterações"), true);

    // The screen is the menu's parent and deletes it; the three actions belong to the menu.
    pmnExcluir = new QMenu(this);
    pmnExcluir->setObjectName(QStringLiteral("pmnExcluir"));
    mnuDia = pmnExcluir->addAction(QStringLiteral("&Dia"));
    mnuDia->setObjectName(QStringLiteral("mnuDia"));
    mnuMes = pmnExcluir->addAction(QStringLiteral("&Mês"));
    mnuMes->setObjectName(QStringLiteral("mnuMes"));
    mnuAno = pmnExcluir->addAction(QStringLiteral("&Ano"));
    mnuAno->setObjectName(QStringLiteral("mnuAno"));
}

// The header is a grid of two rows, labels above fields. Branch takes columns 0 to 2, periodicity
// 3 to 5, the year 6, and the legend spans both rows in column 7.
void TfrmCaleComp::buildHeader()
{
    panRestInge = new QFrame(this);
    panRestInge->setObjectName(QStringLiteral("panRestInge"));
    panRestInge->setMinimumHeight(55);
    headerLayout()->addWidget(panRestInge);
    auto* grid = new QGridLayout(panRestInge);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(1);

    lblFilial = boldLabel(QStringLiteral("lblFilial"), QStringLiteral("Filial"), panRestInge);
    const CodeLookupRow branch = headerRow(
        {QStringLiteral("medCdFilial"), QStringLiteral("btpFilial"), QStringLiteral("edtNmFilial"),
         QStringLiteral("Filial")},
        QStringLiteral("Não há filial cadastrada."), panRestInge);
    medCdFilial = branch.code;
    btpFilial = branch.lookup;
    edtNmFilial = branch.name;
    // The mask has four positions, in step with the length limit set next; a longer branch code
    // needs both changed, and the field width below as well.
    medCdFilial->setEditMask(QStringLiteral(">aaaa;0; "));
    medCdFilial->setMaxLength(4);
    btpFilial->setDataSource(&dtsFilial);
    edtNmFilial->setMinimumWidth(200);

    lblPeriodicidade = boldLabel(QStringLiteral("lblPeriodicidade"),
                                 QStringLiteral("Periodicidade"), panRestInge);
    const CodeLookupRow periodicity = headerRow(
        {QStringLiteral("medCdPeriodicidade"), QStringLiteral("btpServico"),
         QStringLiteral("edtNmServico"), QStringLiteral("Periodicidade de Entrega")},
        QStringLiteral("Não há periodicidade cadastrada."), panRestInge);
    medCdPeriodicidade = periodicity.code;
    btpServico = periodicity.lookup;
    edtNmServico = periodicity.name;
    medCdPeriodicidade->setMaxLength(2);
    btpServico->setDataSource(&dtsPeri);

    lblYear = boldLabel(QStringLiteral("lblYear"), QStringLiteral("Ano"), panRestInge);
    speYear = new TSpinEdit(panRestInge);
    speYear->setObjectName(QStringLiteral("speYear"));
    speYear->setMaxLength(4);
    speYear->setMinValue(0);
    speYear->setMaxValue(0);
    speYear->setValue(1999);
    setInfoTipBackground(*speYear->lineEdit());
    lblYear->setBuddy(speYear);

    // Widths follow the font, measured on the widest letter. If WWWW takes 40 pixels, the branch
    // field gets 52, periodicity 52 * 2 / 3 = 34 in whole numbers, and the year 76, which leaves
    // room for its arrows.
    const int codeWidth = medCdFilial->fontMetrics().horizontalAdvance(QStringLiteral("WWWW"))
                          + 12;
    medCdFilial->setFixedWidth(codeWidth);
    medCdPeriodicidade->setFixedWidth(codeWidth * 2 / 3);
    speYear->setFixedWidth(codeWidth + 24);

    grid->addWidget(lblFilial, 0, 0, 1, 3);
    grid->addWidget(medCdFilial, 1, 0);
    grid->addWidget(btpFilial, 1, 1);
    grid->addWidget(edtNmFilial, 1, 2);
    // Two columns wide, not three as for the branch, so that the holiday rule label fits above the
    // periodicity's name in column 5.
    grid->addWidget(lblPeriodicidade, 0, 3, 1, 2);
    grid->addWidget(buildHolidayRuleLabel(panRestInge), 0, 5);
    grid->addWidget(medCdPeriodicidade, 1, 3);
    grid->addWidget(btpServico, 1, 4);
    grid->addWidget(edtNmServico, 1, 5);
    grid->addWidget(lblYear, 0, 6);
    grid->addWidget(speYear, 1, 6);
    // The two name fields take up the spare width, three parts to the branch and two to the
    // periodicity.
    grid->setColumnStretch(2, 3);
    grid->setColumnStretch(5, 2);

    grbLegenda = new QGroupBox(QStringLiteral("Legenda"), panRestInge);
    grbLegenda->setObjectName(QStringLiteral("grbLegenda"));
    QFont bold = grbLegenda->font();
    bold.setBold(true);
    grbLegenda->setFont(bold);
    auto* legend = new QGridLayout(grbLegenda);
    legend->setContentsMargins(4, 2, 4, 2);
    legend->setVerticalSpacing(1);
    int legendRow = 0;
    // Adds one sample in the next free row of the legend. The row counter is captured by
    // reference, so the order of the calls is the order on screen: 0, 1, 2.
    auto legendLabel = [&](const QString& name, const QString& text, const QColor& fg,
                           const QColor& bg) {
        auto* label = boldLabel(name, text, grbLegenda);
        label->setAlignment(Qt::AlignCenter);
        // Without this a label doesn't paint its Window colour, and the sample would show text
        // only.
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, fg);
        pal.setColor(QPalette::Window, bg);
        label->setPalette(pal);
        legend->addWidget(label, legendRow++, 0);
        return label;
    };
    const QPalette app = QApplication::palette();
    Label1 = legendLabel(QStringLiteral("Label1"), QStringLiteral("Dia de Entrega"),
                         Qt::white, clGreen());
    // Taken from the application palette, so the sample follows the user's own highlight colours.
    Label2 = legendLabel(QStringLiteral("Label2"), QStringLiteral("Dia Selecionado"),
                         app.color(QPalette::HighlightedText), app.color(QPalette::Highlight));
    Label3 = legendLabel(QStringLiteral("Label3"), QStringLiteral("Não Gravado"), clGreen(),
                         TDBCalendar::pendingBackground());
    Label3->setToolTip(TDBCalendar::pendingToolTip());
    // Called after the three samples above, since it adds to the same layout.
    buildOriginLegend(legend);
    grid->addWidget(grbLegenda, 0, 7, 2, 1);

    // With the lookup buttons out of the focus chain, Tab runs from branch to periodicity to year;
    // buildYearView() continues the chain from there.
    QWidget::setTabOrder(medCdFilial, medCdPeriodicidade);
    QWidget::setTabOrder(medCdPeriodicidade, speYear);
}

// Puts the year view on a tab page of its own and hides the inherited tab bar, grid and navigator,
// so the months take their place.
void TfrmCaleComp::buildYearView()
{
    static const char* const monthNames[12] = {
        "Janeiro", "Fevereiro", "Março", "Abril", "Maio", "Junho",
        "Julho", "Agosto", "Setembro", "Outubro", "Novembro", "Dezembro"};

    tshCalendario = new QWidget;
    tshCalendario->setObjectName(QStringLiteral("tshCalendario"));
    const int page = pgcPadrao->addTab(tshCalendario, QString());
    pgcPadrao->setCurrentIndex(page);
    pgcPadrao->tabBar()->hide();
    dbgPadrao->hide();
    panNavigator->hide();

    auto* pageLayout = new QVBoxLayout(tshCalendario);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    panFormulario = new QFrame(tshCalendario);
    panFormulario->setObjectName(QStringLiteral("panFormulario"));
    panFormulario->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panFormulario->setLineWidth(2);
    pageLayout->addWidget(panFormulario);
    auto* panLayout = new QVBoxLayout(panFormulario);
    panLayout->setContentsMargins(2, 2, 2, 2);

    scbFormulario = new QScrollArea(panFormulario);
    scbFormulario->setObjectName(QStringLiteral("scbFormulario"));
    scbFormulario->setWidgetResizable(true);
    scbFormulario->setFrameStyle(QFrame::NoFrame);
    // The year view is disabled until a calendar is loaded; the focus still has somewhere to
    // go outside the header (Tab or a click on the months), which runs the header's checks
    // (setCalendarsEnabled).
    scbFormulario->setFocusPolicy(Qt::StrongFocus);
    panLayout->addWidget(scbFormulario);
    auto* months = new QWidget;
    months->setObjectName(QStringLiteral("scbFormularioMonths"));
    auto* grid = new QGridLayout(months);
    grid->setContentsMargins(5, 0, 5, 5);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // In the window before the tab order is set, which needs both ends in one window.
    scbFormulario->setWidget(months);

    // Each calendar is chained to the one before it: year, scroll area, January, and so on to
    // December.
    QWidget* previous = scbFormulario;
    QWidget::setTabOrder(speYear, scbFormulario);
    // m counts from 0, while names and tags count from 1: January is dbc[0], named dbc1 with tag
    // 1. CalculaEntregas() relies on dbc[0] being there when it reads the year.
    for (int m = 0; m < 12; ++m) {
        auto* label = new QLabel(QString::fromUtf8(monthNames[m]), months);
        label->setObjectName(QStringLiteral("lbl%1").arg(m + 1));
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(m == 0 ? 11 : 10);
        font.setBold(m != 0);
        label->setFont(font);
        QPalette pal = label->palette();
        // Grey is the unselected colour; all twelve labels start that way.
        pal.setColor(QPalette::WindowText, clGray());
        label->setPalette(pal);

        auto* calendar = new TDBCalendar(months);
        calendar->setObjectName(QStringLiteral("dbc%1").arg(m + 1));
        calendar->setTag(m + 1);
        QFont calFont(QStringLiteral("Arial"));
        calFont.setPixelSize(m == 0 ? 11 : 10);
        calendar->setFont(calFont);
        calendar->setMinimumSize(148, 78);
        // All twelve read the same field of the same source, so one dataset serves the whole year
        // and no month has data of its own.
        calendar->setDataSource(&dtsPadrao);
        calendar->setDataField("DTENTREGA");
        calendar->setShowCurrentDay(false);
        // A starting date only, the same in every calendar whatever its month; the calendars are
        // disabled until a real one is loaded.
        calendar->setDate(1999, 11, 9);
        calendar->setEnabled(false);

        auto* cell = new QVBoxLayout;
        cell->setSpacing(0);
        cell->addWidget(label);
        cell->addWidget(calendar, 1);
        // Four months to a row: May (m = 4) goes to row 1, column 0, and December (m = 11) to row
        // 2, column 3.
        grid->addLayout(cell, m / 4, m % 4);
        lbl[m] = label;
        dbc[m] = calendar;
        QWidget::setTabOrder(previous, calendar);
        previous = calendar;
    }
    // The source starts disabled like its calendars, and gets its dataset only at the end of the
    // constructor.
    dtsPadrao.setEnabled(false);
}

void TfrmCaleComp::connectHandlers()
{
    // The handler pointer is captured by value because the connection outlives this call. Qt
    // doesn't support exceptions leaving a slot, hence runGuarded. With the screen as context, the
    // connection ends when the screen goes.
    auto guarded = [this](QAction* action, void (TfrmCaleComp::*handler)()) {
        connect(action, &QAction::triggered, this,
                [this, handler] { hostfw::runGuarded([this, handler] { (this->*handler)(); }); });
    };
    guarded(mnuCalcAno, &TfrmCaleComp::mnuCalcAnoClick);
    guarded(mnuCalcMes, &TfrmCaleComp::mnuCalcMesClick);
    guarded(mnuExportar, &TfrmCaleComp::mnuExportarClick);
    guarded(mnuHistorico, &TfrmCaleComp::mnuHistoricoClick);
    guarded(mnuDia, &TfrmCaleComp::mnuDiaClick);
    guarded(mnuMes, &TfrmCaleComp::mnuMesClick);
    guarded(mnuAno, &TfrmCaleComp::mnuAnoClick);
    // The buttons pass themselves, as the menu handlers do, so both ways in read the same tag.
    sbtCalcAno->onClick = [this] { CalculaEntregas(sbtCalcAno); };
    sbtCalcMes->onClick = [this] { CalculaEntregas(sbtCalcMes); };
    sbtExportar->onClick = [this] { sbtExportarClick(sbtExportar); };

    // Every change of the two codes, typed, picked or written back by a check (whose change
    // handler is off meanwhile).
    for (QLineEdit* code : {static_cast<QLineEdit*>(medCdFilial),
                            static_cast<QLineEdit*>(medCdPeriodicidade)})
        connect(code, &QLineEdit::textChanged, this,
                [this] { hostfw::runGuarded([this] { followHeaderDays(); }); });
    // onChange holds a single handler. changeHandlerOff() clears it and later sets the one it is
    // given, so code that uses it on a header field must pass the same call as here, or the field
    // ends up with another handler.
    medCdFilial->onChange = [this] { medCdFilialChange(); };
    medCdPeriodicidade->onChange = [this] { medCdPeriodicidadeChange(); };
    // The key comes by reference, so the handler can replace it before the field sees it.
    medCdPeriodicidade->onKeyPress = [this](QChar& key) { medCdPeriodicidadeKeyPress(key); };
    speYear->onKeyPress = [this](QChar& key) { speYearKeyPress(key); };
    speYear->onChange = [this] { speYearChange(); };
    btpFilial->onBeforePesq = [this] { btpFilialBeforePesq(); };
    btpFilial->onAfterPesq = [this] { btpFilialAfterPesq(); };
    btpServico->onBeforePesq = [this] { btpServicoBeforePesq(); };
    btpServico->onAfterPesq = [this] { btpServicoAfterPesq(); };

    FocusTracker* tracker = focusTracker();
    // The panel is tracked as well as its fields, which gives the header as a whole its own enter
    // and exit, apart from those of each field.
    tracker->onEnter(panRestInge, [this] { panRestIngeEnter(); });
    tracker->onExit(panRestInge, [this] { panRestIngeExit(); });
    tracker->onEnter(medCdFilial, [this] { medCdFilialEnter(); });
    tracker->onExit(medCdFilial, [this] { medCdFilialExit(); });
    tracker->onEnter(medCdPeriodicidade, [this] { medCdPeriodicidadeEnter(); });
    tracker->onExit(medCdPeriodicidade, [this] { medCdPeriodicidadeExit(); });
    tracker->onEnter(speYear, [this] { speYearEnter(); });
    tracker->onExit(speYear, [this] { speYearExit(); });
    tracker->onEnter(scbFormulario, [this] { scbFormularioEnter(); });
    // The calendar pointer is captured by value: each handler must keep its own month after the
    // loop has moved on.
    for (TDBCalendar* calendar : dbc) {
        tracker->onEnter(calendar, [this, calendar] { GenericOnEnter(calendar); });
        attachCalendarChange(calendar, true);
    }

    // The handlers need only the screen, so the dataset argument is ignored. Of these events, only
    // beforeGetRecords belongs to the auxiliary dataset; the others follow the calendar's own
    // records as they are opened, inserted and posted.
    cdsCaleComp.afterOpen = [this](hostfw::ClientDataSet&) { cdsCaleCompAfterOpen(); };
    cdsCaleComp.beforeInsert = [this](hostfw::ClientDataSet&) { cdsCaleCompBeforeInsert(); };
    cdsCaleComp.afterInsert = [this](hostfw::ClientDataSet&) { cdsCaleCompAfterInsert(); };
    cdsCaleComp.beforePost = [this](hostfw::ClientDataSet&) { cdsCaleCompBeforePost(); };
    cdsCaleComp.afterPost = [this](hostfw::ClientDataSet&) { cdsCaleCompAfterPost(); };
    cdsCaleCompAux.beforeGetRecords = [this](hostfw::ClientDataSet&) {
        cdsCaleCompAuxBeforeGetRecords();
    };
}

// Connects or silences a calendar's change event. With it detached, a date set by code doesn't run
// GenericChange(); whoever detaches it has to attach it again, or that month stops answering the
// user.
void TfrmCaleComp::attachCalendarChange(TDBCalendar* calendar, bool attach)
{
    if (attach)
        calendar->onChange = [this, calendar] { GenericChange(calendar); };
    else
        calendar->onChange = nullptr;
}
