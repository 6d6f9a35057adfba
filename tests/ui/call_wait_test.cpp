#include "platform/ui/call_wait.h"

#include "platform/core/errors.h"
#include "platform/net/net_connection.h"
#include "platform/ui/busy_animation.h"
#include "platform/ui/busy_overlay.h"
#include "platform/ui/qt_host_ui.h"
#include "tests/support/scripted_host_ui.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeySequence>
#include <qpa/qwindowsysteminterface.h>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>
#include <thread>

using hostfw::BusyAnimation;
using hostfw::QtCallRunner;
using hostfw::QtHostUi;

namespace {

using hostfw::CallArg;
using nlohmann::json;

// A loopback server for the calls: "Devagar" answers after a pause, "Rapido" at once, both
// echoing their first argument with a "!" added; "Corta" starts its answer and closes the
// connection halfway.
class SlowServer {
public:
    SlowServer()
    {
        m_server.Get("/health", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("ok", "text/plain");
        });
        m_server.Post("/call", [](const httplib::Request& req, httplib::Response& res) {
            const json body = json::parse(req.body);
            const std::string method = body.value("method", std::string());
            if (method == "Corta") {
                res.set_content_provider(100, "application/json",
                                         [](size_t, size_t, httplib::DataSink&) {
                                             std::this_thread::sleep_for(kPause / 3);
                                             return false;
                                         });
                return;
            }
            if (method == "Devagar")
                std::this_thread::sleep_for(kPause);
            const json args = json::array({body["args"][0].get<std::string>() + "!"});
            res.set_content(json{{"ok", true}, {"data", method}, {"args", args}}.dump(),
                            "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the listening loop runs would leave the thread waiting for ever.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SlowServer()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

    static constexpr std::chrono::milliseconds kPause{600};

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

class CallWaitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previous = hostfw::setCallRunner(&m_runner);
        m_net.objectName = "Teste";
        m_net.host = "127.0.0.1";
        m_net.port = m_server.port();
        m_net.readTimeoutMs = 5000;
    }
    void TearDown() override { hostfw::setCallRunner(m_previous); }

    // A call whose first argument is written back.
    hostfw::CallResult call(const std::string& method, std::string& text)
    {
        return m_net.call(method, {CallArg::ref(text)});
    }

    SlowServer m_server;
    QtCallRunner m_runner;
    hostfw::CallRunner* m_previous = nullptr;
    hostfw::TNetConnection m_net;
    hostfw::test::ScriptedHostUi m_ui;
};

// During a slow call the animation moves, while clicks, keys, shortcuts, a close and a
// deferred delete aimed at the screen do nothing to it; the answer then arrives in order.
TEST_F(CallWaitTest, TheScreenMovesButTheUserIsHeldOffDuringASlowCall)
{
    QPointer<QWidget> screen = new QWidget;
    auto* layout = new QVBoxLayout(screen);
    auto* button = new QPushButton("Exportar", screen);
    auto* edit = new QLineEdit(screen);
    auto* animation = new BusyAnimation(screen);
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(edit),
                       static_cast<QWidget*>(animation)})
        layout->addWidget(w);
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F1), screen);
    int clicks = 0;
    int shortcuts = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
    screen->show();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen));
    edit->setFocus();
    animation->start();

    const QPointer<BusyAnimation> clip = animation;
    std::vector<int> frames;
    int ticks = 0;
    bool waitCursor = false;
    bool aliveLater = false;
    QTimer probe;
    probe.setInterval(40);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        frames.push_back(clip ? clip->currentFrame() : -1);
        if (++ticks == 1) {
            const QPointF at = QRectF(button->rect()).center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
                QCoreApplication::postEvent(
                    button, new QMouseEvent(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                             : Qt::NoButton,
                                            Qt::NoModifier));
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClicks(edit, "abc");
            QTest::keyClick(edit, Qt::Key_F1);
            screen->close();
            screen->deleteLater();
            waitCursor = QGuiApplication::overrideCursor()
                         && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        } else {
            aliveLater = !screen.isNull() && screen->isVisible();
        }
    });
    probe.start();
    std::string text = "texto";
    const hostfw::CallResult result = call("Devagar", text);
    probe.stop();

    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.data, "Devagar");
    EXPECT_EQ(text, "texto!");
    ASSERT_GE(ticks, 3);
    int changes = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        changes += frames[i] != frames[i - 1] ? 1 : 0;
    EXPECT_GE(changes, 2);
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(aliveLater);
    EXPECT_EQ(m_runner.depth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Nothing of it comes later either; the delete waited for the end of the call.
    QCoreApplication::processEvents();
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(edit->text(), QString());
    // Delivered once the wait is over: on a slow machine the held delete may come a few
    // event rounds later.
    for (int round = 0; round < 200 && !screen.isNull(); ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!screen.isNull())
            QTest::qWait(10);
    }
    EXPECT_TRUE(screen.isNull());
}

