#pragma once

#include "platform/core/host_ui.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostfw::test {

// A HostUi for tests: records everything shown and answers from queues that the test fills.
// A dialog that needs an answer the test did not queue fails the test loudly (throws
// std::logic_error), so no test ever waits on a dialog.
class ScriptedHostUi : public HostUi {
public:
    struct Shown {
        // "error", "message", "alert", "pickOne", "pickMany", "prompt", "savePath", "modal"
        std::string kind;
        std::string text; // message text, list title, prompt label or form name
        DialogType type = DialogType::Error;
        unsigned buttons = 0;
        int helpContext = 0;
        std::vector<std::string> captions;
        ListTable table;
        std::vector<int> marked;
    };

    ScriptedHostUi();
    ~ScriptedHostUi() override;

    void showError(const std::string& text) override;
    int showMessage(const std::string& text, DialogType type, unsigned buttons,
                    int helpContext) override;
    int alert(const std::string& text, DialogType type,
              const std::vector<std::string>& captions) override;
    std::optional<int> pickOne(const std::string& title, const ListTable& table) override;
    std::optional<std::vector<int>> pickMany(const std::string& title, const ListTable& table,
                                             const std::vector<int>& marked) override;
    std::optional<std::string> prompt(const std::string& caption, const std::string& label,
                                      const std::string& initial) override;
    std::optional<std::string> askSavePath(const std::string& title, const std::string& suggested,
                                           const std::string& extension) override;
    void busyShow(int kind, const std::string& text) override;
    void busyHide() override;
    void runModal(ModalForm& form) override;

    // Answers, used in order.
    std::deque<int> messageAnswers;                       // showMessage
    std::deque<int> alertAnswers;                         // alert
    std::deque<std::optional<int>> pickOneAnswers;        // pickOne
    std::deque<std::function<std::optional<std::vector<int>>(const ListTable&,
                                                             const std::vector<int>&)>>
        pickManyAnswers;                                  // pickMany
    std::deque<std::optional<std::string>> promptAnswers; // prompt
    std::deque<std::optional<std::string>> savePathAnswers; // askSavePath
    std::deque<std::function<void(ModalForm&)>> modalScripts; // runModal: drive, then closed
    // Called at each dialog, while it is "open" (to look at focus, busy state, ...).
    std::function<void(const Shown&)> onShown;

    std::vector<Shown> shown;
    // Texts of the errors shown, in order.
    std::vector<std::string> errors() const;
    void clear();

    int busyDepth = 0;
    int busyShows = 0;
    std::vector<std::pair<int, std::string>> busyLog; // kind and text of each show

private:
    void record(Shown s);
    HostUi* m_previous = nullptr;
};

} // namespace hostfw::test
