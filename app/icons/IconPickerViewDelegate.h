#pragma once

#include <string>

class IconPickerView;

// What the icon picker tells its delegate (the category editor).
class IconPickerViewDelegate {
public:
    virtual ~IconPickerViewDelegate() = default;
    // Every tap on an icon, also one that cleared the highlight: the icon's name without ".pdf".
    virtual void iconPickerviewDidSelectIcon(IconPickerView& picker, const std::string& icon) { (void)picker, (void)icon; }
};
