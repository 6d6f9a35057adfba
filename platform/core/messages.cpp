/*
 * Keeps texts by key in a map and the keys in a list in the order added; add() fills both, and
 * Msg() is the checked lookup that ShowMsg() uses before opening a dialog.
 */
#include "platform/core/messages.h"

#include "platform/core/errors.h"

namespace hostfw {

TMessages::TMessages(const std::vector<std::string>& entries)
{
    for (const auto& e : entries)
        add(e);
}

void TMessages::add(std::string_view entry)
{
    // The first bar splits the entry, so "K1|a|b" is key "K1" with text "a|b", and "K1|" is a key
    // with an empty text.
    const size_t bar = entry.find('|');
    if (bar == std::string_view::npos || bar == 0)
        throw Error("messages", "Entrada de catálogo sem chave: '" + std::string(entry) + "'");
    std::string key(entry.substr(0, bar));
    if (m_texts.count(key))
        throw Error("messages", "Chave repetida no catálogo: '" + key + "'");
    m_texts.emplace(key, std::string(entry.substr(bar + 1)));
    m_order.push_back(std::move(key));
}

bool TMessages::contains(const std::string& key) const { return m_texts.count(key) != 0; }

const std::string& TMessages::Msg(const std::string& key) const
{
    auto it = m_texts.find(key);
    if (it == m_texts.end())
        throw Error("messages", "Mensagem '" + key + "' não encontrada no catálogo");
    return it->second;
}

int TMessages::ShowMsg(const std::string& key, DialogType type, unsigned buttons,
                       int helpContext) const
{
    return hostUi().showMessage(Msg(key), type, buttons, helpContext);
}

} // namespace hostfw