// Input as the window system hands it in: queued, to be read by the event loop, like the keys
// and clicks of a user on a screen that looks frozen.
using Async = QWindowSystemInterface::AsynchronousDelivery;

void queueKey(QWindow* window, Qt::Key key, const QString& text = {})
{
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyPress, key, Qt::NoModifier,
                                                  text);
    QWindowSystemInterface::handleKeyEvent<Async>(window, QEvent::KeyRelease, key,
                                                  Qt::NoModifier, text);
}

void queueClick(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    const QPointF local = widget->mapTo(widget->window(), QRectF(widget->rect()).center());
    const QPointF global = widget->mapToGlobal(QRectF(widget->rect()).center());
    QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::LeftButton,
                                                    Qt::LeftButton, QEvent::MouseButtonPress);
    QWindowSystemInterface::handleMouseEvent<Async>(window, local, global, Qt::NoButton,
                                                    Qt::LeftButton, QEvent::MouseButtonRelease);
}

// Runs its action once, when the first call queued to the application after `answered` is
// set comes in: the call that ends the wait.
class QueueOnAnswer : public QObject {
public:
    QueueOnAnswer(const std::atomic<bool>& answered, std::function<void()> action)
        : m_answered(answered), m_action(std::move(action))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~QueueOnAnswer() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_action && watched == QCoreApplication::instance()
            && event->type() == QEvent::MetaCall && m_answered.load()) {
            std::exchange(m_action, nullptr)();
        }
        return false;
    }

private:
    const std::atomic<bool>& m_answered;
    std::function<void()> m_action;
};

// Keys and clicks that reach the window system during a call are dropped, not delivered once
// the call is over: no key gets to a widget, no click clicks or takes the focus, no shortcut
// fires. Also when they come in with the answer, still unread when the wait ends.
TEST_F(CallWaitTest, WindowSystemInputDuringACallIsDroppedNotDeliveredAfterIt)
{
    enum class When { DuringTheWait, AtTheEnd };
    for (When when : {When::DuringTheWait, When::AtTheEnd}) {
        SCOPED_TRACE(when == When::DuringTheWait ? "during the wait" : "at the end");
        QWidget screen;
        auto* layout = new QVBoxLayout(&screen);
        auto* edit = new QLineEdit(&screen);
        auto* other = new QLineEdit(&screen);
        auto* button = new QPushButton("Gravar", &screen);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(other),
                           static_cast<QWidget*>(button)})
            layout->addWidget(w);
        auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), &screen);
        int clicks = 0;
        int shortcuts = 0;
        QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcuts; });
        screen.show();
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
        edit->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        QWindow* window = screen.windowHandle();
        const auto queueInput = [&] {
            queueKey(window, Qt::Key_X, QStringLiteral("x"));
            queueKey(window, Qt::Key_F5);
            queueClick(other);
            queueClick(button);
        };

        bool queued = false;
        QTimer poke;
        poke.setSingleShot(true);
        QObject::connect(&poke, &QTimer::timeout, [&] {
            queueInput();
            queued = true;
        });
        hostfw::CallResult result;
        std::string text = "x";
        if (when == When::DuringTheWait) {
            poke.start(int(SlowServer::kPause.count() / 4));
            result = call("Devagar", text);
        } else {
            // Queued while the interface thread takes in the answer, so that the wait ends with
            // the input still unread, as when the window system's events come with the answer.
            std::atomic<bool> answered{false};
            QueueOnAnswer onAnswer(answered, [&] {
                queueInput();
                queued = true;
            });
            m_runner.run([&] { answered.store(true); });
            result.ok = true;
        }
        ASSERT_TRUE(queued);
        EXPECT_TRUE(result.ok) << result.message;
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();

        EXPECT_EQ(edit->text(), QString()) << "a key reached the edit";
        EXPECT_EQ(shortcuts, 0) << "a shortcut fired";
        EXPECT_EQ(clicks, 0) << "a click reached the button";
        EXPECT_EQ(QApplication::focusWidget(), edit) << "a click moved the focus";
        EXPECT_EQ(m_runner.depth(), 0);

        // The wait is over: the same input now does what it does.
        queueKey(window, Qt::Key_X, QStringLiteral("x"));
        queueClick(button);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }));
        EXPECT_EQ(edit->text(), QStringLiteral("x"));
    }
}

