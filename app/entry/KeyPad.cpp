#include "KeyPad.h"

#include "EntryArtwork.h"
#include "KeyPadDelegate.h"

#include <data/CommonTools.h>
#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/Button.h>
#include <uikit/Device.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kMaxIntegerCharacters = 9;

std::string imageFor(KeyPad::KeyKind kind, bool highlighted)
{
    switch (kind) {
    case KeyPad::Digit:
        return highlighted ? "down.png" : "normal.png";
    case KeyPad::Done:
        return highlighted ? "alt_normal.png" : "high_normal.png";
    case KeyPad::Clear:
        return highlighted ? "alt_normal.png" : "high_orange_normal.png";
    default:
        return highlighted ? "alt_down.png" : "alt_normal.png";
    }
}

// Characters after the point, the point included; 0 without a point.
std::size_t decimalsWithPoint(const std::string& text)
{
    auto point = text.find('.');
    return point == std::string::npos ? 0 : text.size() - point;
}

} // namespace

std::shared_ptr<KeyPad> KeyPad::initWithFrame(const cg::Rect& frame) { return std::make_shared<KeyPad>(frame); }

KeyPad::KeyPad(const cg::Rect& frame)
    : ui::View(frame)
{
    setBackgroundColor(cg::Color::colorWithPatternImage(EntryArtwork::imageNamed("keypad_background.png")));
    int digit = 7;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            int value = digit + column;
            addButton(std::to_string(value), column, row, Digit, value, nullptr, 24);
        }
        digit -= 3;
    }
    addButton("0", 1, 3, Digit, kZeroTag, nullptr, 24);
    addButton(ns::localized("Radera"), 2, 3, Delete, kDeleteTag, &KeyPad::btnDelete, 0);
    addButton(".", 0, 3, Point, kPointTag, &KeyPad::btnComma, 24);
    addButton(ns::localized("Klar"), 3, 3, Done, kDoneTag, &KeyPad::btnDone, 14);
    addButton(ns::localized("C"), 3, 0, Clear, kClearTag, &KeyPad::btnClear, 24);
}

void KeyPad::addButton(const std::string& title, int column, int row, KeyKind kind, int tag, void (KeyPad::*action)(), double fontSize)
{
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame({ 6 + 78.0 * column, 9 + 52.0 * row, 73, 45 });
    button->setTag(tag);
    button->setAccessibilityLabel(title);
    button->setAccessibilityHint(title);
    button->setImage(EntryArtwork::imageNamed(imageFor(kind, false)), ui::ControlStateBit::Normal);
    button->setImage(EntryArtwork::imageNamed(imageFor(kind, true)), ui::ControlStateBit::Highlighted);
    if (kind == Delete || kind == Sign) {
        auto face = ui::ImageView::initWithImage(EntryArtwork::imageNamed(kind == Delete ? "delete.png" : "plusminus.png"));
        auto faceFrame = face->frame();
        face->setFrame({ kind == Delete ? 23.0 : 21.0, kind == Delete ? 12.0 : 13.0, faceFrame.size.width, faceFrame.size.height });
        face->setUserInteractionEnabled(false);
        button->addSubview(face);
    } else {
        auto label = ui::Label::create({ 5, 5, 63, 33 });
        label->setText(title);
        label->setFont(cg::Font::boldSystemFontOfSize(fontSize));
        label->setTextAlignment(cg::TextAlignment::Center);
        label->setBackgroundColor(cg::Color::clearColor());
        label->setAdjustsFontSizeToFitWidth(true);
        label->setUserInteractionEnabled(false);
        if (kind == Digit) {
            label->setTextColor(cg::Color::blackColor());
            label->setShadowColor(cg::Color::colorWithWhite(1, 1));
            label->setShadowOffset({ 0, 1 });
        } else {
            label->setTextColor(cg::Color::whiteColor());
            label->setShadowColor(cg::Color::colorWithWhite(0, kind == Point ? 0.8 : 0.44));
            label->setShadowOffset({ 0, -1 });
        }
        button->addSubview(label);
    }
    // The real keyboard presses the keys too while the keypad is the input view: both "," and
    // "." are the decimal key, whatever the layout's separator.
    switch (kind) {
    case Digit:
        button->addKeyEquivalent(tag == kZeroTag ? "0" : std::to_string(tag));
        break;
    case Point:
        button->addKeyEquivalent(".");
        button->addKeyEquivalent(",");
        break;
    case Delete:
        button->addKeyEquivalent(ui::Key::Backspace);
        break;
    case Clear:
        button->addKeyEquivalent(ui::Key::Delete);
        break;
    case Done:
        button->addKeyEquivalent(ui::Key::Return);
        break;
    case Sign:
        break;
    }
    // The keypad owns its keys, so the actions may capture it without keeping it alive.
    if (kind == Digit)
        button->addTarget([this, tag] { btnPressed(tag); }, ui::ControlEvent::TouchUpInside);
    else
        button->addTarget([this, action] { (this->*action)(); }, ui::ControlEvent::TouchUpInside);
    addSubview(button);
}

