#include "FigureView.h"

#include <data/CommonTools.h>
#include <graphics/Font.h>
#include <uikit/Label.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

cg::Color color(const ColorComponents& c) { return cg::Color::colorWithRed(c.red, c.green, c.blue, c.alpha); }

std::shared_ptr<ui::Label> makeLabel(const cg::Rect& frame, const char* fontName, double fontSize, cg::TextAlignment alignment)
{
    auto label = ui::Label::create(frame);
    label->setFont(cg::Font::fontWithName(fontName, fontSize));
    label->setBackgroundColor(cg::Color::clearColor());
    label->setTextAlignment(alignment);
    return label;
}

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::shared_ptr<FigureView> FigureView::initWithFrame(const cg::Rect& frame) { return std::make_shared<FigureView>(frame); }

FigureView::FigureView(const cg::Rect& frame)
    : View(frame)
{
    m_lblDescription = makeLabel({ 35, 0, 180, 11 }, "Arial", 10, cg::TextAlignment::Right);
    m_lblDescription->setTextColor(cg::Color::colorWithWhite(0.8, 1));
    addSubview(m_lblDescription);

    m_lblBigNumber = makeLabel({ 60, 11, 155, 30 }, "HelveticaNeue-Light", 25, cg::TextAlignment::Right);
    m_lblBigNumber->setTextColor(m_figureColor);
    m_lblBigNumber->layer().setShadowColor(cg::Color::blackColor());
    m_lblBigNumber->layer().setShadowOffset({ 1, 0 });
    m_lblBigNumber->layer().setShadowOpacity(0.6);
    m_lblBigNumber->layer().setShadowRadius(1);
    addSubview(m_lblBigNumber);

    m_arrIndicator = IndicatorArrow::initWithFrame({ 0, 22, 10, 6 });
    m_arrIndicator->setArrowType(IndicatorArrow::Up);
    addSubview(m_arrIndicator);

    m_lblChange = makeLabel({ 15, 11, 45, 30 }, "STHeitiSC-Light", 12, cg::TextAlignment::Left);
    addSubview(m_lblChange);

    m_underline = ui::View::create({ 0, 45, frame.width(), 1 });
    m_underline->setBackgroundColor(cg::Color::colorWithWhite(0.2, 1));
    addSubview(m_underline);

    // A placeholder change until the panel has figures to compare: the C library's generator,
    // never seeded, as the tiles have always shown it.
    const int value = std::rand() % 10;
    const int direction = std::rand() % 2;
    m_lblChange->setText(formatted("%.1f%%", value));
    setArrowIndicator(direction == 0 ? IndicatorArrow::Down : IndicatorArrow::Up);
}

void FigureView::setFigureName(std::string name)
{
    m_figureName = std::move(name);
    m_lblDescription->setText(m_figureName);
}

void FigureView::setBigNumber(std::string number)
{
    m_bigNumber = std::move(number);
    m_lblBigNumber->setText(m_bigNumber);
}

void FigureView::setFigureColor(const cg::Color& color)
{
    m_figureColor = color;
    m_lblBigNumber->setTextColor(color);
}

void FigureView::setShowChangeIndicator(bool show)
{
    m_showChangeIndicator = show;
    m_arrIndicator->setHidden(!show);
    m_lblChange->setHidden(!show);
}

void FigureView::setShowUnderline(bool show)
{
    m_showUnderline = show;
    m_underline->setHidden(!show);
}

void FigureView::setArrowIndicator(int direction)
{
    m_arrIndicator->setArrowType(direction);
    std::optional<cg::Color> tint;
    if (direction == IndicatorArrow::Up)
        tint = color(CommonTools::greenColor());
    else if (direction == IndicatorArrow::Down)
        tint = color(CommonTools::redColor());
    if (tint) {
        m_arrIndicator->setArrowColor(*tint);
        m_lblChange->setTextColor(*tint);
    }
}

void FigureView::setChangePercent(double current, double previous)
{
    // The arrow shows which way the value moved (up whenever it grew, for expenses as for
    // income); the percentage is the size of the move against the previous value, taken as an
    // absolute value so that a negative previous balance gives a positive size.
    double change;
    if (previous < current) {
        change = current / previous - 1;
        setArrowIndicator(IndicatorArrow::Up);
    } else {
        change = -(current / previous - 1);
        setArrowIndicator(IndicatorArrow::Down);
    }
    if (std::isinf(change) || previous == current) {
        setShowChangeIndicator(false);
        m_changePercent = 0;
        m_lblChange->setText({});
        return;
    }
    setShowChangeIndicator(true);
    // Written also for a change that rounds to 0 (values a hair apart), so the placeholder
    // never stays beside a real arrow.
    setChangePercent(change * 100);
}

void FigureView::setChangePercent(double percent)
{
    m_changePercent = std::abs(percent);
    m_lblChange->setText(formatted("%.1f %%", m_changePercent));
}

std::string FigureView::describeExtra() const
{
    std::string out = m_figureName + ": " + m_bigNumber;
    if (m_showChangeIndicator)
        out += " " + m_arrIndicator->describeExtra() + " " + m_lblChange->text();
    return out;
}
