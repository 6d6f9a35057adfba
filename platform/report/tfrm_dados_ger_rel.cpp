/*
 * Builds a dialog whose lower panel lists the report definitions of one code and sends the chosen
 * one to the preview, printer, a file or a copy under a new title. Clicks go through a guard to
 * virtual handlers, so a derived screen's checks run before the base handler reloads the
 * definition into rpddPadrao and produces the output. The PDF and spreadsheet buttons share the
 * preview handler: m_previewOutput carries their target into it and falls back to Screen
 * afterwards. The report list depends on the text of lblCodRel, which must be set before
 * FormCreate runs.
 */
#include "platform/report/tfrm_dados_ger_rel.h"

#include "platform/core/errors.h"
#include "platform/core/guard.h"
#include "platform/ui/first_input.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScopeGuard>

#include <map>

using hostfw::report::ReportCatalog;
using hostfw::report::ReportDefinition;

namespace {

// The host's own texts, for a screen whose catalogue lacks them.
const std::map<std::string, std::string>& defaultTexts()
{
    // Keys looked up through catalogueText need an entry here or in msgPadrao; at() throws
    // std::out_of_range for a key in neither.
    static const std::map<std::string, std::string> texts = {
        {"Arq_Rel_Err", "O arquivo contendo a definição do Relatório de código '%s' não foi "
                        "encontrado no diretório '%s'."},
        {"NovoCaption", "Título do Relatório"},
        {"NovoPrompt", "Informe o título do relatório:"}};
    return texts;
}

QToolButton* flatButton(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // QToolButton takes focus by Tab only unless told otherwise. With StrongFocus a click also
    // moves the focus here, so a field being edited loses it and finishes its edit before the
    // output handler runs.
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

} // namespace

// FormCreate is not run from here: it is virtual, and during this constructor the derived part
// does not exist yet. It waits for create().
TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmDadosGerRel"));
    // An empty result means no file was chosen, and sbtPreviewClick then ends without rendering.
    askPdfPath = [](QWidget*, const QString& suggested) -> std::optional<QString> {
        const auto path =
            hostfw::hostUi().askSavePath("Salvar PDF", suggested.toStdString(), "pdf");
        if (!path)
            return std::nullopt;
        return QString::fromStdString(*path);
    };
    buildUi();
}

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

void TfrmDadosGerRel::buildUi()
{
    auto* main = new QVBoxLayout(this);

    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    m_dataLayout = new QVBoxLayout(grbDadosRel);
    main->addWidget(grbDadosRel, 1);

    panRelat = new QFrame(this);
    panRelat->setObjectName(QStringLiteral("panRelat"));
    panRelat->setFrameShape(QFrame::StyledPanel);
    auto* panel = new QVBoxLayout(panRelat);
    auto* listRow = new QHBoxLayout;
    auto* listLabel = new QLabel(QStringLiteral("Relatório:"), panRelat);
    cbbReportNames = new QComboBox(panRelat);
    cbbReportNames->setObjectName(QStringLiteral("cbbReportNames"));
    // Keeps a long report title from widening the whole dialog; the combo box is sized by its
    // minimum contents length instead of its longest item.
    cbbReportNames->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    listLabel->setBuddy(cbbReportNames);
    listRow->addWidget(listLabel);
    listRow->addWidget(cbbReportNames, 1);
    panel->addLayout(listRow);

    auto* buttons = new QHBoxLayout;
    sbtPreview = flatButton(QStringLiteral("sbtPreview"), QStringLiteral("&Visualizar"), panRelat);
    sbtPrint = flatButton(QStringLiteral("sbtPrint"), QStringLiteral("&Imprimir"), panRelat);
    sbtSalvarPdf =
        flatButton(QStringLiteral("sbtSalvarPdf"), QStringLiteral("Salvar P&DF..."), panRelat);
    sbtSalvarXlsx =
        flatButton(QStringLiteral("sbtSalvarXlsx"), QStringLiteral("Salvar &XLSX..."), panRelat);
    sbtSalvarXlsx->setToolTip(QStringLiteral("Salva as linhas do relatório numa planilha do "
                                             "Excel (.xlsx)"));
    sbtSalvarCsv =
        flatButton(QStringLiteral("sbtSalvarCsv"), QStringLiteral("Salvar &CSV..."), panRelat);
    sbtSalvarCsv->setToolTip(QStringLiteral("Salva as linhas do relatório num arquivo de texto "
                                            "CSV (separado por ponto e vírgula)"));
    sbtSalvarComo =
        flatButton(QStringLiteral("sbtSalvarComo"), QStringLiteral("&Salvar como..."), panRelat);
    for (QToolButton* b :
         {sbtPreview, sbtPrint, sbtSalvarPdf, sbtSalvarXlsx, sbtSalvarCsv, sbtSalvarComo})
        buttons->addWidget(b);
    // Ctrl+P previews (the preview prints too); the captions' letters with Alt run each one.
    auto* previewKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    previewKey->setObjectName(QStringLiteral("sbtPreviewKey"));
    // Goes through the button rather than calling the handler, so the shortcut gets the same guard
    // and output reset as a click, and does nothing while the button is disabled.
    connect(previewKey, &QShortcut::activated, sbtPreview, &QAbstractButton::click);
    // Named with its key, as the tool-bar buttons of the widget layer are.
    sbtPreview->setToolTip(QStringLiteral("Visualizar (%1)")
                               .arg(previewKey->key().toString(QKeySequence::NativeText)));
    buttons->addStretch(1);
    panel->addLayout(buttons);
    main->addWidget(panRelat);

    auto* codes = new QHBoxLayout;
    lblCodTela = new QLabel(this);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodRel = new QLabel(this);
    lblCodRel->setObjectName(QStringLiteral("lblCodRel"));
    for (QLabel* l : {lblCodTela, lblCodRel})
        l->setForegroundRole(QPalette::PlaceholderText);
    codes->addWidget(lblCodTela);
    codes->addStretch(1);
    codes->addWidget(lblCodRel);
    main->addLayout(codes);

    connect(sbtPreview, &QToolButton::clicked, this, [this] {
        hostfw::runGuarded([this] {
            // Set before the virtual call, so that a click on preview goes to the screen whatever
            // value the field held.
            m_previewOutput = Output::Screen;
            sbtPreviewClick();
        });
    });
    connect(sbtPrint, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { sbtPrintClick(); }); });
    connect(sbtSalvarComo, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { sbtSalvarComoClick(); }); });
    connect(sbtSalvarPdf, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { sbtSalvarPdfClick(); }); });
    connect(sbtSalvarXlsx, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { sbtSalvarXlsxClick(); }); });
    connect(sbtSalvarCsv, &QToolButton::clicked, this,
            [this] { hostfw::runGuarded([this] { sbtSalvarCsvClick(); }); });
}

