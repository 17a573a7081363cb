#pragma once

#include <memory>
#include <optional>
#include <string>

#include <uikit/View.h>

namespace ui {
class ImageView;
class Label;
} // namespace ui

// The header of the sections of the settings-style tables: a dark strip with a light bold title
// and a soft shadow strip ("tableshadowtop") along its bottom edge. Main thread.
class ConfigurationSectionHeader : public ui::View {
public:
    static constexpr double kShadowHeight = 8;

    // A 320 x 25 header with the title.
    [[nodiscard]] static std::shared_ptr<ConfigurationSectionHeader> initWithTitle(std::optional<std::string> title);
    // A header of the frame without a title.
    [[nodiscard]] static std::shared_ptr<ConfigurationSectionHeader> create(const cg::Rect& frame);

    [[nodiscard]] const std::optional<std::string>& headerTitle() const { return m_headerTitle; }
    // Nothing shows the empty string.
    void setHeaderTitle(std::optional<std::string> title);

    [[nodiscard]] const std::shared_ptr<ui::Label>& headerLabel() const { return m_headerLabel; }
    [[nodiscard]] const std::shared_ptr<ui::ImageView>& shadowView() const { return m_shadowView; }

    [[nodiscard]] std::string className() const override { return "ConfigurationSectionHeader"; }

    explicit ConfigurationSectionHeader(const cg::Rect& frame);

private:
    void build();

    std::optional<std::string> m_headerTitle;
    std::shared_ptr<ui::Label> m_headerLabel;
    std::shared_ptr<ui::ImageView> m_shadowView;
};
