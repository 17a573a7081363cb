/*
 * Text goes through the installed store's functions; reading or writing for which the store has no
 * function uses the string kept here instead.
 */
#include <uikit/Pasteboard.h>

#include <utility>

namespace ui {

Pasteboard& Pasteboard::generalPasteboard()
{
    static Pasteboard s_general;
    return s_general;
}

std::optional<std::string> Pasteboard::string() const
{
    if (m_store.read)
        return m_store.read();
    return m_text;
}

void Pasteboard::setString(const std::string& text)
{
    if (m_store.write)
        m_store.write(text);
    else
        m_text = text;
}

void Pasteboard::setStore(Store store)
{
    m_store = std::move(store);
    m_text.reset();
}

} // namespace ui