std::string TfrmDadosGerRel::formName() const { return objectName().toStdString(); }

void TfrmDadosGerRel::execModal()
{
    create();
    exec();
}

void TfrmDadosGerRel::showModeless()
{
    create();
    show();
}

void TfrmDadosGerRel::closeForm() { close(); }

void TfrmDadosGerRel::create()
{
    if (m_created)
        return;
    // Set before FormCreate runs, so a nested call (FormCreate showing the form, which reaches
    // showEvent) does not start it again. A FormCreate that fails is therefore not retried either.
    m_created = true;
    hostfw::runGuarded([this] { FormCreate(); });
}

// One handler shared by all the screens, returned by reference so that the host can assign it. It
// is empty until then, which keyPressEvent checks.
std::function<void(int)>& TfrmDadosGerRel::helpHandler()
{
    static std::function<void(int)> handler;
    return handler;
}

// Affects catalogues built from now on; a list already loaded stays as it is until loadReportNames
// runs.
void TfrmDadosGerRel::setCatalogFolders(QString installed, QString user)
{
    m_folders = std::make_pair(std::move(installed), std::move(user));
}

// Built anew on each call from the label's current text, so a changed report code counts from the
// next call without any cached state to refresh.
ReportCatalog TfrmDadosGerRel::catalog() const
{
    const std::string code = lblCodRel->text().trimmed().toStdString();
    if (m_folders)
        return ReportCatalog(code, m_folders->first, m_folders->second);
    return ReportCatalog(code);
}

std::string TfrmDadosGerRel::catalogueText(const std::string& key) const
{
    if (msgPadrao.contains(key))
        return msgPadrao.Msg(key);
    return defaultTexts().at(key);
}

void TfrmDadosGerRel::FormCreate()
{
    loadReportNames();
    if (m_entries.empty())
        hostfw::ShowError(catalog().notFoundText(catalogueText("Arq_Rel_Err")));
}

void TfrmDadosGerRel::FormActivate() {}

void TfrmDadosGerRel::loadReportNames()
{
    m_entries = catalog().entries();
    // The choice is remembered by path, not by row, and must be read before clear() drops it. If
    // the second report was chosen and a new title now sorts ahead of it, findData returns 2 and
    // the same report stays chosen. A path no longer listed falls back to row 0, or to -1 when the
    // list is empty.
    const QString current = cbbReportNames->currentData().toString();
    cbbReportNames->clear();
    // Rows are added in the order of m_entries, and prepareChosenReport uses the combo index
    // directly as an index into it. Adding, removing or sorting rows elsewhere would load the
    // wrong report.
    for (const ReportCatalog::Entry& e : m_entries) {
        cbbReportNames->addItem(QString::fromStdString(e.title), e.path);
        cbbReportNames->setItemData(cbbReportNames->count() - 1, e.path, Qt::ToolTipRole);
    }
    const int again = cbbReportNames->findData(current);
    cbbReportNames->setCurrentIndex(again >= 0 ? again : (m_entries.empty() ? -1 : 0));
}

