/*
 * Lays out, draws and runs the on-screen keys as one view, from a single list of frames and
 * labels, m_keys. buildKeys fills that list from the plane, the decimal flag and the return key
 * type, so it must run again when one of those changes. A touch goes through keyAt to an index
 * kept in m_highlighted, which drawRect paints as pressed; lifting the finger hands that key to
 * press, which edits the first responder or changes shift or plane. A plane change replaces
 * m_keys, so pointers and references into it do not survive press.
 */
#include <uikit/SystemKeyboard.h>

#include <algorithm>

#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Gradient.h>
#include <graphics/StringDrawing.h>
#include <uikit/Application.h>
#include <uikit/Device.h>
#include <uikit/Event.h>
#include <uikit/Touch.h>

namespace ui {

namespace {

constexpr double kWidth = 320;
constexpr double kHeight = 216;
// Four rows of 54 points fill the height of 216. A 40-point key that starts 7 points into its row
// has 7 left below it: 7 + 40 + 7 = 54.
constexpr double kRowHeight = 54;
constexpr double kKeyHeight = 40;
constexpr double kKeyTop = 7;

using Kind = SystemKeyboard::KeyCap::Kind;

// Gives the capital form of one key's text. The Swedish letters take two bytes each in UTF-8 and
// are matched whole; the loop then changes plain a to z, and the bytes of other multi-byte
// characters lie above that range and pass unchanged.
std::string upper(const std::string& text)
{
    if (text == "å")
        return "Å";
    if (text == "ä")
        return "Ä";
    if (text == "ö")
        return "Ö";
    std::string result = text;
    for (char& c : result) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
}

// The search types share one label. Default leaves the switch and gets "retur", as would a value
// that has no case here.
std::string returnLabel(ReturnKeyType type)
{
    switch (type) {
    case ReturnKeyType::Go:
        return "Gå";
    case ReturnKeyType::Next:
        return "Nästa";
    case ReturnKeyType::Search:
    case ReturnKeyType::Google:
    case ReturnKeyType::Yahoo:
        return "Sök";
    case ReturnKeyType::Send:
        return "Skicka";
    case ReturnKeyType::Done:
        return "Klar";
    case ReturnKeyType::Join:
        return "Anslut";
    case ReturnKeyType::Route:
        return "Väg";
    case ReturnKeyType::EmergencyCall:
        return "Nödsamtal";
    case ReturnKeyType::Default:
        break;
    }
    return "retur";
}

// Splits a row text of UTF-8 characters separated by spaces.
std::vector<std::string> split(const std::string& row)
{
    // Going byte by byte works on UTF-8 because no byte of a multi-byte character equals a space.
    // A part may hold more than one character, such as "kr", and repeated spaces give no empty
    // parts.
    std::vector<std::string> parts;
    std::string current;
    for (char c : row) {
        if (c == ' ') {
            if (!current.empty())
                parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

} // namespace

std::shared_ptr<SystemKeyboard> SystemKeyboard::create() { return std::make_shared<SystemKeyboard>(); }

SystemKeyboard::SystemKeyboard()
    : View({ 0, 0, kWidth, kHeight })
{
    setOpaque(true);
    setMultipleTouchEnabled(false);
    // Builds the letter keys from the member defaults, so the keyboard can be drawn and tapped
    // before configureFor is called.
    buildKeys();
}

void SystemKeyboard::configureFor(const TextInput* input)
{
    KeyboardType type = input ? input->keyboardType() : KeyboardType::Default;
    m_returnKey = input ? input->returnKeyType() : ReturnKeyType::Default;
    switch (type) {
    case KeyboardType::NumberPad:
    case KeyboardType::DecimalPad:
    case KeyboardType::PhonePad:
        m_plane = Plane::NumberPad;
        break;
    case KeyboardType::NumbersAndPunctuation:
        m_plane = Plane::Numbers;
        break;
    default:
        m_plane = Plane::Letters;
        break;
    }
    m_decimalPad = type == KeyboardType::DecimalPad;
    m_shifted = false;
    m_highlighted = -1;
    // Needed even when the plane stays the same, since the return label or the decimal comma may
    // differ. It must follow the assignments above because it reads all three fields.
    buildKeys();
    setNeedsDisplay();
}

// Leaves m_shifted alone, so a shift turned on among the letters is still on after a trip to the
// numbers and back, unless a character was typed there.
void SystemKeyboard::setPlane(Plane plane)
{
    if (m_plane == plane)
        return;
    m_plane = plane;
    // The index belongs to the old key list; if kept, it would mark an unrelated key in the new
    // one.
    m_highlighted = -1;
    buildKeys();
    setNeedsDisplay();
}

void SystemKeyboard::buildKeys()
{
    // Invalidates what keyAt has returned and what press may have been given by reference, which
    // is why tapKey and touchesEnded work on copies.
    m_keys.clear();
    // Shares the span from left to right equally, keeping 1.5 points free at both sides of a key.
    // Eleven letters over 320 points give a pitch of 29.09 and keys 26.09 wide, the second
    // starting at 29.09 + 1.5 = 30.59.
    auto characterRow = [&](const std::string& row, double y, double left, double right) {
        auto parts = split(row);
        double pitch = (right - left) / static_cast<double>(parts.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            KeyCap key;
            key.label = parts[i];
            key.text = parts[i];
            key.kind = Kind::Character;
            key.frame = { left + pitch * static_cast<double>(i) + 1.5, y, pitch - 3, kKeyHeight };
            m_keys.push_back(key);
        }
    };
    // These keys get no text because press acts on their kind; space and return insert fixed
    // strings there.
    auto special = [&](std::string label, Kind kind, cg::Rect frame) {
        KeyCap key;
        key.label = std::move(label);
        key.kind = kind;
        key.frame = frame;
        m_keys.push_back(key);
    };
    double y0 = kKeyTop, y1 = kKeyTop + kRowHeight, y2 = kKeyTop + 2 * kRowHeight, y3 = kKeyTop + 3 * kRowHeight;

    if (m_plane == Plane::NumberPad) {
        const char* labels[12] = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "", "0", "⌫" };
        double w = kWidth / 3;
        for (int i = 0; i < 12; ++i) {
            // Cells run left to right and then down, and fill the view less a point at each side.
            // For i = 5 the column is 2 and the row 1, so the frame starts at 2 * 106.67 + 1 =
            // 214.33 across and 54 + 1 = 55 down.
            cg::Rect frame { (i % 3) * w + 1, (i / 3) * kRowHeight + 1, w - 2, kRowHeight - 2 };
            std::string label = labels[i];
            // The bottom left cell is a comma on the decimal pad. Otherwise a cap of kind None
            // holds the place; drawRect, keyAt and tapKey skip it, so it shows plain background
            // and cannot be pressed.
            if (i == 9) {
                if (m_decimalPad)
                    label = ",";
                else {
                    special("", Kind::None, frame);
                    continue;
                }
            }
            if (i == 11) {
                special("⌫", Kind::Backspace, frame);
                continue;
            }
            // The kind stays at its default, Character, so digits and the comma insert their own
            // text.
            KeyCap key;
            key.label = label;
            key.text = label;
            key.frame = frame;
            m_keys.push_back(key);
        }
        return;
    }

    if (m_plane == Plane::Letters) {
        characterRow("q w e r t y u i o p å", y0, 0, kWidth);
        characterRow("a s d f g h j k l ö ä", y1, 0, kWidth);
        special("⇧", Kind::Shift, { 3, y2, 40, kKeyHeight });
        characterRow("z x c v b n m", y2, 47, kWidth - 47);
        special("⌫", Kind::Backspace, { kWidth - 43, y2, 40, kKeyHeight });
        special("123", Kind::PlaneSwitch, { 3, y3, 40, kKeyHeight });
    } else {
        if (m_plane == Plane::Numbers) {
            characterRow("1 2 3 4 5 6 7 8 9 0", y0, 0, kWidth);
            characterRow("- / : ; ( ) kr & @ \"", y1, 0, kWidth);
            // The Symbols kind flips between the two non-letter planes, and the label names where
            // it leads: "#+=" here, "123" on the symbols plane.
            special("#+=", Kind::Symbols, { 3, y2, 40, kKeyHeight });
        } else {
            characterRow("[ ] { } # % ^ * + =", y0, 0, kWidth);
            characterRow("_ \\ | ~ < > € $ £ ·", y1, 0, kWidth);
            special("123", Kind::Symbols, { 3, y2, 40, kKeyHeight });
        }
        characterRow(". , ? ! '", y2, 47, kWidth - 47);
        special("⌫", Kind::Backspace, { kWidth - 43, y2, 40, kKeyHeight });
        special("ABC", Kind::PlaneSwitch, { 3, y3, 40, kKeyHeight });
    }
    // Space takes what its neighbours leave, from 47 to 233; return starts at 237 and ends 3
    // points from the right edge.
    special("mellanslag", Kind::Space, { 47, y3, kWidth - 47 - 87, kKeyHeight });
    special(returnLabel(m_returnKey), Kind::Return, { kWidth - 83, y3, 80, kKeyHeight });
}

// The result points into m_keys and holds until the next buildKeys; the touch handlers turn it
// into an index at once.
const SystemKeyboard::KeyCap* SystemKeyboard::keyAt(cg::Point point) const
{
    // The nearest key in the row under the point, so the gaps between keys also type.
    const KeyCap* best = nullptr;
    double bestDistance = 1e9;
    for (const auto& key : m_keys) {
        if (key.kind == Kind::None)
            continue;
        // Negative insets grow the frame by 3 points sideways and 7 up and down, so a 40-point key
        // covers its full 54-point row. Neighbours then overlap in the gap between them, which the
        // distance test settles.
        cg::Rect slop = key.frame.insetBy(-3, -(kRowHeight - kKeyHeight) / 2);
        if (!slop.contains(point))
            continue;
        // Distance to the key's centre, across plus down. At x = 28 in the top letter row, q is
        // centred at 14.55 (13.45 away) and w at 43.64 (15.64 away), so q wins. On a tie the
        // earlier key stays.
        double d = std::abs(point.x - key.frame.midX()) + std::abs(point.y - key.frame.midY());
        if (d < bestDistance) {
            bestDistance = d;
            best = &key;
        }
    }
    return best;
}

// Labels are matched as stored, so letters are given in lower case even while shift is on;
// capitals are made when drawing and inserting.
bool SystemKeyboard::tapKey(const std::string& label)
{
    for (const auto& key : m_keys) {
        if (key.label == label && key.kind != Kind::None) {
            // press can rebuild m_keys through setPlane, which would leave a reference to the
            // element dangling.
            KeyCap copy = key;
            press(copy);
            return true;
        }
    }
    return false;
}

void SystemKeyboard::press(const KeyCap& key)
{
    Device::currentDevice().playInputClick();
    // Null when there is no first responder or it is not a TextInput. Typing is then dropped, but
    // the click, shift and plane keys still work.
    auto* input = dynamic_cast<TextInput*>(Application::sharedApplication().firstResponder());
    switch (key.kind) {
    case Kind::Character:
        if (input)
            input->insertText(m_shifted && m_plane == Plane::Letters ? upper(key.text) : key.text);
        // Shift lasts for one character and is used up on whichever plane that is typed, though it
        // gives capitals on the letters plane alone. Space, backspace and return leave it on.
        if (m_shifted) {
            m_shifted = false;
            setNeedsDisplay();
        }
        break;
    case Kind::Shift:
        m_shifted = !m_shifted;
        setNeedsDisplay();
        break;
    case Kind::Backspace:
        if (input)
            input->deleteBackward();
        break;
    case Kind::Space:
        if (input)
            input->insertText(" ");
        break;
    case Kind::Return:
        if (input)
            input->insertText("\n");
        break;
    case Kind::PlaneSwitch:
        setPlane(m_plane == Plane::Letters ? Plane::Numbers : Plane::Letters);
        break;
    case Kind::Symbols:
        setPlane(m_plane == Plane::Symbols ? Plane::Numbers : Plane::Symbols);
        break;
    case Kind::None:
        break;
    }
}

void SystemKeyboard::drawRect(cg::Context& context, const cg::Rect& rect)
{
    static const auto background
        = cg::Gradient::create({ cg::Color::colorWithRed(0.56, 0.58, 0.63), cg::Color::colorWithRed(0.33, 0.35, 0.40) });
    static const auto keyFace = cg::Gradient::create({ cg::Color::colorWithWhite(0.99), cg::Color::colorWithWhite(0.86) });
    static const auto specialFace
        = cg::Gradient::create({ cg::Color::colorWithRed(0.62, 0.65, 0.71), cg::Color::colorWithRed(0.47, 0.50, 0.56) });
    static const auto pressedFace
        = cg::Gradient::create({ cg::Color::colorWithRed(0.45, 0.49, 0.58), cg::Color::colorWithRed(0.35, 0.39, 0.47) });

    context.saveGState();
    context.clipToRect(rect);
    // The gradient spans the full height whatever part is being redrawn, so a partial redraw
    // matches what is already on screen.
    context.drawLinearGradient(*background, { 0, 0 }, { 0, kHeight }, cg::GradientDrawingOptions::None);
    context.restoreGState();

    cg::Font letterFont = cg::Font::systemFontOfSize(22);
    cg::Font specialFont = cg::Font::boldSystemFontOfSize(m_plane == Plane::NumberPad ? 24 : 15);
    for (std::size_t i = 0; i < m_keys.size(); ++i) {
        const KeyCap& key = m_keys[i];
        if (key.kind == Kind::None)
            continue;
        // Shift looks pressed for as long as it is on, not just under the finger.
        bool pressed = static_cast<int>(i) == m_highlighted || (key.kind == Kind::Shift && m_shifted);
        bool isSpecial = key.kind != Kind::Character && key.kind != Kind::Space;
        const auto& face = pressed ? *pressedFace : isSpecial ? *specialFace : *keyFace;
        context.saveGState();
        // A flat shape casts the one-point shadow, then the gradient face covers it, clipped to
        // the same outline. The saved states keep the shadow and the clip from reaching the label.
        context.setShadowWithColor({ 0, 1 }, 0, cg::Color::colorWithWhite(0, 0.5));
        context.setFillColor(cg::Color::colorWithWhite(0.9));
        context.beginPath();
        context.addRoundedRect(key.frame, 5);
        context.fillPath();
        context.restoreGState();
        context.saveGState();
        context.beginPath();
        context.addRoundedRect(key.frame, 5);
        context.clip();
        context.drawLinearGradient(face, key.frame.origin, { key.frame.x(), key.frame.maxY() }, cg::GradientDrawingOptions::None);
        context.restoreGState();

        std::string label = key.kind == Kind::Character && m_shifted && m_plane == Plane::Letters ? upper(key.label) : key.label;
        // size() counts bytes: å takes two and so still gets the large letter font, as does "kr".
        // The number pad uses its 24-point bold font whatever this says.
        bool small = key.kind != Kind::Character || label.size() > 2;
        const cg::Font& font
            = small && m_plane != Plane::NumberPad ? specialFont : (m_plane == Plane::NumberPad ? specialFont : letterFont);
        cg::Color ink = pressed || isSpecial ? cg::Color::whiteColor() : cg::Color::blackColor();
        context.setFillColor(ink);
        double textHeight = font.lineHeight();
        cg::Rect textRect { key.frame.x(), key.frame.midY() - textHeight / 2, key.frame.width(), textHeight };
        cg::drawInRect(context, label, textRect, font, cg::LineBreakMode::Clip, cg::TextAlignment::Center);
    }
}

void SystemKeyboard::touchesBegan(const TouchSet& touches, const Event&)
{
    if (touches.empty())
        return;
    const KeyCap* key = keyAt(touches.front()->locationInView(this));
    // Distance from the start of the vector gives the index. With -1, for no key, lifting the
    // finger types nothing.
    m_highlighted = key ? static_cast<int>(key - m_keys.data()) : -1;
    setNeedsDisplay();
}

void SystemKeyboard::touchesMoved(const TouchSet& touches, const Event&)
{
    if (touches.empty())
        return;
    const KeyCap* key = keyAt(touches.front()->locationInView(this));
    int index = key ? static_cast<int>(key - m_keys.data()) : -1;
    // The highlight follows the finger from key to key, and redraws are limited to real changes.
    if (index != m_highlighted) {
        m_highlighted = index;
        setNeedsDisplay();
    }
}

void SystemKeyboard::touchesEnded(const TouchSet& touches, const Event&)
{
    // The key last highlighted is the one typed; the point where the touch ended is not looked up.
    // The highlight is cleared before press, which may replace the key list.
    int index = m_highlighted;
    m_highlighted = -1;
    setNeedsDisplay();
    if (touches.empty() || index < 0 || index >= static_cast<int>(m_keys.size()))
        return;
    KeyCap key = m_keys[static_cast<std::size_t>(index)];
    press(key);
}

void SystemKeyboard::touchesCancelled(const TouchSet&, const Event&)
{
    // press is not called, so an interrupted touch types nothing.
    m_highlighted = -1;
    setNeedsDisplay();
}

} // namespace ui
