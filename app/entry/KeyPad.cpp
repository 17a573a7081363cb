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
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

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

// --- Reading a pasted amount ---

// The blanks around a copied amount and between its digit groups: the locale's grouping space
// is U+00A0 in Swedish (U+202F elsewhere), and people type a plain space.
constexpr std::string_view kBlanks[] = { " ", "\t", "\n", "\r", "\xC2\xA0", "\xE2\x80\xAF" };
// A minus as typed, and as the locale writes it (U+2212).
constexpr std::string_view kMinusSigns[] = { "-", "\xE2\x88\x92" };

// The length of the first of `choices` that `text` has at `at`; 0 for none.
template<std::size_t N>
std::size_t matchAt(std::string_view text, std::size_t at, const std::string_view (&choices)[N])
{
    for (std::string_view choice : choices) {
        if (text.substr(at).starts_with(choice))
            return choice.size();
    }
    return 0;
}

std::string_view trimmed(std::string_view text)
{
    while (std::size_t length = matchAt(text, 0, kBlanks))
        text.remove_prefix(length);
    for (bool trimming = true; trimming && !text.empty();) {
        trimming = false;
        for (std::string_view blank : kBlanks) {
            if (text.ends_with(blank)) {
                text.remove_suffix(blank.size());
                trimming = true;
            }
        }
    }
    return text;
}

bool sameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Removes the currency's symbol or code from the front (or the back) of the text.
bool takeCurrency(std::string_view& text, const CommonTools::CurrencyNotation& notation, bool front)
{
    for (const std::string& name : { notation.symbol, notation.code }) {
        if (name.empty() || text.size() < name.size())
            continue;
        if (sameLetters(front ? text.substr(0, name.size()) : text.substr(text.size() - name.size()), name)) {
            front ? text.remove_prefix(name.size()) : text.remove_suffix(name.size());
            text = trimmed(text);
            return true;
        }
    }
    return false;
}

bool takeMinus(std::string_view& text)
{
    std::size_t length = matchAt(text, 0, kMinusSigns);
    text.remove_prefix(length);
    text = trimmed(text);
    return length > 0;
}

// The amount as the keys would have typed it ("1234.56", "-50"), read from a text as the locale
// writes it: the currency's symbol or code before or after, a minus, digit groups parted by
// blanks or by the locale's grouping separator, and either "," or "." as the decimal mark where
// it cannot be a grouping separator ("1 234,5", "12.345,67", "1,234.5"). Nullopt for what
// cannot be read for sure: other text, a single mark before three digits that the locale does
// not write ("1.234" in Swedish: a thousand or one?), groups of the wrong size.
std::optional<std::string> readAmount(std::string_view text, const CommonTools::CurrencyNotation& notation)
{
    text = trimmed(text);
    bool negative = takeMinus(text);
    bool currencyFirst = takeCurrency(text, notation, true);
    if (!negative)
        negative = takeMinus(text); // "kr -5"
    if (!currencyFirst)
        takeCurrency(text, notation, false);
    // The locale's grouping separator when it is neither a blank nor a mark ("'" in Swiss German).
    std::string otherGrouping = notation.groupingSeparator;
    if (otherGrouping == "." || otherGrouping == "," || matchAt(otherGrouping, 0, kBlanks) == otherGrouping.size())
        otherGrouping.clear();

    // Digit groups and what parts them: ' ' a grouping blank, '.' or ','.
    std::vector<std::string> groups(1);
    std::vector<char> separators;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            groups.back().push_back(c);
            ++i;
            continue;
        }
        std::size_t length = c == '.' || c == ',' ? 1 : matchAt(text, i, kBlanks);
        if (length == 0 && !otherGrouping.empty() && text.substr(i).starts_with(otherGrouping))
            length = otherGrouping.size();
        if (length == 0)
            return std::nullopt;
        separators.push_back(c == '.' || c == ',' ? c : ' ');
        groups.emplace_back();
        i += length;
    }

    // The decimal mark: the last mark, when it is the only one of its kind.
    std::optional<std::size_t> decimal;
    std::vector<std::size_t> marks;
    for (std::size_t i = 0; i < separators.size(); ++i) {
        if (separators[i] != ' ')
            marks.push_back(i);
    }
    if (!marks.empty()) {
        std::size_t last = marks.back();
        char kind = separators[last];
        auto sameKind = std::count(separators.begin(), separators.end(), kind);
        bool blanks = std::count(separators.begin(), separators.end(), ' ') > 0;
        if (sameKind == 1) {
            // Alone, and three digits after a short first group: a decimal mark or a grouping one?
            bool couldGroup
                = !blanks && marks.size() == 1 && groups[last + 1].size() == 3 && !groups[last].empty() && groups[last].size() <= 3;
            if (!couldGroup || std::string(1, kind) == notation.decimalSeparator)
                decimal = last;
            else if (std::string(1, kind) != notation.groupingSeparator)
                return std::nullopt;
        } else if (marks.size() != static_cast<std::size_t>(sameKind)) {
            return std::nullopt; // "1,2.3,4": the last mark's kind repeats
        }
    }

    // Grouping: one kind, only in the whole part, groups of three after a first of one to three.
    std::optional<char> grouping;
    for (std::size_t i = 0; i < separators.size(); ++i) {
        if (decimal && i == *decimal)
            continue;
        if ((decimal && i > *decimal) || (grouping && *grouping != separators[i]))
            return std::nullopt;
        grouping = separators[i];
    }
    std::size_t wholeGroups = decimal ? *decimal + 1 : groups.size();
    std::string whole;
    for (std::size_t i = 0; i < wholeGroups; ++i) {
        std::size_t size = groups[i].size();
        if (wholeGroups > 1 && (i == 0 ? size == 0 || size > 3 : size != 3))
            return std::nullopt;
        whole += groups[i];
    }
    std::string fraction = decimal ? groups[*decimal + 1] : std::string();
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size())); // the keys type no leading zero
    bool zero = whole.empty() && fraction.find_first_not_of('0') == std::string::npos;
    std::string numbers = (negative && !zero ? "-" : "") + whole + (decimal ? "." + fraction : "");
    if (numbers.size() - decimalsWithPoint(numbers) > kMaxIntegerCharacters || decimalsWithPoint(numbers) > 3)
        return std::nullopt;
    return numbers;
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
    auto numbers = readAmount(text, CommonTools::currencyNotation());
    // A sign only where the keys can type one.
    if (!numbers || (numbers->starts_with('-') && !m_showPositiveNegativeToggle)) {
        // Refused as a key that cannot act is: the click sounds and nothing changes.
        playClickForCustomKeyTap();
        return false;
    }
    m_numbers = std::move(*numbers);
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
