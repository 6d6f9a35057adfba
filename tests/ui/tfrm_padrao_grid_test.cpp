/*
 * Checks the base grid form through a subclass that writes down each handler it passes through,
 * with an in-memory dataset wired to the form's data source. Opening, inserting, posting or
 * closing that dataset changes the source's state, and the form enables its buttons and menu items
 * from that state. Clicks, menu triggers and keys all go through the same virtual handlers, whose
 * failures and questions land in the scripted host. The remaining tests cover activation, closing,
 * help, added buttons and the order in which bound controls and the source are destroyed.
 */
#include "platform/ui/tfrm_padrao_grid.h"

#include "platform/core/errors.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tdb_calendar.h"
#include "tests/support/scripted_host_ui.h"

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using hostfw::TButtonFlat;
using hostfw::TDBCalendar;
using hostfw::TfrmPadraoGrid;

namespace {

using hostfw::ClientDataSet;
using hostfw::FieldDef;
using hostfw::FieldType;
using State = ClientDataSet::State;

using hostfw::makeField;

// A screen as the modules write them: handlers that call the base one first or last.
class RecordingForm : public TfrmPadraoGrid {
public:
    // Handlers append in the order they run, so comparing the whole list also checks the order of
    // the calls.
    QStringList log;
    ClientDataSet cds;
    bool failCreate = false;
    // Read at each close, so a test can change the outcome between two attempts on the same form.
    CloseAction closeAction = caFree;

    RecordingForm()
    {
        cds.addField(makeField("CDFILIAL", FieldType::String, 4, "Filial"));
        cds.addField(makeField("DTENTREGA", FieldType::DateTime, 0, "Entrega"));
        cds.afterInsert = [this](ClientDataSet&) { log << "afterInsert"; };
        // The source is inherited and so exists before cds is wired to it. The dataset is still
        // closed here; a test opens it with createDataSet().
        dtsPadrao.setDataSet(&cds);
    }
    // cds is a member of this class and is destroyed before the inherited dtsPadrao. Detaching
    // first keeps the source from pointing at a dataset that is gone.
    ~RecordingForm() override { dtsPadrao.setDataSet(nullptr); }

    void FormCreate() override
    {
        log << "FormCreate";
        // The throw comes before the base call, so a failed creation leaves the log with just the
        // one entry.
        if (failCreate)
            throw std::runtime_error("no connection");
        TfrmPadraoGrid::FormCreate();
    }
    void FormActivate() override { log << "FormActivate"; }
    void FormClose(CloseAction& action) override
    {
        log << "FormClose";
        TfrmPadraoGrid::FormClose(action);
        // Set after the base handler has run, so the test's choice wins over whatever the base put
        // in action.
        action = closeAction;
    }
    void dtsPadraoStateChange() override
    {
        TfrmPadraoGrid::dtsPadraoStateChange();
        // Logged after the base handler, so when this entry appears the base has already reacted
        // to the new state.
        log << "state " + QString::number(int(dtsPadrao.state()));
    }
    void sbtIncluirClick() override
    {
        log << "sbtIncluirClick";
        TfrmPadraoGrid::sbtIncluirClick();
        // The state is read once the base handler has returned: 1 means the dataset was already
        // inserting by then, 0 that the insert had not taken place.
        log << "inserting " + QString::number(cds.state() == State::Insert);
    }
};

// Goes through append, set and post like a user's entry, so the dataset must already be open and
// its event handlers run. Only the first field is filled.
void addRow(ClientDataSet& cds, const char* code)
{
    cds.append();
    cds.fieldByName("CDFILIAL").setValue(code);
    cds.post();
}

// A snapshot of which commands are enabled. The order of the members matters, because the helpers
// and the expected values fill them by position.
struct Commands {
    bool incluir, alterar, excluir, procurar, verificar, cancelar, confirmar;
};

Commands commandsOf(const TfrmPadraoGrid& f)
{
    return {f.sbtIncluir->isEnabled(), f.sbtAlterar->isEnabled(), f.sbtExcluir->isEnabled(),
            f.sbtProcurar->isEnabled(), f.sbtVerificar->isEnabled(), f.sbtCancelar->isEnabled(),
            f.sbtConfirmar->isEnabled()};
}

// Reads the menu items in the same order as commandsOf reads the buttons, so one expected value
// serves for both.
Commands menusOf(const TfrmPadraoGrid& f)
{
    return {f.mnuIncluir->isEnabled(), f.mnuAlterar->isEnabled(), f.mnuExcluir->isEnabled(),
            f.mnuProcurar->isEnabled(), f.mnuVerificar->isEnabled(), f.mnuCancelar->isEnabled(),
            f.mnuConfirmar->isEnabled()};
}

// EXPECT_EQ needs this to compare two snapshots. A command added to the struct has to be added
// here too, or a difference in it would go unnoticed.
bool operator==(const Commands& a, const Commands& b)
{
    return a.incluir == b.incluir && a.alterar == b.alterar && a.excluir == b.excluir
           && a.procurar == b.procurar && a.verificar == b.verificar
           && a.cancelar == b.cancelar && a.confirmar == b.confirmar;
}

class TfrmPadraoGridTest : public testing::Test {
protected:
    // Each test gets a new host with empty lists. As a fixture member it outlives the forms that
    // are local to the test body.
    hostfw::test::ScriptedHostUi ui;
};

TEST_F(TfrmPadraoGridTest, NamedPartsAreThere)
{
    RecordingForm form;
    for (const char* name : {"panMenu", "sbtIncluir", "sbtAlterar", "sbtExcluir", "sbtProcurar",
                             "sbtVerificar", "sbtCancelar", "sbtConfirmar", "sbtImprimir",
                             "sbtAjuda", "sbtFechar", "lblCodTela", "pgcPadrao", "dbgPadrao",
                             "panNavigator"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(name)), nullptr);
    }
    EXPECT_EQ(form.sbtExcluir->hint(), QStringLiteral("Excluir"));
    EXPECT_EQ(form.mnuManutencao->title(), QStringLiteral("&Manutenção"));
    // The same text is expected in the question that the delete command asks.
    EXPECT_EQ(form.msgMensagensPadroes.Msg("Excl"), "Confirma Exclusão?");
}

