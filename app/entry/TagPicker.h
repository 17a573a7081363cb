#pragma once

#include <uikit/TextFieldDelegate.h>
#include <uikit/View.h>

#include <memory>

class TagCollection;

// Nothing the picker sends; kept for its users.
class TagPickerDelegate {
public:
    virtual ~TagPickerDelegate() = default;
};

// An input view with a collection of demonstration tags, a page control and an accessory bar
// with a text field and "Add" and "Delete" buttons. No screen shows it. Main thread.
class TagPicker : public ui::View, public ui::TextFieldDelegate {
public:
    [[nodiscard]] static std::shared_ptr<TagPicker> initWithFrame(const cg::Rect& frame = { 0, 0, 320, 216 });
    explicit TagPicker(const cg::Rect& frame);

    [[nodiscard]] std::shared_ptr<ui::View> getInputAccessoryView();
    [[nodiscard]] const std::shared_ptr<TagCollection>& tagCollection() const { return m_tagCollection; }
    void setDelegate(TagPickerDelegate* delegate) { m_delegate = delegate; }

    bool textFieldShouldReturn(ui::TextField& field) override;
    bool textFieldShouldEndEditing(ui::TextField&) override { return true; }
    [[nodiscard]] std::string className() const override { return "TagPicker"; }

private:
    std::shared_ptr<TagCollection> m_tagCollection;
    std::shared_ptr<ui::View> m_inputAccessoryView;
    TagPickerDelegate* m_delegate { nullptr };
};
