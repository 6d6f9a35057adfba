#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostfw {

enum class DialogType { Warning, Error, Information, Confirmation, Custom };

// Buttons of a message dialog, to be or-ed together.
enum MsgButton : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
};

// Modal results, numbered as the host's dialogs number them.
enum ModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// Answers of an alert (HostUi::alert, MsgAlertEx), numbered as the host's alert numbers them:
// the first button 10, each next one a number more, and 0 when closed without a button.
enum AlertAnswer : int {
    alNone = 0,
    alFirstButton = 10,
    alSecondButton = 11,
};

// The answer of the button at index (0 for the first).
constexpr int alertButton(int index) { return alFirstButton + index; }

// A list shown for picking: column titles with widths (in characters) and rows of texts.
struct ListTable {
    struct Column {
        std::string title;
        int width = 0;
    };
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    // A remark per row shown with it (a rescinded branch); empty, or one entry per row.
    std::vector<std::string> notes;
};

// A screen that can run modally. The Qt host runs it with its own event loop; the scripted
// host shows it, runs the test's script against it and closes it.
class ModalForm {
public:
    virtual ~ModalForm() = default;
    virtual std::string formName() const = 0;
    virtual void execModal() = 0;   // blocks until the form is closed
    virtual void showModeless() = 0;
    virtual void closeForm() = 0;
};

// Everything that shows a dialog or waits for the user goes through this one interface: the
// program implements it with Qt dialogs, tests with a script (ScriptedHostUi).
class HostUi {
public:
    virtual ~HostUi() = default;

    // An error message with an OK button.
    virtual void showError(const std::string& text) = 0;
    // A message dialog; returns the ModalResult of the button chosen (mrCancel when closed).
    virtual int showMessage(const std::string& text, DialogType type, unsigned buttons,
                            int helpContext) = 0;
    // A dialog with buttons of the given captions: returns alertButton(i) for the caption at
    // i (alFirstButton for the first), and alNone when closed without a button.
    virtual int alert(const std::string& text, DialogType type,
                      const std::vector<std::string>& captions) = 0;
    // A single-pick list; the index of the picked row, or nullopt when cancelled.
    virtual std::optional<int> pickOne(const std::string& title, const ListTable& table) = 0;
    // A multi-pick list with the given rows marked at start; the marked rows, or nullopt when
    // cancelled.
    virtual std::optional<std::vector<int>> pickMany(const std::string& title,
                                                     const ListTable& table,
                                                     const std::vector<int>& marked) = 0;
    // A one-line text prompt; nullopt when cancelled.
    virtual std::optional<std::string> prompt(const std::string& caption,
                                              const std::string& label,
                                              const std::string& initial) = 0;
    // Where to save a file: the dialog opens at `suggested` (a file name, in the folder where
    // the last file of that extension was saved, else in the user's documents) and lists files ending in `extension` ("xlsx"); the path chosen, ending in
    // ".extension" (added when the user left it out), or nullopt when cancelled.
    virtual std::optional<std::string> askSavePath(const std::string& title,
                                                   const std::string& suggested,
                                                   const std::string& extension) = 0;
    // The busy indicator. Calls nest: the indicator stays until the last hide.
    virtual void busyShow(int kind, const std::string& text) = 0;
    virtual void busyHide() = 0;
    virtual void runModal(ModalForm& form) = 0;
};

// The HostUi in force. Throws when none was installed.
HostUi& hostUi();
// Installs the HostUi (not owned); returns the one it replaces.
HostUi* setHostUi(HostUi* ui);

// ActiveShowAvi / DeactiveShowAvi of the host: the busy indicator over the main form.
void ActiveShowAvi(int kind, const std::string& text = {});
void DeactiveShowAvi();

// Shows the busy indicator for its lifetime; hides it on every path.
class BusyScope {
public:
    explicit BusyScope(int kind, const std::string& text = {});
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    // Hides it before the end of the scope (once).
    void release();

private:
    bool m_shown = true;
};

} // namespace hostfw
