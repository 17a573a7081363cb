#pragma once

#include <memory>
#include <string>
#include <vector>

#include <uikit/InputViewAudioFeedback.h>
#include <uikit/TextInput.h>
#include <uikit/View.h>

namespace ui {

// The drawn keyboard that text inputs get when they have no input view of their own: 320 x 216
// points, the Swedish letters (with å, ä, ö), shift, backspace, a numbers and symbols plane,
// space and return; a number pad for the number keyboard types. A tap on a key sends its text
// to the application's first responder (a TextInput) with an input click. Shown by the
// InputViewHost; main thread only.
class SystemKeyboard : public View, public InputViewAudioFeedback {
public:
    enum class Plane { Letters, Numbers, Symbols, NumberPad };

    struct KeyCap {
        std::string label; // what is drawn
        std::string text; // what is inserted; empty for the special keys
        enum class Kind { Character, Shift, Backspace, Space, Return, PlaneSwitch, Symbols, None } kind { Kind::Character };
        cg::Rect frame;
    };

    [[nodiscard]] static std::shared_ptr<SystemKeyboard> create();

    // Follows the text input's keyboard type (letters or number pad) and resets shift.
    void configureFor(const TextInput* input);
    [[nodiscard]] Plane plane() const { return m_plane; }
    void setPlane(Plane plane);
    [[nodiscard]] bool isShifted() const { return m_shifted; }
    [[nodiscard]] const std::vector<KeyCap>& keys() const { return m_keys; }
    // The key under a point in the keyboard's bounds, or null.
    [[nodiscard]] const KeyCap* keyAt(cg::Point point) const;
    // Acts as a tap on the key with that label (for tests and the driver); false when none.
    bool tapKey(const std::string& label);

    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    [[nodiscard]] std::string className() const override { return "SystemKeyboard"; }
    [[nodiscard]] bool enableInputClicksWhenVisible() const override { return true; }

    SystemKeyboard();

private:
    void buildKeys();
    void press(const KeyCap& key);

    Plane m_plane { Plane::Letters };
    bool m_shifted { false };
    ReturnKeyType m_returnKey { ReturnKeyType::Default };
    bool m_decimalPad { false };
    std::vector<KeyCap> m_keys;
    int m_highlighted { -1 };
};

} // namespace ui
