#pragma once

#include "platform/core/host_ui.h"
#include "platform/core/messages.h"
#include "platform/report/report_catalog.h"
#include "platform/report/report_runner.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

// The host's report data form: a data area where a derived screen puts its selection
// controls, and a report panel with the report list of the form's report code (the text of
// lblCodRel) and the buttons that preview, print, save as PDF or save a report under a new
// title through the report runner rpddPadrao. A derived screen overrides the handlers, checks
// its selections and calls the base handler at the end; it binds
// rpddPadrao.BeforeGetQueryParams to hand over its parameters.
//
// "Salvar PDF...", "Salvar XLSX..." and "Salvar CSV..." run the screen's preview handler with
// the output turned to a file (the report's pages, or its rows as a spreadsheet) named
// through the host's save dialog, so the screen's checks apply to them as to the other
// outputs.
//
// Every event entry point runs guarded: an abort ends it silently, any other error is shown.
class TfrmDadosGerRel : public QDialog, public hostfw::ModalForm {
    Q_OBJECT

public:
    explicit TfrmDadosGerRel(QWidget* parent = nullptr);
    ~TfrmDadosGerRel() override;

    // ModalForm.
    std::string formName() const override;
    void execModal() override;
    void showModeless() override;
    void closeForm() override;

    // Runs FormCreate once (guarded); showing the form does it when nobody did before.
    void create();

    // Opens the help page of a context; set by the host. F1 calls it with helpContext().
    static std::function<void(int context)>& helpHandler();
    int helpContext() const { return m_helpContext; }
    void setHelpContext(int context) { m_helpContext = context; }

    // The definitions listed in cbbReportNames, in its order.
    const std::vector<hostfw::report::ReportCatalog::Entry>& reportEntries() const
    {
        return m_entries;
    }
    // Where reports are looked for; the default folders of the code unless set (tests).
    void setCatalogFolders(QString installed, QString user);
    hostfw::report::ReportCatalog catalog() const;

    // Asks where to save the PDF; the host's save dialog unless replaced (tests).
    std::function<std::optional<QString>(QWidget* parent, const QString& suggested)>
        askPdfPath;

    QGroupBox* grbDadosRel = nullptr;
    QFrame* panRelat = nullptr;
    QComboBox* cbbReportNames = nullptr;
    QToolButton* sbtPreview = nullptr;
    QToolButton* sbtPrint = nullptr;
    QToolButton* sbtSalvarComo = nullptr;
    QToolButton* sbtSalvarPdf = nullptr;
    QToolButton* sbtSalvarXlsx = nullptr;
    QToolButton* sbtSalvarCsv = nullptr;
    QLabel* lblCodTela = nullptr;
    QLabel* lblCodRel = nullptr;

    hostfw::TMessages msgPadrao;
    hostfw::report::ReportRunner rpddPadrao;

    // The layout of grbDadosRel, for the derived screen's controls.
    QVBoxLayout* dataLayout() const { return m_dataLayout; }

    virtual void FormCreate();
    virtual void FormActivate();
    virtual void sbtPreviewClick();
    virtual void sbtPrintClick();
    virtual void sbtSalvarComoClick();
    virtual void sbtSalvarPdfClick();
    virtual void sbtSalvarXlsxClick();
    virtual void sbtSalvarCsvClick();

    // Reads the report list again from the catalogue (after a save, or a change of code).
    void loadReportNames();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

    // The chosen report's definition, read afresh from its file; shows "Arq_Rel_Err" and
    // aborts when there is none.
    void prepareChosenReport();
    // A catalogue text of this screen, or the host's own text when the screen has none.
    std::string catalogueText(const std::string& key) const;

private:
    void buildUi();

    enum class Output { Screen, Pdf, Xlsx, Csv };
    // Runs the screen's preview handler with its output turned to `output`.
    void previewTo(Output output);

    std::vector<hostfw::report::ReportCatalog::Entry> m_entries;
    Output m_previewOutput = Output::Screen;
    QVBoxLayout* m_dataLayout = nullptr;
    std::optional<std::pair<QString, QString>> m_folders;
    int m_helpContext = 0;
    bool m_created = false;
};
