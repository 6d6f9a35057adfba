// The names a screen reader gets for the controls of a form, given by the one pass the base
// forms run when they are shown.
#include "platform/ui/accessibility.h"

#include "platform/ui/busy_overlay.h"
#include "platform/ui/code_lookup_row.h"
#include "platform/ui/tbtn_pesquisa.h"
#include "platform/ui/tbutton_flat.h"
#include "platform/ui/tmask_edit.h"
#include "platform/ui/tspin_edit.h"

#include <QAccessible>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <private/qguiapplication_p.h>

#include <gtest/gtest.h>

namespace {

using hostfw::accessibility::nameOf;

// What an assistive technology is told, while one listens (Qt hands events on only then).
class Listening {
public:
    Listening()
    {
        s_events = &events;
        QAccessible::installUpdateHandler([](QAccessibleEvent* e) {
            QAccessibleInterface* iface = e->accessibleInterface();
            s_events->push_back({e->type(), iface ? iface->role() : QAccessible::NoRole,
                                 iface ? iface->text(QAccessible::Name) : QString()});
        });
        active(true);
    }
    ~Listening()
    {
        QAccessible::installUpdateHandler(nullptr);
        active(false);
        s_events = nullptr;
    }
    bool heard(QAccessible::Event type, const QString& name) const
    {
        for (const Event& e : events)
            if (e.type == type && e.name == name)
                return true;
        return false;
    }
    struct Event {
        QAccessible::Event type;
        QAccessible::Role role;
        QString name;
    };
    std::vector<Event> events;

private:
    static void active(bool on)
    {
        if (QPlatformAccessibility* a =
                QGuiApplicationPrivate::platformIntegration()->accessibility())
            a->setActive(on);
    }
    static inline std::vector<Event>* s_events = nullptr;
};

// A form laid out as the screens lay theirs out.
class NamedForm : public testing::Test {
protected:
    void SetUp() override
    {
        hostfw::accessibility::install(); // as the base forms do
        auto* top = new QVBoxLayout(&form);
        auto* grid = new QGridLayout;
        top->addLayout(grid);
        // A title over a code row, spanning the code, its button and its name.
        auto* lblBranch = new QLabel(QStringLiteral("Filial"), &form);
        row = hostfw::makeCodeLookupRow({QStringLiteral("medCdFilial"), QStringLiteral("btpFilial"),
                                         QStringLiteral("edtNmFilial"), QStringLiteral("Filial")},
                                        &form);
        grid->addWidget(lblBranch, 0, 0, 1, 3);
        grid->addWidget(row.code, 1, 0);
        grid->addWidget(row.lookup, 1, 1);
        grid->addWidget(row.name, 1, 2);
        // A label over a name edit's column that is not its title (the holiday rule).
        grid->addWidget(new QLabel(QStringLiteral("Feriado: próximo dia útil"), &form), 0, 3);
        other = hostfw::makeCodeLookupRow({QStringLiteral("medCdPeri"), QStringLiteral("btpPeri"),
                                           QStringLiteral("edtNmPeri"), QStringLiteral("Peri")},
                                          &form);
        other.code->setAccessibleName(QStringLiteral("Periodicidade"));
        grid->addWidget(other.name, 1, 3);
        grid->addWidget(other.code, 2, 0);
        grid->addWidget(other.lookup, 2, 1);

        // A label to the left, with spacing before its field.
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(QStringLiteral("Filial de Origem"), &form));
        line->addSpacing(6);
        left = new QLineEdit(&form);
        line->addWidget(left);
        top->addLayout(line);

        // A label to the left in a grid; a spin box named through its buddy.
        auto* range = new QGridLayout;
        range->addWidget(new QLabel(QStringLiteral("Inicial"), &form), 0, 0);
        gridLeft = new QLineEdit(&form);
        range->addWidget(gridLeft, 0, 1);
        auto* lblYear = new QLabel(QStringLiteral("Ano"), &form);
        spin = new hostfw::TSpinEdit(&form);
        lblYear->setBuddy(spin);
        range->addWidget(spin, 1, 0);
        top->addLayout(range);

        // Buttons: a glyph with a hint, a caption, a name the screen chose.
        hinted = new hostfw::TButtonFlat(QStringLiteral("sbtIncluir"), QStringLiteral("Incluir"),
                                         hostfw::TButtonFlat::Glyph::Include, &form);
        captioned = new QPushButton(QStringLiteral("Gerar"), &form);
        chosen = new hostfw::TButtonFlat(&form);
        chosen->setToolTip(QStringLiteral("Dica"));
        chosen->setAccessibleName(QStringLiteral("Escolhido pela tela"));
        top->addWidget(hinted);
        top->addWidget(captioned);
        top->addWidget(chosen);

        // A focusable scroll box in a titled group; a tab page without a caption.
        auto* box = new QGroupBox(QStringLiteral("Meses"), &form);
        auto* boxLayout = new QVBoxLayout(box);
        scroll = new QScrollArea(box);
        scroll->setFocusPolicy(Qt::StrongFocus);
        boxLayout->addWidget(scroll);
        top->addWidget(box);
        tabs = new QTabWidget(&form);
        tabs->addTab(new QWidget, QStringLiteral("Grade"));
        tabs->addTab(new QWidget, QString());
        tabs->setCurrentIndex(1);
        top->addWidget(tabs);
        form.setWindowTitle(QStringLiteral("Calendário de Compras"));

