#pragma once

#include <string>

#include <uikit/ScrollViewDelegate.h>
#include <uikit/TextFieldDelegate.h>

namespace ui {

class TextView;

// What a text view asks and tells its delegate, as the platform's protocol (which extends the
// scroll view's); every method is optional.
class TextViewDelegate : public ScrollViewDelegate {
public:
    [[nodiscard]] virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) { }
    [[nodiscard]] virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) { }
    // Ranges in characters (code points), as the text field's.
    [[nodiscard]] virtual bool textViewShouldChangeTextInRangeReplacementText(TextView&, TextRange /*range*/, const std::string& /*text*/)
    {
        return true;
    }
    virtual void textViewDidChange(TextView&) { }
};

} // namespace ui
