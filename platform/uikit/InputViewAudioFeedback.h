#pragma once

namespace ui {

// Adopted by input views that want Device::playInputClick to be heard while they are shown
// (the platform's input-view audio feedback protocol). Clicks are silent otherwise.
class InputViewAudioFeedback {
public:
    virtual ~InputViewAudioFeedback() = default;
    [[nodiscard]] virtual bool enableInputClicksWhenVisible() const { return false; }
};

} // namespace ui
