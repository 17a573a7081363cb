/*
 * Builds the model objects behind bar buttons, resolves their look and makes the views that show
 * them. A factory fills an item, makeView turns it into a button or hands out its custom view, and
 * the item remembers that view weakly. Setters that alter size or look end in changed(), which
 * refreshes the button first and then calls the bar's handler. The effective lookups answer the
 * button's drawing questions from the item's own values first, then from the shared appearance, so
 * an item must be owned by a shared_ptr before a bar uses it.
 */
#include <uikit/BarButtonItem.h>

#include <algorithm>

#include <uikit/BarButton.h>

namespace ui {

namespace {

// Built on first use and handed out by reference, so edits through appearance() are seen by the
// next effective lookup. Nothing notifies items already on a bar.
BarButtonItem::Appearance& appearanceStorage()
{
    static BarButtonItem::Appearance s_appearance;
    return s_appearance;
}

// Null means the item has no text of its own, which is how createWithSystemItem tells text items
// from glyphs and spaces.
const char* systemTitle(BarButtonSystemItem item)
{
    switch (item) {
    case BarButtonSystemItem::Done:
        return "Done";
    case BarButtonSystemItem::Cancel:
        return "Cancel";
    case BarButtonSystemItem::Edit:
        return "Edit";
    case BarButtonSystemItem::Save:
        return "Save";
    default:
        return nullptr;
    }
}

} // namespace

BarButtonItem::Appearance& BarButtonItem::appearance() { return appearanceStorage(); }

void BarButtonItem::resetAppearance() { appearanceStorage() = {}; }

std::shared_ptr<BarButtonItem> BarButtonItem::create(std::string title, BarButtonItemStyle style, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_title = std::move(title);
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithImage(std::shared_ptr<const cg::Image> image, BarButtonItemStyle style,
    Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_image = std::move(image);
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithSystemItem(BarButtonSystemItem systemItem, Action action)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_systemItem = systemItem;
    item->m_action = std::move(action);
    // The keys desktop users know for these buttons, so that every screen's own gets them.
    if (systemItem == BarButtonSystemItem::Cancel)
        item->m_keyEquivalents = { Key::Escape };
    else if (systemItem == BarButtonSystemItem::Save)
        item->m_keyEquivalents = { Key::Save };
    else if (systemItem == BarButtonSystemItem::Edit)
        item->m_keyEquivalents = { Key::Edit };
    // The text items are bordered (Done in the done style); the glyph items are bordered on a
    // navigation bar and stand without a border on a toolbar (BarButton::setOnToolbar).
    if (const char* title = systemTitle(systemItem)) {
        // The text is translated once, here, and stored as an ordinary title that setTitle can
        // replace later.
        item->m_title = BarDrawing::systemText(title);
        item->m_style = systemItem == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
    } else {
        // The spaces come through here too. Their style has no effect on a view, as makeView
        // returns null for them.
        item->m_style = BarButtonItemStyle::Bordered;
    }
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::createWithCustomView(std::shared_ptr<View> view)
{
    auto item = std::make_shared<BarButtonItem>();
    item->m_customView = std::move(view);
    return item;
}

bool BarButtonItem::isSpace() const
{
    // An empty optional compares unequal to both values, so items made from a title, image or
    // custom view are not spaces.
    return m_systemItem == BarButtonSystemItem::FlexibleSpace || m_systemItem == BarButtonSystemItem::FixedSpace;
}

void BarButtonItem::changed()
{
    // The cast gives null when the view is gone or is a custom view; then only the handler runs.
    // The button updates first so that the bar lays out with its new size.
    if (auto view = std::dynamic_pointer_cast<BarButton>(m_view.lock()))
        view->update();
    if (m_changeHandler) {
        // The handler may clear or replace itself while it runs, so a copy is called to keep the
        // running function alive.
        auto handler = m_changeHandler;
        handler();
    }
}

void BarButtonItem::setTitle(std::string title)
{
    if (title == m_title)
        return;
    m_title = std::move(title);
    changed();
}

void BarButtonItem::setImage(std::shared_ptr<const cg::Image> image)
{
    // Compares pointers, not pixels: another image object with the same content still counts as a
    // change.
    if (image == m_image)
        return;
    m_image = std::move(image);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    changed();
}

void BarButtonItem::setCustomView(std::shared_ptr<View> view)
{
    if (view == m_customView)
        return;
    m_customView = std::move(view);
    changed();
}

void BarButtonItem::setWidth(double width)
{
    if (width == m_width)
        return;
    m_width = width;
    changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // A custom view that happens to be a Control keeps its own enabled state.
    if (auto control = std::dynamic_pointer_cast<Control>(m_view.lock()); control && !m_customView)
        control->setEnabled(enabled);
    changed();
}

void BarButtonItem::setTintColor(std::optional<cg::Color> color)
{
    m_tintColor = std::move(color);
    changed();
}

void BarButtonItem::setBackgroundImage(std::shared_ptr<const cg::Image> image, ControlState state, BarMetrics metrics)
{
    if (metrics != BarMetrics::Default)
        return;
    // A null image is stored as an entry, but effectiveBackground treats it as absent and goes on
    // to the Normal image.
    m_backgroundImages[state] = std::move(image);
    changed();
}

std::shared_ptr<const cg::Image> BarButtonItem::backgroundImage(ControlState state, BarMetrics metrics) const
{
    if (metrics != BarMetrics::Default)
        return nullptr;
    // Looks up the exact state only, without the fallback to Normal that effectiveBackground has.
    auto it = m_backgroundImages.find(state);
    return it == m_backgroundImages.end() ? nullptr : it->second;
}

void BarButtonItem::setTitleTextAttributes(TextAttributes attributes, ControlState state)
{
    m_titleTextAttributes[state] = std::move(attributes);
    changed();
}

void BarButtonItem::performAction()
{
    if (!m_enabled || !m_action)
        return;
    // The action may drop the last owner of the item (a bar replacing its buttons).
    auto protector = shared_from_this();
    // The action may call setAction on its own item, which would destroy the function while it
    // runs, so a copy is called.
    auto action = m_action;
    action(*this);
}

void BarButtonItem::setKeyEquivalent(std::optional<Key> key)
{
    m_keyEquivalents.clear();
    if (key)
        m_keyEquivalents.push_back(*key);
}

void BarButtonItem::addKeyEquivalent(Key key)
{
    if (std::find(m_keyEquivalents.begin(), m_keyEquivalents.end(), key) == m_keyEquivalents.end())
        m_keyEquivalents.push_back(key);
}

std::shared_ptr<View> BarButtonItem::view() const { return m_view.lock(); }

std::shared_ptr<View> BarButtonItem::makeView(bool back)
{
    if (isSpace())
        return nullptr;
    // The custom view itself is returned on every call, not a copy. A back button ignores it and
    // gets a BarButton.
    if (m_customView && !back) {
        m_view = m_customView;
        return m_customView;
    }
    // The button holds the item strongly and the item holds the button weakly, which avoids an
    // ownership cycle. The caller must therefore keep the returned view.
    auto button = BarButton::create(shared_from_this(), back);
    if (!back) {
        for (Key key : m_keyEquivalents)
            button->addKeyEquivalent(key);
    }
    m_view = button;
    return button;
}

cg::Color BarButtonItem::effectiveTint(const cg::Color& barTint) const
{
    if (m_tintColor)
        return *m_tintColor;
    if (appearanceStorage().tintColor)
        return *appearanceStorage().tintColor;
    return barTint;
}

std::shared_ptr<const cg::Image> BarButtonItem::effectiveBackground(ControlState state, bool back) const
{
    // Takes the image of the exact state, else the Normal one.
    auto find = [state](const std::map<ControlState, std::shared_ptr<const cg::Image>>& images) -> std::shared_ptr<const cg::Image> {
        auto it = images.find(state);
        if (it != images.end() && it->second)
            return it->second;
        it = images.find(ControlStateBit::Normal);
        return it == images.end() ? nullptr : it->second;
    };
    if (back)
        return find(appearanceStorage().backButtonBackgroundImages);
    // The fallback to Normal runs within the item before the appearance is asked. An item with
    // only a Normal image shows it when highlighted, even if the appearance has a Highlighted
    // image.
    if (auto image = find(m_backgroundImages))
        return image;
    return find(appearanceStorage().backgroundImages);
}

TextAttributes BarButtonItem::effectiveTextAttributes(ControlState state) const
{
    // Attributes are taken as a whole set, not merged member by member. If Normal sets a font and
    // Highlighted only a text colour, the highlighted title uses the control's default font.
    auto find = [state](const std::map<ControlState, TextAttributes>& map) -> std::optional<TextAttributes> {
        auto it = map.find(state);
        if (it == map.end())
            it = map.find(ControlStateBit::Normal);
        if (it == map.end())
            return std::nullopt;
        return it->second;
    };
    if (auto own = find(m_titleTextAttributes))
        return *own;
    return find(appearanceStorage().titleTextAttributes).value_or(TextAttributes {});
}

} // namespace ui