// The host's busy indicator, shown over the main window for a slow call, turns meanwhile.
TEST_F(CallWaitTest, TheBusyIndicatorTurnsDuringASlowCall)
{
    QWidget main;
    main.resize(640, 480);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QtHostUi host(&main);
    hostfw::HostUi* previous = hostfw::setHostUi(&host);
    std::vector<QImage> pictures;
    QTimer probe;
    probe.setInterval(40);
    QObject::connect(&probe, &QTimer::timeout,
                     [&] { pictures.push_back(host.busyOverlay()->grab().toImage()); });
    std::string text = "lendo";
    hostfw::CallResult result;
    {
        hostfw::BusyScope busy(6, "Recebendo dados do servidor...");
        probe.start();
        result = call("Devagar", text);
        probe.stop();
    }
    hostfw::setHostUi(previous);
    EXPECT_TRUE(result.ok) << result.message;
    int changes = 0;
    for (size_t i = 1; i < pictures.size(); ++i)
        changes += pictures[i] != pictures[i - 1] ? 1 : 0;
    EXPECT_GE(changes, 2);
    EXPECT_FALSE(host.busyOverlay()->isVisible());
}

// A call started by a timer while another waits, on the same connection: it waits its turn,
// both answers arrive, the inner one first.
TEST_F(CallWaitTest, ACallDuringTheWaitOnTheSameConnectionTakesItsTurn)
{
    std::vector<std::string> done;
    std::string inner = "dentro";
    hostfw::CallResult innerResult;
    QTimer::singleShot(SlowServer::kPause / 4, [&] {
        innerResult = call("Rapido", inner);
        EXPECT_EQ(m_runner.depth(), 1); // the outer call still waits
        done.push_back("Rapido");
    });
    std::string outer = "fora";
    const hostfw::CallResult outerResult = call("Devagar", outer);
    done.push_back("Devagar");
    EXPECT_TRUE(outerResult.ok) << outerResult.message;
    EXPECT_TRUE(innerResult.ok) << innerResult.message;
    EXPECT_EQ(outer, "fora!");
    EXPECT_EQ(inner, "dentro!");
    EXPECT_EQ(done, (std::vector<std::string>{"Rapido", "Devagar"}));
    EXPECT_EQ(m_runner.depth(), 0);
}

// A dialog that a timer opens during the wait takes its clicks; the call then ends as usual.
TEST_F(CallWaitTest, ADialogOpenedDuringTheWaitTakesItsInput)
{
    int result = -1;
    QTimer::singleShot(SlowServer::kPause / 4, [&] {
        QDialog dialog;
        auto* ok = new QPushButton("OK", &dialog);
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        // Clicked as the window system clicks: queued, then read by the dialog's own loop.
        QTimer::singleShot(50, ok, [ok] { queueClick(ok); });
        // Without its click the dialog would stay: hide it so that the test fails, not hangs.
        QTimer::singleShot(5000, &dialog, &QDialog::hide);
        result = dialog.exec();
    });
    std::string text = "x";
    EXPECT_TRUE(call("Devagar", text).ok);
    EXPECT_EQ(result, QDialog::Accepted);
}

// A server that closes the connection halfway gives the clear message through the result
// check, saying that the operation may have been done (the server took it); the next call
// connects again.
TEST_F(CallWaitTest, AConnectionClosedDuringTheCallGivesTheClearMessage)
{
    std::string text = "x";
    const hostfw::CallResult cut = call("Corta", text);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.httpStatus, 0);
    EXPECT_THROW(hostfw::CheckResultServ(cut), hostfw::EAbort);
    ASSERT_EQ(m_ui.errors().size(), 1u);
    EXPECT_EQ(m_ui.errors()[0], "A conexão com o servidor de aplicação (127.0.0.1:"
                                    + std::to_string(m_server.port())
                                    + ") caiu antes da resposta completa. A operação pode ter "
                                      "sido feita no servidor: confira antes de repeti-la.");
    EXPECT_EQ(text, "x");
    EXPECT_FALSE(m_net.connected());

    const hostfw::CallResult again = call("Rapido", text);
    EXPECT_TRUE(again.ok) << again.message;
    EXPECT_EQ(text, "x!");
}

// An exception of the exchange comes out on the interface thread, with the wait undone; a
// call from another thread runs there, inline.
TEST_F(CallWaitTest, ErrorsComeBackAndOtherThreadsRunInline)
{
    try {
        m_runner.run([] { throw hostfw::Error("net", "Falhou no meio."); });
        ADD_FAILURE() << "no exception";
    } catch (const hostfw::Error& e) {
        EXPECT_EQ(e.message(), "Falhou no meio.");
    }
    EXPECT_EQ(m_runner.depth(), 0);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    std::thread::id ranOn;
    std::thread other([&] { m_runner.run([&] { ranOn = std::this_thread::get_id(); }); });
    const std::thread::id otherId = other.get_id();
    other.join();
    EXPECT_EQ(ranOn, otherId);
}

} // namespace