// A button's tool tip names the key that runs it too, the key the form binds; a button
// without a key shows its hint alone.
TEST_F(TfrmPadraoGridTest, ToolTipsNameTheKeysThatRunTheButtons)
{
    RecordingForm form;
    // A tip without parentheses stands for a button with no key, here Alterar and Procurar.
    const std::pair<TButtonFlat*, const char*> tips[] = {
        {form.sbtIncluir, "Incluir (Ins)"},       {form.sbtAlterar, "Alterar"},
        {form.sbtExcluir, "Excluir (Del)"},       {form.sbtProcurar, "Procurar"},
        {form.sbtVerificar, "Verificar (F5)"},    {form.sbtCancelar, "Cancelar (Esc)"},
        {form.sbtConfirmar, "Confirmar (Ctrl+Enter)"}, {form.sbtImprimir, "Imprimir (Ctrl+P)"},
        {form.sbtAjuda, "Ajuda (F1)"},            {form.sbtFechar, "Fechar (Ctrl+W)"}};
    for (const auto& [button, tip] : tips) {
        SCOPED_TRACE(tip);
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip));
    }
    // The keys named are those of the menu items that run the same commands.
    EXPECT_TRUE(form.mnuIncluir->shortcuts().contains(form.sbtIncluir->key()));
    // Checked with contains because a menu item may carry several shortcuts, while the button
    // names one.
    EXPECT_TRUE(form.mnuConfirmar->shortcuts().contains(form.sbtConfirmar->key()));
    // A hint set later keeps the key.
    form.sbtIncluir->setHint(QStringLiteral("Novo dia"));
    EXPECT_EQ(form.sbtIncluir->toolTip(), QStringLiteral("Novo dia (Ins)"));
}

