/*
 * Builds the five-tab frame of the application and presents the new-transaction form. The
 * factories live in state shared by every root controller, so they outlast any single instance.
 * Loading the view sets the appearance first, then asks each tab's factory for a screen, falls
 * back to a placeholder, wraps the result in a navigation controller and puts the shell's
 * background beneath. Presenting the form is separate from this and is guarded by a weak reference
 * together with a pending flag.
 */
#include "RootViewController.h"

#include "ShellArtwork.h"

#include <foundation/Bundle.h>
#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <uikit/BarButtonItem.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>
#include <uikit/NavigationBar.h>
#include <uikit/NavigationController.h>
#include <uikit/SegmentedControl.h>
#include <uikit/TabBar.h>
#include <uikit/TabBarItem.h>

#include <array>

namespace {

// The title is a key passed through ns::localized, the image a name that ShellArtwork is asked
// for. An entry's position has to match the values of RootViewController::Tab, because
// setScreenFactory stores by enum value and viewDidLoad reads by index.
struct TabSpec {
    const char* title;
    const char* image;
};

// In the order the tab bar shows them.
constexpr std::array<TabSpec, 5> kTabs { {
    { "Översikt", "tab_overview.png" },
    { "Transaktioner", "tab_transactions.png" },
    { "Återkommande", "tab_recurring.png" },
    { "Kategorier", "tab_categories.png" },
    { "Inställningar", "tab_settings.png" },
} };

// A static inside the function is built on first use, so a factory can be installed during another
// file's static initialisation without depending on the order.
std::array<RootViewController::ScreenFactory, 5>& screenFactories()
{
    static std::array<RootViewController::ScreenFactory, 5> s_factories;
    return s_factories;
}

RootViewController::ScreenFactory& newTransactionFactory()
{
    static RootViewController::ScreenFactory s_factory;
    return s_factory;
}

// Stands in a tab until the tab's screen is built: the tab's title in the navigation bar and in
// the middle of an empty page.
class PlaceholderScreen : public ui::ViewController {
public:
    explicit PlaceholderScreen(std::string title)
        : m_text(std::move(title))
    { }

    // Page and label are both clear so that the shell's background stays visible behind the text.
    void viewDidLoad() override
    {
        ViewController::viewDidLoad();
        view()->setBackgroundColor(cg::Color::clearColor());
        auto label = ui::Label::create({ 0, 150, 320, 30 });
        label->setText(m_text);
        label->setTextAlignment(cg::TextAlignment::Center);
        label->setFont(cg::Font::boldSystemFontOfSize(18));
        label->setTextColor(cg::Color::colorWithWhite(1, 0.6));
        label->setBackgroundColor(cg::Color::clearColor());
        view()->addSubview(label);
    }

private:
    std::string m_text;
};

std::shared_ptr<const cg::Image> resizable(const char* name, cg::EdgeInsets insets)
{
    auto image = ShellArtwork::imageNamed(name);
    return image ? image->resizableImageWithCapInsets(insets) : nullptr;
}

} // namespace

std::shared_ptr<RootViewController> RootViewController::create() { return std::make_shared<RootViewController>(); }

void RootViewController::setScreenFactory(Tab tab, ScreenFactory factory) { screenFactories()[static_cast<int>(tab)] = std::move(factory); }

void RootViewController::setNewTransactionFactory(ScreenFactory factory) { newTransactionFactory() = std::move(factory); }

