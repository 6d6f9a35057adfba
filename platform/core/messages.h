#pragma once

#include "platform/core/host_ui.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hostfw {

// A screen's message catalogue: entries "key|text", looked up by key (exact case).
class TMessages {
public:
    TMessages() = default;
    // Throws hostfw::Error (category "messages") for an entry without "|" or a repeated key.
    explicit TMessages(const std::vector<std::string>& entries);

    void add(std::string_view entry);
    bool contains(const std::string& key) const;
    // Throws hostfw::Error naming the key when there is no such entry.
    const std::string& Msg(const std::string& key) const;
    // Shows the text of the key as a dialog; returns the ModalResult.
    int ShowMsg(const std::string& key, DialogType type, unsigned buttons,
                int helpContext = 0) const;
    const std::vector<std::string>& keys() const { return m_order; }

private:
    std::unordered_map<std::string, std::string> m_texts;
    std::vector<std::string> m_order;
};

} // namespace hostfw