TEST_F(TfrmPadraoGridTest, CommandsFollowTheState)
{
    RecordingForm form;
    form.create();
    // The values follow the member order of Commands: the first five start something, the last two
    // cancel or confirm it. Browsing allows the first group, editing the second, and a closed
    // dataset neither.
    const Commands none{false, false, false, false, false, false, false};
    const Commands browse{true, true, true, true, true, false, false};
    const Commands editing{false, false, false, false, false, true, true};
    // The form is created but its dataset is not open yet, so nothing may be enabled.
    EXPECT_EQ(commandsOf(form), none);
    form.cds.createDataSet();
    EXPECT_EQ(commandsOf(form), browse);
    EXPECT_EQ(menusOf(form), browse);
    form.sbtIncluir->click();
    EXPECT_EQ(form.cds.state(), State::Insert);
    EXPECT_EQ(commandsOf(form), editing);
    EXPECT_EQ(menusOf(form), editing);
    form.cds.fieldByName("CDFILIAL").setValue("0001");
    form.sbtConfirmar->click();
    EXPECT_EQ(form.cds.state(), State::Browse);
    EXPECT_EQ(form.cds.recordCount(), 1);
    EXPECT_EQ(commandsOf(form), browse);
    // The insert is started and then dropped from the menu, so the count stays at the 1 record
    // confirmed above.
    form.mnuIncluir->trigger();
    form.mnuCancelar->trigger();
    EXPECT_EQ(form.cds.recordCount(), 1);
    EXPECT_EQ(commandsOf(form), browse);
    form.cds.close();
    EXPECT_EQ(commandsOf(form), none);
}

// The usual keys run the commands through the same handlers, only while they are enabled,
// and Tab cycles through the form's own controls.
TEST_F(TfrmPadraoGridTest, KeysRunTheEnabledCommandsAndTabStaysInTheForm)
{
    QMdiArea area;
    area.resize(800, 600);
    // On the heap because the MDI subwindow takes ownership of the widget placed in it.
    auto* form = new RecordingForm;
    auto* field = new QLineEdit(form);
    form->headerLayout()->addWidget(field);
    QMdiSubWindow* sub = area.addSubWindow(form);
    area.show();
    sub->show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    form->create();
    form->cds.createDataSet();
    addRow(form->cds, "0001");
    form->dbgPadrao->show();
    form->dbgPadrao->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), form->dbgPadrao);
    // The key goes to whatever has the focus at that moment, as real typing would, so the tests
    // depend on the form keeping the focus inside.
    const auto key = [](QKeyCombination k) {
        QTest::keyClick(QApplication::focusWidget(), k.key(), k.keyboardModifiers());
    };

    form->log.clear();
    key(Qt::Key_Insert);
    EXPECT_TRUE(form->log.contains("sbtIncluirClick"));
    EXPECT_EQ(form->cds.state(), State::Insert);
    // Cleared so that the next check sees only the second Insert key and not the first one.
    form->log.clear();
    key(Qt::Key_Insert);
    EXPECT_FALSE(form->log.contains("sbtIncluirClick")) << "Include is disabled while inserting";
    key(Qt::Key_Escape);
    EXPECT_EQ(form->cds.state(), State::Browse) << "Esc cancelled";
    EXPECT_EQ(form->cds.recordCount(), 1);
    key(Qt::Key_Insert);
    form->cds.fieldByName("CDFILIAL").setValue("0002");
    key(Qt::CTRL | Qt::Key_Return);
    EXPECT_EQ(form->cds.state(), State::Browse) << "Ctrl+Enter confirmed";
    EXPECT_EQ(form->cds.recordCount(), 2);

    // The answer has to be queued before the key is sent, since the question is asked while the
    // key is being handled.
    ui.messageAnswers.push_back(hostfw::mrYes);
    key(Qt::Key_Delete);
    EXPECT_EQ(form->cds.recordCount(), 1) << "Delete asked and deleted";
    // Button and menu item are both switched off by hand. The dataset stays in Browse meanwhile,
    // so no state change comes along to enable them again.
    form->sbtExcluir->setEnabled(false);
    form->mnuExcluir->setEnabled(false);
    key(Qt::Key_Delete);
    EXPECT_EQ(form->cds.recordCount(), 1) << "a disabled command's key does nothing";
    // Still one question in all: the second Delete did not even ask.
    EXPECT_EQ(ui.shown.size(), 1u);

    // Tab from the last control goes back to the first, never to the MDI frame.
    field->setFocus();
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Tab);
        EXPECT_TRUE(form->isAncestorOf(QApplication::focusWidget())) << i;
    }
    key(Qt::CTRL | Qt::Key_W);
    EXPECT_TRUE(form->log.contains("FormClose")) << "Ctrl+W closed";
}

TEST_F(TfrmPadraoGridTest, OverridesRunAroundTheBaseHandlers)
{
    RecordingForm form;
    form.create();
    form.cds.createDataSet();
    // Drops the entries from creating the form and opening the dataset, leaving just those of the
    // click.
    form.log.clear();
    form.sbtIncluir->click();
    // The override opens the list, the base handler's append changes the state and then fires
    // afterInsert, and the override's last line ends it. The 3 is the source state as an integer.
    EXPECT_EQ(form.log, (QStringList{"sbtIncluirClick", "state 3", "afterInsert",
                                     "inserting 1"}));
}