void RootViewController::viewDidLoad()
{
    TabBarController::viewDidLoad();
    setupAppearance();

    std::vector<std::shared_ptr<ui::ViewController>> controllers;
    for (std::size_t i = 0; i < kTabs.size(); ++i) {
        const auto& factory = screenFactories()[i];
        // Calling an empty std::function throws, so it is tested first. A tab without a factory
        // and a factory that returns null both end at the placeholder.
        std::shared_ptr<ui::ViewController> screen = factory ? factory() : nullptr;
        const std::string title = ns::localized(kTabs[i].title);
        if (!screen)
            screen = std::make_shared<PlaceholderScreen>(title);
        // A screen that has set its own title keeps it; the navigation controller and the tab bar
        // item take the tab's title either way.
        if (screen->title().empty())
            screen->setTitle(title);
        auto navigation = ui::NavigationController::create(screen);
        navigation->setTitle(title);
        navigation->tabBarItem()->setTitle(title);
        navigation->tabBarItem()->setImage(ShellArtwork::imageNamed(kTabs[i].image));
        controllers.push_back(navigation);
    }
    setViewControllers(std::move(controllers));
    setSelectedIndex(0);

    // Index 0 is the backmost place, so the image lies behind the tab content and the bars.
    if (auto background = ShellArtwork::backgroundView())
        view()->insertSubviewAtIndex(background, 0);
}

void RootViewController::setupAppearance()
{
    auto& bar = ui::NavigationBar::appearance();
    bar.backgroundImage = ShellArtwork::imageNamed("upper_bar.png");
    bar.titleTextAttributes.textColor = cg::Color::colorWithRed(1, 1, 1, 1);
    bar.titleTextAttributes.textShadowColor = cg::Color::colorWithRed(0, 0, 0, 0.8);
    bar.titleTextAttributes.textShadowOffset = cg::Size { 0, -1 };
    bar.titleTextAttributes.font = cg::Font::boldSystemFontOfSize(18);

    auto selected = resizable("segment_bar_selected.png", { 0, 5, 0, 5 });
    auto unselected = resizable("segment_bar_unselected.png", { 4, 5, 4, 5 });
    auto button = resizable("barbutton.png", { 0, 5, 0, 5 });
    // The left cap of 14 points covers the 12-point arrow tip that paintBarButton draws, so the
    // tip keeps its shape. Of the 30 points of width only 30 - 14 - 5 = 11 stretch.
    auto back = resizable("backbutton.png", { 0, 14, 0, 5 });

    auto& item = ui::BarButtonItem::appearance();
    item.tintColor = cg::Color::blackColor();
    item.backgroundImages[ui::ControlStateBit::Normal] = button;
    item.backButtonBackgroundImages[ui::ControlStateBit::Normal] = back;

    // Components run from 0 to 1, hence the division: 77, 144, 3 becomes about 0.30, 0.56, 0.01,
    // the green ShellArtwork draws along the upper bar.
    ui::TabBar::appearance().selectedImageTintColor = cg::Color::colorWithRed(77 / 255.0, 144 / 255.0, 3 / 255.0, 1);

    auto& segments = ui::SegmentedControl::appearance();
    auto divider = ShellArtwork::imageNamed("segment_bar_divider.png");
    segments.dividerImages[{ ui::ControlStateBit::Normal, ui::ControlStateBit::Normal }] = divider;
    segments.backgroundImages[ui::ControlStateBit::Normal] = selected;
    segments.backgroundImages[ui::ControlStateBit::Selected] = unselected;
}

// The pending flag does not block by itself. If a form is destroyed before its completion has run,
// the flag stays true, but the weak reference has expired and the next call goes through.
void RootViewController::addNewTransaction()
{
    // Whatever is presented stays in front as it is (a form, the mail, a screen of a tab's);
    // the form this presented may also be on its way up (a presentation runs once the current
    // transition is over).
    if (presentedViewController() || (!m_newTransactionForm.expired() && m_newTransactionFormPending))
        return;
    const auto& factory = newTransactionFactory();
    if (!factory)
        return;
    auto form = factory();
    if (!form)
        return;
    auto navigation = ui::NavigationController::create(form);
    m_newTransactionForm = navigation;
    // Set before presenting: a completion that ran at once would otherwise clear the flag first
    // and leave it true afterwards.
    m_newTransactionFormPending = true;
    // sharedFromThis needs a controller owned by a shared_ptr, as create() makes it. The
    // completion holds it weakly, so an outstanding presentation does not keep a replaced root
    // alive.
    std::weak_ptr<RootViewController> weakSelf = std::static_pointer_cast<RootViewController>(sharedFromThis());
    presentViewController(navigation, true, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->m_newTransactionFormPending = false;
    });
}