        hostfw::accessibility::nameControls(&form);
    }

    QWidget form;
    hostfw::CodeLookupRow row;
    hostfw::CodeLookupRow other;
    QLineEdit* left = nullptr;
    QLineEdit* gridLeft = nullptr;
    hostfw::TSpinEdit* spin = nullptr;
    hostfw::TButtonFlat* hinted = nullptr;
    QPushButton* captioned = nullptr;
    hostfw::TButtonFlat* chosen = nullptr;
    QScrollArea* scroll = nullptr;
    QTabWidget* tabs = nullptr;
};

TEST_F(NamedForm, EveryControlTakesTheNameASightedUserReads)
{
    struct Case {
        const char* what;
        QWidget* widget;
        const char* name;
    };
    const std::vector<Case> cases{
        {"code under its title", row.code, "Filial"},
        {"look-up button", row.lookup, "Pesquisar Filial"},
        {"name beside the code", row.name, "Filial, nome"},
        {"name under another label", other.name, "Periodicidade, nome"},
        {"look-up of a code named by the screen", other.lookup, "Pesquisar Periodicidade"},
        {"label to the left, across spacing", left, "Filial de Origem"},
        {"label to the left in a grid", gridLeft, "Inicial"},
        {"spin box by its buddy", spin, "Ano"},
        {"the spin box's editor", spin->lineEdit(), "Ano"},
        {"glyph button by its hint", hinted, "Incluir"},
        {"caption", captioned, "Gerar"},
        {"name chosen by the screen", chosen, "Escolhido pela tela"},
        {"scroll box by its group", scroll, "Meses"},
        {"tab widget by its page", tabs, "Calendário de Compras"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nameOf(c.widget), QString::fromUtf8(c.name));
    }
    EXPECT_EQ(tabs->tabBar()->accessibleTabName(1), QStringLiteral("Calendário de Compras"));
    EXPECT_TRUE(tabs->tabBar()->accessibleTabName(0).isEmpty()) << "its caption names it";
}

TEST_F(NamedForm, NamesFollowHintsAndLabelsWhenTheFormIsNamedAgain)
{
    // A hint changed later renames its button at once; the key its tool tip names is not
    // part of the name.
    hinted->setHint(QStringLiteral("Incluir dia"));
    EXPECT_EQ(nameOf(hinted), QStringLiteral("Incluir dia"));
    hinted->setKey(QKeySequence(Qt::Key_Insert));
    EXPECT_EQ(hinted->toolTip(), QStringLiteral("Incluir dia (Ins)"));
    EXPECT_EQ(nameOf(hinted), QStringLiteral("Incluir dia"));
    // A name the screen set is never replaced.
    chosen->setToolTip(QStringLiteral("Outra dica"));
    EXPECT_EQ(nameOf(chosen), QStringLiteral("Escolhido pela tela"));
    // Running again keeps the same names (no label taken twice, no name doubled).
    hostfw::accessibility::nameControls(&form);
    EXPECT_EQ(nameOf(row.lookup), QStringLiteral("Pesquisar Filial"));
    EXPECT_EQ(nameOf(row.name), QStringLiteral("Filial, nome"));
    EXPECT_EQ(nameOf(left), QStringLiteral("Filial de Origem"));
}

TEST(NamedOnShow, AWindowIsNamedWhenItIsShown)
{
    hostfw::accessibility::install();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Limite de Segurança"), &dialog));
    auto* field = new QLineEdit(&dialog);
    layout->addWidget(field);
    EXPECT_TRUE(nameOf(field).isEmpty());
    dialog.show();
    EXPECT_EQ(nameOf(field), QStringLiteral("Limite de Segurança"));
}

TEST(BusyIndicator, SpeaksAsAStatusWithItsTextWhenShown)
{
    QMainWindow window;
    window.resize(400, 300);
    hostfw::BusyOverlay overlay(&window);
    window.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&overlay);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::StatusBar);
    Listening at;
    overlay.busyShow(1, QStringLiteral("Gravando…"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Gravando…"));
    EXPECT_TRUE(iface->state().busy);
    EXPECT_TRUE(at.heard(QAccessible::ObjectShow, QStringLiteral("Gravando…")));
    EXPECT_TRUE(at.heard(QAccessible::Alert, QStringLiteral("Gravando…")));
    // A nested call with another text is read too, though the box was already shown.
    at.events.clear();
    overlay.busyShow(6, QStringLiteral("Lendo…"));
    EXPECT_TRUE(at.heard(QAccessible::NameChanged, QStringLiteral("Lendo…")));
    overlay.busyHide();
    overlay.busyHide();
    EXPECT_TRUE(iface->state().invisible);
}

TEST(MessageBox, IsAnAlertDescribedByItsTextAndAnnouncedWhenShown)
{
    hostfw::accessibility::install();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Erro"),
                    QStringLiteral("Filial com contrato rescindido."), QMessageBox::Ok);
    Listening at;
    box.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::AlertMessage);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Erro"));
    EXPECT_EQ(iface->text(QAccessible::Description),
              QStringLiteral("Filial com contrato rescindido."));
    EXPECT_TRUE(at.heard(QAccessible::Alert, QStringLiteral("Erro")));
    box.hide();
}

} // namespace
