#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <foundation/URL.h>
#include <graphics/Color.h>
#include <graphics/Forward.h>

namespace ns {
class Bundle;
}

// The application's category icons: an index of the bundle's PDF files, made once, and the icon
// for a short key ("tag", "home") at a height, untinted or tinted, rendered through the icon
// cache (UIImagePDF). A key the index lacks, and no key at all, give the fallback icon
// "tag.pdf". One instance per process, made on first use (thread-safe); rendering belongs to the
// main thread.
class IconHelper {
public:
    static constexpr const char* kFallbackIcon = "tag.pdf";
    static constexpr const char* kCloseIcon = "close.pdf";

    [[nodiscard]] static IconHelper& sharedInstance();

    // The index less "close.pdf": the icons a user may choose.
    [[nodiscard]] std::vector<std::string> icons() const;

    [[nodiscard]] std::shared_ptr<cg::Image> getIconForKey(const std::optional<std::string>& key, double height) const;
    [[nodiscard]] std::shared_ptr<cg::Image> getIconForKey(const std::optional<std::string>& key, double height,
        const cg::Color& color) const;
    [[nodiscard]] std::shared_ptr<cg::Image> getIconForKey(const std::optional<std::string>& key, double height, const cg::Color& fromColor,
        const cg::Color& toColor) const;

    // One file name of the index at random; nothing when the index is empty.
    [[nodiscard]] std::optional<std::string> getIconFilePath(std::string_view unused = {}) const;

    // The file name a key stands for when the index holds it ("Home" -> "home.pdf"), else the
    // fallback's.
    [[nodiscard]] std::string fileNameForKey(const std::optional<std::string>& key) const;

    IconHelper(const IconHelper&) = delete;
    IconHelper& operator=(const IconHelper&) = delete;

private:
    friend class IconHelperTestAccess;
    explicit IconHelper(std::shared_ptr<ns::Bundle> bundle);

    void indexIcons();
    [[nodiscard]] std::optional<ns::URL> urlForFileName(const std::string& fileName) const;

    std::shared_ptr<ns::Bundle> m_bundle; // null: the main bundle
    std::vector<std::string> m_icons;
};
