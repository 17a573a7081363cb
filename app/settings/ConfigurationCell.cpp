/*
 * Builds a settings row in one of three forms and passes the user's switch flips on. The
 * constructor styles the labels for every form, then adds what its type needs: a switch with its
 * action, a disclosure arrow, or nothing. A flip runs from the switch through switchChanged to the
 * delegate. The type stays fixed after construction, and the later methods test it before they
 * touch the switch, which exists on switch rows alone.
 */
#include "ConfigurationCell.h"

#include <entry/EntryArtwork.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/Switch.h>

std::shared_ptr<ConfigurationCell> ConfigurationCell::initWithReuseIdentifier(std::string reuseIdentifier, int cellType)
{
    return std::make_shared<ConfigurationCell>(std::move(reuseIdentifier), cellType);
}

ConfigurationCell::ConfigurationCell(std::string reuseIdentifier, int cellType)
    : ui::TableViewCell(ui::TableViewCellStyle::Value1, std::move(reuseIdentifier))
    , m_currentCellType(cellType)
{
    textLabel()->setFont(cg::Font::boldSystemFontOfSize(12));
    textLabel()->setTextColor(cg::Color::blackColor());
    detailTextLabel()->setFont(cg::Font::boldSystemFontOfSize(14));
    detailTextLabel()->setTextColor(cg::Color::colorWithRed(77.0 / 255, 144.0 / 255, 3.0 / 255, 1));

    if (cellType == Switch) {
        m_cellSwitch = ui::Switch::create();
        auto frame = m_cellSwitch->frame();
        // The shift counts from where the new switch stands: one 60 points wide at x 0 moves to x
        // 250 and so ends at 310.
        frame.origin.x += kSwitchRightEdge - frame.size.width;
        frame.origin.y += kSwitchTop;
        m_cellSwitch->setFrame(frame);
        m_cellSwitch->setBackgroundColor(cg::Color::clearColor());
        m_cellSwitch->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
        // The cell owns the switch, so the action holds the cell by a plain pointer.
        m_cellSwitch->addTarget([this](ui::Control& sender) { switchChanged(static_cast<ui::Switch&>(sender)); },
            ui::ControlEvent::ValueChanged);
        contentView()->addSubview(m_cellSwitch);
        setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    } else if (cellType == Standard) {
        setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }

    setBackgroundView(ui::ImageView::initWithImage(EntryArtwork::imageNamed("categorycellbackground")));
    setSelectedBackgroundView(ui::ImageView::initWithImage(EntryArtwork::imageNamed("selectedcategorycellbackground")));
}

void ConfigurationCell::setSwitchState(bool state, bool animated)
{
    // On the other row types m_cellSwitch is null, so this test has to come before the call below.
    if (m_currentCellType != Switch)
        return;
    m_cellSwitch->setOn(state, animated);
}

bool ConfigurationCell::isSwitchStateOn() const { return m_currentCellType == Switch && m_cellSwitch->isOn(); }

void ConfigurationCell::switchChanged(ui::Switch& sender)
{
    // The delegate is held weakly, so a flip after it has gone is dropped.
    if (auto delegate = m_delegate.lock())
        delegate->configurationCellSwitchState(*this, sender.isOn());
}