void KeyPad::setShowPositiveNegativeToggle(bool show)
{
    m_showPositiveNegativeToggle = show;
    if (show)
        addButton(ns::localized("+/-"), 3, 1, Sign, kClearTag, &KeyPad::btnPlusMinus, 0);
}

double KeyPad::valueOfText(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    double value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            value += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (negative)
        value = -value;
    // A typed "-0" or the sign key on zero must not show "-0".
    return value == 0 ? 0.0 : value;
}

void KeyPad::playClickForCustomKeyTap() { ui::Device::currentDevice().playInputClick(); }

void KeyPad::btnPressed(int digitTag)
{
    int digit = digitTag == kZeroTag ? 0 : digitTag;
    if (m_numbers.empty() && digit == 0) {
        playClickForCustomKeyTap();
        return;
    }
    char character = static_cast<char>('0' + digit);
    if (m_numbers.find('.') == std::string::npos) {
        if (m_numbers.size() < kMaxIntegerCharacters)
            m_numbers.push_back(character);
    } else if (decimalsWithPoint(m_numbers) < 3) {
        m_numbers.push_back(character);
    }
    m_amount = valueOfText(m_numbers);
    refresh(true);
}

void KeyPad::btnComma()
{
    if (m_numbers.find('.') == std::string::npos)
        m_numbers.push_back('.');
    refresh(true);
}

void KeyPad::btnDelete()
{
    if (!m_numbers.empty()) {
        if (m_numbers.back() == '.' && m_numbers.size() > 1)
            m_numbers.pop_back();
        m_numbers.pop_back();
    }
    m_amount = valueOfText(m_numbers);
    refresh(true);
}

void KeyPad::btnClear()
{
    m_amount = 0;
    m_numbers = "0";
    refresh(true);
    if (m_delegate)
        m_delegate->keyPadClearKeypress();
}

void KeyPad::btnDone()
{
    refresh(true);
    if (m_delegate)
        m_delegate->keyPadDoneKeypress();
}

void KeyPad::btnPlusMinus()
{
    setAmount(-m_amount);
    refresh(false);
}

void KeyPad::setAmount(double value)
{
    if (value == 0)
        value = 0; // no negative zero
    m_amount = value;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    m_numbers = text;
    for (auto found = m_numbers.find(".00"); found != std::string::npos; found = m_numbers.find(".00"))
        m_numbers.erase(found, 3);
    refresh(false);
}

bool KeyPad::paste(std::string_view text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    std::string numbers;
    for (char c : text) {
        if (c == '.' || c == ',') {
            if (numbers.find('.') != std::string::npos)
                return false;
            numbers.push_back('.');
        } else if (c >= '0' && c <= '9') {
            // Leading zeros go, as the keys never type them.
            if (c != '0' || !numbers.empty())
                numbers.push_back(c);
        } else {
            return false;
        }
    }
    bool anyDigit = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    auto point = numbers.find('.');
    std::size_t integerDigits = point == std::string::npos ? numbers.size() : point;
    if (!anyDigit || integerDigits > kMaxIntegerCharacters || decimalsWithPoint(numbers) > 3)
        return false;
    m_numbers = std::move(numbers);
    m_amount = valueOfText(m_numbers);
    refresh(false);
    return true;
}

void KeyPad::reset()
{
    m_amount = 0;
    m_numbers = "0";
    refresh(true);
}

void KeyPad::refresh(bool withClick)
{
    if (withClick)
        playClickForCustomKeyTap();
    double value = valueOfText(m_numbers);
    auto text = CommonTools::formatCurrency(value);
    bool hasPoint = m_numbers.find('.') != std::string::npos;
    bool decimalsFull = hasPoint && decimalsWithPoint(m_numbers) >= 3;
    // Keys stay live while they fade: a fast typist's next key must not fall through.
    ui::View::animateWithDuration(0.3, 0, ui::AnimationOption::AllowUserInteraction, [&] {
        if (auto* point = dynamic_cast<ui::Control*>(viewWithTag(kPointTag))) {
            point->setEnabled(!hasPoint);
            point->setAlpha(hasPoint ? 0.3 : 1.0);
        }
        for (int tag = 1; tag <= kZeroTag; ++tag) {
            if (auto* digit = dynamic_cast<ui::Control*>(viewWithTag(tag))) {
                digit->setEnabled(!decimalsFull);
                digit->setAlpha(decimalsFull ? 0.5 : 1.0);
            }
        }
    });
    if (m_delegate)
        m_delegate->keyPadAmountChanged(*this, text, value);
}
