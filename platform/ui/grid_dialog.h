#pragma once

#include "platform/core/host_ui.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QTableView;
class QHBoxLayout;

namespace hostfw {

class DataSetModel;
class DataSource;

// A modal dialog over the rows of a data source: a heading, a scrollable read-only grid of the
// visible fields, a foot line (totals) and buttons. Runs through HostUi::runModal (a
// ModalForm), so tests drive it like any modal screen. Enter presses the default button, Esc
// closes it as "stopped"; a button added with addButton runs its handler under runGuarded and
// keeps the dialog open. Home and End go to the first and the last row (the grid selects whole
// rows). Widgets carry object names: grdLinhas, lblTitulo, lblRodape and those of the buttons.
class GridDialog : public QDialog, public ModalForm {
    Q_OBJECT
    Q_DISABLE_COPY(GridDialog)
public:
    GridDialog(const QString& objectName, const QString& title, QWidget* parent = nullptr);
    ~GridDialog() override;

    void setHeading(const QString& text);
    void setFoot(const QString& text);
    // Fields whose columns give way first when the grid is wider than the screen allows (long
    // names that the row's other columns identify); their cells show the whole text as a tool
    // tip. Set before setSource.
    void setNarrowable(const QStringList& fields);
    // The grid shows the source's visible fields; it must outlive the dialog. The dialog takes
    // the size of its content, within the screen it opens on.
    void setSource(DataSource* source);
    // Reads the source's rows and columns again, when its data was set anew and its fields'
    // labels and visibility changed after (the data change alone shows them as they were
    // then); the caller puts back the current row.
    void refresh();
    // A text colour and bold weight for the rows it returns true for (rows 0-based).
    void setRowMark(std::function<bool(int row)> marked);
    // The text a cell shows instead of the field's value (a code's meaning); given the row,
    // the field name and the value's text.
    void setCellText(std::function<QString(int row, const QString& field, const QString& text)>
                         cellText);

    // The button that Enter presses: closes the dialog as accepted.
    QPushButton* setAcceptButton(const QString& objectName, const QString& caption);
    // The button that stops (Esc does the same).
    QPushButton* setStopButton(const QString& objectName, const QString& caption);
    // A button of its own, left of the closing ones.
    QPushButton* addButton(const QString& objectName, const QString& caption,
                           std::function<void()> onClick);

    QTableView* grid() const { return m_grid; }
    // The grid's current row (0-based), -1 without one.
    int currentRow() const;
    bool wasAccepted() const { return m_accepted; }

    // ModalForm.
    std::string formName() const override;
    void execModal() override;
    void showModeless() override;
    void closeForm() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void done(int result) override;
    // Columns as wide as their texts; past `room` pixels the narrowable ones give way, the
    // widest first, down to their titles. The columns' total width.
    int fitColumns(int room);
    // The space of the screen the dialog opens on, less the window frame.
    QSize screenRoom() const;

    QLabel* m_heading;
    QTableView* m_grid;
    QLabel* m_foot;
    QHBoxLayout* m_buttons;
    DataSetModel* m_model;
    class RowMarks;
    RowMarks* m_marks;
    bool m_accepted = false;
};

} // namespace hostfw
