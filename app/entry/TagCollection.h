#pragma once

#include <uikit/View.h>

#include <memory>
#include <string>
#include <vector>

class TagButton;
namespace ui {
class ScrollView;
}

// Lays a list of titles out as TagButtons in rows and horizontal pages of 300 points inside a
// scroll view. Rebuilds its buttons only after setTags. Main thread.
class TagCollection : public ui::View {
public:
    [[nodiscard]] static std::shared_ptr<TagCollection> initWithFrame(const cg::Rect& frame);
    explicit TagCollection(const cg::Rect& frame);

    void setTags(const std::vector<std::string>& tags);
    void layoutSubviews() override;

    [[nodiscard]] const std::vector<std::shared_ptr<TagButton>>& buttons() const { return m_buttons; }
    [[nodiscard]] const std::shared_ptr<ui::ScrollView>& buttonContainer() const { return m_buttonContainer; }
    [[nodiscard]] std::string className() const override { return "TagCollection"; }

private:
    std::vector<std::string> m_tags;
    std::vector<std::shared_ptr<TagButton>> m_buttons;
    bool m_shouldRedraw { true };
    std::shared_ptr<ui::ScrollView> m_buttonContainer;
    double m_minHeight { 0 };
};