TEST_F(TfrmPadraoGridTest, CreateRunsFormCreateAndLetsAFailurePass)
{
    RecordingForm form;
    form.failCreate = true;
    // create() has to let the exception out to its caller, unlike the button handlers, whose
    // failures are shown by the host.
    EXPECT_THROW(form.create(), std::runtime_error);
    EXPECT_EQ(form.log, (QStringList{"FormCreate"}));
    EXPECT_TRUE(ui.errors().empty()); // the launcher reports it
}

TEST_F(TfrmPadraoGridTest, DeleteAsksTheStandardQuestion)
{
    RecordingForm form;
    form.create();
    form.cds.createDataSet();
    addRow(form.cds, "0001");
    addRow(form.cds, "0002");
    // Answers are used up in order: No for the button, which keeps both records, then Yes for the
    // menu item, which leaves one.
    ui.messageAnswers = {hostfw::mrNo, hostfw::mrYes};
    form.sbtExcluir->click();
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0].text, "Confirma Exclusão?");
    EXPECT_EQ(ui.shown[0].buttons, unsigned(hostfw::mbYes | hostfw::mbNo));
    EXPECT_EQ(form.cds.recordCount(), 2);
    form.mnuExcluir->trigger();
    EXPECT_EQ(form.cds.recordCount(), 1);
}

TEST_F(TfrmPadraoGridTest, HandlerFailureIsShownAndGoesNoFurther)
{
    RecordingForm form;
    form.create();
    form.cds.createDataSet();
    form.cds.beforePost = [](ClientDataSet&) { hostfw::AbortWith("Feriado nesta data."); };
    form.sbtIncluir->click();
    form.sbtConfirmar->click();
    EXPECT_EQ(ui.errors(), (std::vector<std::string>{"Feriado nesta data."}));
    // The aborted post must leave the record in Insert, so the user can correct the entry and
    // confirm again. The second confirm below depends on that.
    EXPECT_EQ(form.cds.state(), State::Insert);

    // An ordinary exception has to be shown like an abort, and the menu path has to guard it like
    // the button path, bringing the total to 2.
    form.cds.beforePost = [](ClientDataSet&) { throw std::runtime_error("disco cheio"); };
    form.mnuConfirmar->trigger();
    EXPECT_EQ(ui.errors().size(), 2u);
}

