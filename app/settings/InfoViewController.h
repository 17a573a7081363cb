#pragma once

#include <uikit/ViewController.h>

#include <memory>

namespace ui {
class WebView;
}

// The help page: the bundle's HTML page named by the localised "FAQ-URL" in a web view, and
// beneath it a strip promoting the maker's other application. A tap on the strip, or anywhere
// the web view does not cover, opens the localised "Projects-iTunes" URL. Pushed by the settings
// screen's info button. Main thread.
class InfoViewController : public ui::ViewController {
public:
    static constexpr double kStripOffsetFromBottom = 152;

    [[nodiscard]] static std::shared_ptr<InfoViewController> create();
    InfoViewController() = default;

    void viewDidLoad() override;
    void gotoITunes();

    [[nodiscard]] const std::shared_ptr<ui::WebView>& webView() const { return m_webView; }

private:
    std::shared_ptr<ui::WebView> m_webView;
};
