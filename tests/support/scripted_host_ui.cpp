/*
 * Replaces the host's dialogs while an instance exists. A request is first recorded in shown and
 * passed to onShown, then, if it needs an answer, served from the front of the queue for its kind.
 * Because recording comes first, a dialog that fails for lack of an answer can still be found in
 * shown. Busy notices go to counters and a log of their own and ask for nothing.
 */
#include "tests/support/scripted_host_ui.h"

#include <stdexcept>

namespace hostfw::test {

namespace {

// The answer is moved out before pop_front destroys its element, and is returned by value.
template <class Q> auto take(Q& q, const std::string& what, const std::string& text)
{
    if (q.empty())
        throw std::logic_error("ScriptedHostUi: no answer queued for " + what + " '" + text + "'");
    auto v = std::move(q.front());
    q.pop_front();
    return v;
}

} // namespace

// The previous UI is kept and put back by the destructor, so nested instances must be destroyed in
// reverse order of creation.
ScriptedHostUi::ScriptedHostUi() { m_previous = setHostUi(this); }

ScriptedHostUi::~ScriptedHostUi() { setHostUi(m_previous); }

void ScriptedHostUi::record(Shown s)
{
    shown.push_back(std::move(s));
    // The callback receives a reference into shown. If it causes another dialog or calls clear(),
    // the vector may move or drop that element, so the reference must not be used afterwards.
    if (onShown)
        onShown(shown.back());
}

void ScriptedHostUi::showError(const std::string& text)
{
    Shown s;
    s.kind = "error";
    s.text = text;
    s.buttons = mbOK;
    record(std::move(s));
}

int ScriptedHostUi::showMessage(const std::string& text, DialogType type, unsigned buttons,
                                int helpContext)
{
    Shown s;
    s.kind = "message";
    s.text = text;
    s.type = type;
    s.buttons = buttons;
    s.helpContext = helpContext;
    record(s);
    // A queued answer is used up even by a message with only an OK button; mrOk is the fallback
    // for an empty queue. Tests that queue answers must count such messages too.
    if (buttons == mbOK && messageAnswers.empty())
        return mrOk; // a plain information needs no scripted answer
    return take(messageAnswers, "message", text);
}

int ScriptedHostUi::alert(const std::string& text, DialogType type,
                          const std::vector<std::string>& captions)
{
    Shown s;
    s.kind = "alert";
    s.text = text;
    s.type = type;
    s.captions = captions;
    record(s);
    return take(alertAnswers, "alert", text);
}

std::optional<int> ScriptedHostUi::pickOne(const std::string& title, const ListTable& table)
{
    Shown s;
    s.kind = "pickOne";
    s.text = title;
    s.table = table;
    record(s);
    return take(pickOneAnswers, "pickOne", title);
}

std::optional<std::vector<int>> ScriptedHostUi::pickMany(const std::string& title,
                                                         const ListTable& table,
                                                         const std::vector<int>& marked)
{
    Shown s;
    s.kind = "pickMany";
    s.text = title;
    s.table = table;
    s.marked = marked;
    record(s);
    // The queue holds functions, so the rows can be chosen from the table actually shown. The
    // entry is removed before it runs, so a pick list opened from inside it takes the next one.
    auto answer = take(pickManyAnswers, "pickMany", title);
    return answer(table, marked);
}

std::optional<std::string> ScriptedHostUi::prompt(const std::string& caption,
                                                  const std::string& label,
                                                  const std::string& initial)
{
    Shown s;
    s.kind = "prompt";
    s.text = label;
    // The caption and the initial value share captions, in this order, since text holds the label.
    s.captions = {caption, initial};
    record(s);
    return take(promptAnswers, "prompt", label);
}

std::optional<std::string> ScriptedHostUi::askSavePath(const std::string& title,
                                                       const std::string& suggested,
                                                       const std::string& extension)
{
    Shown s;
    s.kind = "savePath";
    s.text = title;
    // Here captions holds the suggested name, then the extension.
    s.captions = {suggested, extension};
    record(s);
    return take(savePathAnswers, "save path", title);
}

void ScriptedHostUi::busyShow(int kind, const std::string& text)
{
    // Depth is what is open now, shows is the running total: two shows and one hide leave depth 1
    // and shows 2.
    ++busyDepth;
    ++busyShows;
    busyLog.emplace_back(kind, text);
}

void ScriptedHostUi::busyHide()
{
    // A hide without a matching show leaves the depth at 0 instead of going negative.
    if (busyDepth > 0)
        --busyDepth;
}

void ScriptedHostUi::runModal(ModalForm& form)
{
    Shown s;
    s.kind = "modal";
    s.text = form.formName();
    record(s);
    // Taken before the form is shown, so a missing script throws without leaving a form open.
    auto script = take(modalScripts, "modal form", form.formName());
    // Shown modeless so that control returns at once and the script can drive the form. It is
    // closed on both paths, and an exception from the script still reaches the caller.
    form.showModeless();
    try {
        script(form);
    } catch (...) {
        form.closeForm();
        throw;
    }
    form.closeForm();
}

std::vector<std::string> ScriptedHostUi::errors() const
{
    std::vector<std::string> out;
    for (const auto& s : shown)
        if (s.kind == "error")
            out.push_back(s.text);
    return out;
}

// Queued answers, onShown and busyDepth are kept, so a busy notice that is still open can be
// hidden correctly after a clear.
void ScriptedHostUi::clear()
{
    shown.clear();
    busyLog.clear();
    busyShows = 0;
}

} // namespace hostfw::test
