#pragma once

#include <QApplication>
#include <QScopeGuard>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace cmp {

// The hourglass for as long as it lives; the default cursor comes back on every path.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// How a launcher shows the hourglass: not at all, over the creation only (the user works in
// a modal screen with the normal cursor), or until the screen is shown.
enum class Hourglass { None, WhileCreating, WholeLaunch };

// What differs between the launchers of the package's screens.
template <class Form>
struct ScreenLaunch {
    Hourglass hourglass = Hourglass::None;
    // A live screen to show again instead of creating one; nullptr creates a new screen.
    Form* existing = nullptr;
    QWidget* parent = nullptr;
    // Runs before a new screen is made (the previous one's disposal).
    std::function<void()> beforeCreate;
    // Runs on a new screen once created, before it is shown; what fails here takes the
    // screen with it.
    std::function<void(Form&)> preset;
    // Shows the screen (modal or not); the screen is already in the module variable.
    std::function<void(Form&)> show;
};

// Creates (or reuses) a screen and shows it; a new screen is made with the arguments (what it
// is handed, such as the package's server connection) and then the parent. A creation or
// preset that fails leaves nothing behind: the form is deleted and the module variable does
// not point at it.
template <class Form, class... Args>
void launchScreen(Form*& screen, const ScreenLaunch<Form>& launch, Args&... args)
{
    std::optional<WaitCursor> wait;
    if (launch.hourglass != Hourglass::None)
        wait.emplace();
    Form* shown = launch.existing;
    if (!shown) {
        if (launch.beforeCreate)
            launch.beforeCreate();
        auto form = std::make_unique<Form>(args..., launch.parent);
        form->create();
        Form* const previous = screen;
        screen = form.get();
        auto forget = qScopeGuard([&] { screen = previous; });
        if (launch.preset)
            launch.preset(*form);
        forget.dismiss();
        shown = form.release();
    }
    if (launch.hourglass == Hourglass::WhileCreating)
        wait.reset();
    if (launch.show)
        launch.show(*shown);
}

} // namespace cmp
