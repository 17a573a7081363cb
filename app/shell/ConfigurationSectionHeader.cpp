/*
 * Builds a fixed strip from two subviews, a shadow image and a title label. Both factories go
 * through create, which constructs the object and then calls build; initWithTitle sets its title
 * last. That order matters, because setHeaderTitle writes straight into the label that build
 * makes.
 */
#include "ConfigurationSectionHeader.h"

#include <foundation/Bundle.h>
#include <graphics/Image.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

namespace {

// The bundle's PNG image of that name (its @2x form on this screen); nothing when missing.
std::shared_ptr<const cg::Image> bundleImage(std::string_view name)
{
    // A missing file and one that fails to decode both end as a null image, which build hands on
    // to the image view.
    auto path = ns::Bundle::mainBundle().pathForResource(name, "png");
    if (!path)
        return nullptr;
    auto image = cg::Image::imageWithContentsOfFile(*path);
    return image ? *image : nullptr;
}

} // namespace

std::shared_ptr<ConfigurationSectionHeader> ConfigurationSectionHeader::initWithTitle(std::optional<std::string> title)
{
    auto header = create({ 0, 0, 320, 25 });
    header->setHeaderTitle(std::move(title));
    return header;
}

std::shared_ptr<ConfigurationSectionHeader> ConfigurationSectionHeader::create(const cg::Rect& frame)
{
    auto header = std::make_shared<ConfigurationSectionHeader>(frame);
    header->build();
    return header;
}

ConfigurationSectionHeader::ConfigurationSectionHeader(const cg::Rect& frame)
    : View(frame)
{ }

void ConfigurationSectionHeader::build()
{
    auto area = bounds();
    setBackgroundColor(cg::Color::colorWithWhite(0.2, 1));

    // For the 320 x 25 header the shadow starts at y = 25 - 8 = 17, and the label below becomes
    // 300 x 15 at (10, 5).
    m_shadowView = ui::ImageView::create({ 0, area.height() - kShadowHeight, area.width(), kShadowHeight });
    m_shadowView->setImage(bundleImage("tableshadowtop"));
    addSubview(m_shadowView);

    m_headerLabel = ui::Label::create(area.insetBy(10, 5));
    m_headerLabel->setBackgroundColor(cg::Color::clearColor());
    m_headerLabel->setOpaque(false);
    m_headerLabel->setFont(cg::Font::boldSystemFontOfSize(12));
    m_headerLabel->setTextColor(cg::Color::lightGrayColor());
    m_headerLabel->setShadowColor(cg::Color::clearColor());
    m_headerLabel->setShadowOffset({ 0, 1 });
    addSubview(m_headerLabel);
}

void ConfigurationSectionHeader::setHeaderTitle(std::optional<std::string> title)
{
    m_headerTitle = std::move(title);
    m_headerLabel->setText(m_headerTitle.value_or(""));
}
