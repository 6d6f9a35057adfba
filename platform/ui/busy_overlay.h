#pragma once

#include <QWidget>

class QTimer;

namespace hostfw {

// The busy indicator: a small box over the centre of the main window with a turning mark and
// the text. Calls nest: it shows on the first show and hides on the last hide. It paints at
// once, so that it shows before the call; the mark turns while the call waits (QtCallRunner).
class BusyOverlay : public QWidget {
    Q_OBJECT
public:
    explicit BusyOverlay(QWidget* mainWindow);

    void busyShow(int kind, const QString& text);
    void busyHide();
    int depth() const { return m_depth; }
    int kind() const { return m_kind; }
    QString text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void advance();
    QTimer* m_timer;
    int m_depth = 0;
    int m_kind = 0;
    int m_step = 0;
    QString m_text;
};

} // namespace hostfw
