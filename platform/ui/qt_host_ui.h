#pragma once

#include "platform/core/host_ui.h"
#include "platform/ui/save_folders.h"

#include <QPointer>
#include <QWidget>

namespace hostfw {

class BusyOverlay;

// HostUi with Qt dialogs, each parented to the window that asked for it: message boxes with Portuguese button
// texts, alerts with custom captions, pick lists, a text prompt, the busy overlay and modal
// screens. It does not install itself; the program calls hostfw::setHostUi.
class QtHostUi : public hostfw::HostUi {
public:
    explicit QtHostUi(QWidget* mainWindow);
    ~QtHostUi() override;

    void showError(const std::string& text) override;
    int showMessage(const std::string& text, hostfw::DialogType type, unsigned buttons,
                    int helpContext) override;
    int alert(const std::string& text, hostfw::DialogType type,
              const std::vector<std::string>& captions) override;
    std::optional<int> pickOne(const std::string& title,
                               const hostfw::ListTable& table) override;
    std::optional<std::vector<int>> pickMany(const std::string& title,
                                             const hostfw::ListTable& table,
                                             const std::vector<int>& marked) override;
    std::optional<std::string> askSavePath(const std::string& title, const std::string& suggested,
                                           const std::string& extension) override;
    std::optional<std::string> prompt(const std::string& caption, const std::string& label,
                                      const std::string& initial) override;
    void busyShow(int kind, const std::string& text) override;
    void busyHide() override;
    void runModal(hostfw::ModalForm& form) override;

    BusyOverlay* busyOverlay() const { return m_overlay; }
    // Save dialogs open where the last file of their kind was saved, kept in this store;
    // without one, in the user's documents (or home folder).
    void setSaveFolders(SaveFolders folders) { m_saveFolders = std::move(folders); }

    // The window a dialog opened now belongs to.
    QWidget* dialogParent() const;

private:
    QPointer<QWidget> m_mainWindow;
    QPointer<BusyOverlay> m_overlay;
    SaveFolders m_saveFolders;
};

} // namespace hostfw
