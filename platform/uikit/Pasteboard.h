#pragma once

#include <functional>
#include <optional>
#include <string>

namespace ui {

// The general pasteboard, in the manner of the platform's: the text that copy and cut put there
// and paste takes. Where it lives is the host's choice: the window hands it to the desktop's
// clipboard (setStore); without a store it is a string of this process (the headless host,
// the tests). Main thread only.
class Pasteboard {
public:
    // Reads and writes the text of a clipboard outside the process. `read` answers nullopt when
    // it holds no text.
    struct Store {
        std::function<std::optional<std::string>()> read;
        std::function<void(const std::string&)> write;
    };

    [[nodiscard]] static Pasteboard& generalPasteboard();

    // The text held, or nullopt when there is none.
    [[nodiscard]] std::optional<std::string> string() const;
    void setString(const std::string& text);

    // Installs the desktop's clipboard; an empty store goes back to the process's own string
    // (which starts empty).
    void setStore(Store store);

private:
    Store m_store;
    std::optional<std::string> m_text;
};

} // namespace ui
