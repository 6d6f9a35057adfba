#pragma once

#include <QWidget>

class QTimer;

namespace hostfw {

// A small looping busy picture of 48 x 50 pixels, painted (a magnifying glass searching over
// a folder), in place of the host's find-file clip. While active a timer steps it through
// the frames 0 to stopFrame() and round again; inactive it shows frame 0. The timer runs on
// the UI thread, which keeps looping while a server call waits (QtCallRunner); it is painted
// once at start so that it shows before the call.
class BusyAnimation : public QWidget {
    Q_OBJECT
public:
    explicit BusyAnimation(QWidget* parent = nullptr);

    void start();
    void stop();
    void setActive(bool active);
    bool active() const;

    int currentFrame() const { return m_frame; }
    int stopFrame() const { return m_stopFrame; }
    void setStopFrame(int frame);
    int interval() const;
    void setInterval(int msecs);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();
    QTimer* m_timer;
    int m_frame = 0;
    int m_stopFrame = 23;
};

} // namespace hostfw