TEST_F(TfrmPadraoGridTest, ActivateAtFirstShowAndCloseAsked)
{
    // On the heap because closing with caFree deletes the form; an object on the stack would be
    // destroyed twice.
    auto* form = new RecordingForm;
    form->create();
    form->closeAction = TfrmPadraoGrid::caNone;
    form->show();
    form->show();
    EXPECT_EQ(form->log.count("FormActivate"), 1);
    // caNone turns the close down: close() returns false and the form stays on screen.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    // Becomes null when the form is destroyed, so the test can check the deletion without touching
    // the old pointer.
    QPointer<RecordingForm> guard(form);
    form->closeAction = TfrmPadraoGrid::caFree;
    form->sbtFechar->click();
    // The form is deleted through a posted event, and no event loop runs here to deliver it, so it
    // is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(TfrmPadraoGridTest, ActivateOnEveryMdiActivation)
{
    QMdiArea area;
    auto* a = new RecordingForm;
    auto* b = new RecordingForm;
    a->create();
    b->create();
    QMdiSubWindow* subA = area.addSubWindow(a);
    QMdiSubWindow* subB = area.addSubWindow(b);
    area.show();
    QApplication::setActiveWindow(&area);
    subA->show();
    subB->show(); // B is active now
    // Showing the subwindows has already activated both forms. From here on the switches are A, B,
    // A, hence 2 for a and 1 for b.
    a->log.clear();
    b->log.clear();
    area.setActiveSubWindow(subA);
    area.setActiveSubWindow(subB);
    area.setActiveSubWindow(subA);
    QCoreApplication::processEvents();
    EXPECT_EQ(a->log.count("FormActivate"), 2);
    EXPECT_EQ(b->log.count("FormActivate"), 1);
}

TEST_F(TfrmPadraoGridTest, F1OpensTheHelpOfTheContext)
{
    RecordingForm form;
    form.helpContext = 4242; // no page: the message names it
    form.show();
    QApplication::setActiveWindow(&form);
    form.sbtIncluir->setFocus();
    form.dbgPadrao->setFocus();
    // The key is sent to the grid and not to the form, so the test also shows that help works from
    // a child control.
    QTest::keyClick(form.dbgPadrao, Qt::Key_F1);
    ASSERT_EQ(ui.errors().size(), 1u);
    EXPECT_NE(ui.errors()[0].find("4242"), std::string::npos);
}

// A control bound to a source as the screens' controls are; when it goes it says whether the
// source was still there to unbind from.
class SourceProbe : public QWidget {
public:
    // Kept outside the probe, because the results are read after the probe has been destroyed. A
    // listenersLeft of -1 means the count was never taken.
    struct Seen {
        bool destroyed = false;
        bool sourceAlive = false;
        int listenersLeft = -1;
    };
    SourceProbe(QWidget* parent, hostfw::DataSource& source, Seen& seen)
        : QWidget(parent), m_source(source), m_lifetime(source.lifetime()), m_seen(seen),
          m_id(source.addListener([](hostfw::DataSource&) {}))
    {
    }
    ~SourceProbe() override
    {
        m_seen.destroyed = true;
        m_seen.sourceAlive = !m_lifetime.expired();
        // With the source gone, m_source refers to a dead object and must not be used, so the
        // probe leaves before touching it.
        if (!m_seen.sourceAlive)
            return;
        // The probe takes itself off first, so the count that follows covers the other listeners
        // only.
        m_source.removeListener(m_id);
        m_seen.listenersLeft = m_source.listenerCount();
    }

private:
    hostfw::DataSource& m_source;
    // Watches the source without keeping it alive: it expires when the source's lifetime token
    // goes, which is how the destructor can tell.
    std::weak_ptr<const void> m_lifetime;
    Seen& m_seen;
    int m_id;
};

TEST_F(TfrmPadraoGridTest, ScreenControlsBoundToTheSourceGoBeforeIt)
{
    auto* form = new RecordingForm;
    // Created before the probe on purpose. Qt deletes children in the order they were added, so
    // the calendar has unbound by the time the probe counts.
    auto* cal = new TDBCalendar(form);
    cal->setDataSource(&form->dtsPadrao);
    cal->setDataField("DTENTREGA");
    SourceProbe::Seen seen;
    new SourceProbe(form, form->dtsPadrao, seen);
    form->cds.createDataSet();
    ASSERT_GT(form->dtsPadrao.listenerCount(), 1);
    // Left to QWidget's own destructor, the children would go after the form's members, dtsPadrao
    // included. The form therefore has to delete them earlier for the probe to find the source
    // alive.
    delete form;
    ASSERT_TRUE(seen.destroyed);
    EXPECT_TRUE(seen.sourceAlive) << "the control outlived dtsPadrao";
    EXPECT_EQ(seen.listenersLeft, 0) << "the calendar, made before the probe, had unbound";
}

TEST_F(TfrmPadraoGridTest, ToolButtonsGoWhereTheScreenPutsThem)
{
    RecordingForm form;
    // Made without a parent; insertToolButton has to put it into panMenu, which is checked below
    // together with its place between Confirmar and Imprimir.
    auto* calc = new TButtonFlat("sbtCalcAno", "Calcular Entregas no Ano",
                                 TButtonFlat::Glyph::Calculate);
    form.insertToolButton(calc, form.sbtConfirmar);
    form.show();
    EXPECT_EQ(calc->parentWidget(), form.panMenu);
    EXPECT_LT(form.sbtConfirmar->x(), calc->x());
    EXPECT_LT(calc->x(), form.sbtImprimir->x());
}

TEST_F(TfrmPadraoGridTest, GridShowsTheVisibleFields)
{
    RecordingForm form;
    form.cds.createDataSet();
    addRow(form.cds, "0007");
    EXPECT_EQ(form.dbgPadrao->model()->rowCount(), 1);
    // The heading is the field's label, not its name CDFILIAL. Column 0 is the first field added
    // in the form's constructor.
    EXPECT_EQ(form.dbgPadrao->model()->headerData(0, Qt::Horizontal).toString(),
              QStringLiteral("Filial"));
    EXPECT_EQ(form.dbgPadrao->model()->index(0, 0).data().toString(), QStringLiteral("0007"));
}

} // namespace