void TfrmDadosGerRel::prepareChosenReport()
{
    const ReportCatalog cat = catalog();
    const int index = cbbReportNames->currentIndex();
    // The negative test comes first because an empty list gives index -1, which the cast would
    // turn into a huge unsigned number.
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        hostfw::AbortWith(cat.notFoundText(catalogueText("Arq_Rel_Err")));
    const QFileInfo file(m_entries[static_cast<std::size_t>(index)].path);
    // The file may have been removed since the list was loaded, so it is checked again at each
    // output.
    if (!file.exists())
        hostfw::AbortWith(cat.notFoundText(catalogueText("Arq_Rel_Err"), file.absolutePath()));
    rpddPadrao.setDefinition(ReportDefinition::load(file.filePath()));
}

void TfrmDadosGerRel::sbtPreviewClick()
{
    // Taken and reset before anything that can abort or open a dialog, so the target serves one
    // run only.
    const Output output = m_previewOutput;
    m_previewOutput = Output::Screen;
    prepareChosenReport();
    if (output == Output::Screen) {
        rpddPadrao.preview(this);
        return;
    }
    // The suggested file name comes from the definition's title, so prepareChosenReport has to
    // come first.
    const QString name = hostfw::report::safeFileName(rpddPadrao.definition().title);
    if (output == Output::Pdf) {
        if (const auto path = askPdfPath(this, name + ".pdf"))
            rpddPadrao.renderToPdf(*path);
        return;
    }
    // Only Xlsx and Csv get this far. A value added to Output would be written as CSV unless it
    // gets a branch above.
    const bool xlsx = output == Output::Xlsx;
    const std::string extension = xlsx ? "xlsx" : "csv";
    const auto path = hostfw::hostUi().askSavePath(
        xlsx ? "Salvar planilha" : "Salvar CSV", (name + "." + extension.c_str()).toStdString(),
        extension);
    if (!path)
        return;
    using Kind = hostfw::report::ReportRunner::RowsFile;
    rpddPadrao.saveRows(QString::fromStdString(*path), xlsx ? Kind::Xlsx : Kind::Csv);
}

void TfrmDadosGerRel::sbtPrintClick()
{
    prepareChosenReport();
    rpddPadrao.print(this);
}

void TfrmDadosGerRel::sbtSalvarComoClick()
{
    prepareChosenReport();
    const auto path = rpddPadrao.saveAs(catalog(), catalogueText("NovoCaption"),
                                        catalogueText("NovoPrompt"));
    if (!path)
        return;
    // Reloading keeps the previous report chosen, so the new one is then selected by its path. If
    // the catalogue does not list that path, the earlier choice stands.
    loadReportNames();
    const int index = cbbReportNames->findData(*path);
    if (index >= 0)
        cbbReportNames->setCurrentIndex(index);
}

void TfrmDadosGerRel::previewTo(Output output)
{
    m_previewOutput = output;
    // Needed when a derived handler stops before reaching the base one. With Pdf set and a failed
    // selection check, the base never resets the field; the guard does so while the exception
    // unwinds, and the next preview opens on the screen.
    const auto restore = qScopeGuard([this] { m_previewOutput = Output::Screen; });
    sbtPreviewClick();
}

void TfrmDadosGerRel::sbtSalvarPdfClick() { previewTo(Output::Pdf); }

void TfrmDadosGerRel::sbtSalvarXlsxClick() { previewTo(Output::Xlsx); }

void TfrmDadosGerRel::sbtSalvarCsvClick() { previewTo(Output::Csv); }

bool TfrmDadosGerRel::event(QEvent* e)
{
    // Comes with each activation of the window, not just the first, so an override of FormActivate
    // must bear being repeated.
    if (e->type() == QEvent::WindowActivate)
        hostfw::runGuarded([this] { FormActivate(); });
    return QDialog::event(e);
}

void TfrmDadosGerRel::showEvent(QShowEvent* e)
{
    // Must precede the focus call below: FormCreate may still add or change the controls among
    // which the first input is looked for.
    create();
    QDialog::showEvent(e);
    // The focus starts at the selections, not on an output button.
    hostfw::focusFirstInput(*this, *grbDadosRel);
}

void TfrmDadosGerRel::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    auto* button = qobject_cast<QAbstractButton*>(focusWidget());
    // Limited to buttons inside panRelat; a button in the data area keeps QDialog's own handling
    // of Enter. When nothing has the focus, the cast gives null and the test fails.
    if (enter && e->modifiers() == Qt::NoModifier && button && panRelat->isAncestorOf(button)) {
        button->click(); // a focused output button runs with Enter as with Space
        return;
    }
    // F1 ends here even when no help handler is set, so it is not passed on to QDialog.
    if (e->key() == Qt::Key_F1) {
        hostfw::runGuarded([this] {
            if (helpHandler())
                helpHandler()(m_helpContext);
        });
        return;
    }
    QDialog::keyPressEvent(e);
}
