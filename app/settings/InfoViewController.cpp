/*
 * Lays out the help page above a promotional strip, all in viewDidLoad. The subviews are added
 * from back to front: a backdrop button, the web view, then the strip's image button and its two
 * labels. Both buttons share one closure, which leads to gotoITunes. If the bundle lacks the page,
 * a short message is loaded in its place.
 */
#include "InfoViewController.h"

#include <foundation/Bundle.h>
#include <foundation/URL.h>
#include <foundation/URLRequest.h>
#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Font.h>
#include <graphics/Image.h>
#include <shell/DrawnArtwork.h>
#include <uikit/Application.h>
#include <uikit/Button.h>
#include <uikit/Label.h>
#include <uikit/WebView.h>

#include <cmath>

namespace {

// "projects.png" from the bundle, else the drawn stand-in: the maker's green tile.
void paintProjects(cg::Context& c)
{
    c.setFillColor(cg::Color::colorWithRed(110.0 / 255, 181.0 / 255, 55.0 / 255));
    c.addRoundedRect({ 0, 0, 57, 57 }, 10);
    c.fillPath();
    c.setFillColor(cg::Color::whiteColor());
    // A white square centred on the tile: 14 + 29 + 14 = 57.
    c.addRoundedRect({ 14, 14, 29, 29 }, 6);
    c.fillPath();
}

std::shared_ptr<const cg::Image> projectsImage()
{
    // Made on the first call and kept, so later pushes of the screen use the same artwork object.
    static DrawnArtwork s_artwork({ { "projects.png", { { 57, 57 }, paintProjects } } }, DrawnArtwork::BundleImages::Replace);
    return s_artwork.imageNamed("projects.png");
}

void addLabel(ui::View& view, const cg::Rect& frame, const std::string& text, const cg::Color& color, double size)
{
    auto label = ui::Label::create(frame);
    label->setText(text);
    label->setTextColor(color);
    label->setBackgroundColor(cg::Color::clearColor());
    label->setTextAlignment(cg::TextAlignment::Left);
    label->setFont(cg::Font::boldSystemFontOfSize(size));
    view.addSubview(label);
}

} // namespace

std::shared_ptr<InfoViewController> InfoViewController::create() { return std::make_shared<InfoViewController>(); }

void InfoViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    setTitle(ns::localized("Ulvenka"));
    double width = view()->bounds().size.width;
    double height = view()->bounds().size.height;
    // The screen's view holds the buttons and they hold the closure, so a strong pointer in it
    // would keep the screen alive through its own view.
    std::weak_ptr<InfoViewController> weak = std::static_pointer_cast<InfoViewController>(sharedFromThis());
    auto open = [weak] {
        if (auto self = weak.lock())
            self->gotoITunes();
    };

    // Beneath everything: a tap that nothing else takes opens the store page.
    auto backdrop = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // As the first subview it lies at the back; added later, it would cover the web view and take
    // its taps.
    backdrop->setFrame({ 0, 0, 320, 480 });
    backdrop->addTarget(open, ui::ControlEvent::TouchUpInside);
    view()->addSubview(backdrop);

    m_webView = ui::WebView::create({ 0, 1, width, height - 165 });
    m_webView->setBackgroundColor(cg::Color::lightGrayColor());
    view()->addSubview(m_webView);
    auto path = ns::Bundle::mainBundle().pathForResource(ns::localized("FAQ-URL"), "html");
    // The help page's links may lead to the web, never to other local files or applications.
    m_webView->restrictToWeb(path ? std::vector<std::string> { ns::URL::fileURLWithPath(*path).path() } : std::vector<std::string> {});
    // The restriction above is set before anything loads, so it already holds for the first page.
    if (path)
        m_webView->loadRequest(ns::URLRequest(ns::URL::fileURLWithPath(*path)));
    else
        m_webView->loadHTMLString("<p>" + ns::localized("Hjälpsidan saknas.") + "</p>", std::nullopt);

    // With a view 416 points high, the web view ends at 1 + 251 = 252, y is 264 and the image
    // starts at 259, so the strip clears the page by 7 points.
    double y = std::floor(height - kStripOffsetFromBottom);
    auto projects = ui::Button::buttonWithType(ui::ButtonType::Custom);
    projects->setImage(projectsImage(), ui::ControlStateBit::Normal);
    projects->setFrame({ 5, y - 5, 57, 57 });
    projects->addTarget(open, ui::ControlEvent::TouchUpInside);
    view()->addSubview(projects);
    addLabel(*view(), { 70, y, 207, 20 }, ns::localized("Projects"), cg::Color::colorWithRed(110.0 / 255, 181.0 / 255, 55.0 / 255), 16);
    addLabel(*view(), { 70, y + 17, 237, 20 }, ns::localized("New app from Velmara"), cg::Color::whiteColor(), 14);
}

void InfoViewController::gotoITunes()
{
    // Nothing happens when the URL cannot be opened.
    (void)ui::Application::sharedApplication().openURL(ns::localized("Projects-iTunes"));
}
