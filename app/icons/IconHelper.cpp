/*
 * Maps short keys to PDF files in a bundle and hands them to UIImagePDF for rendering. The
 * constructor reads the bundle's resource directory once into m_icons; later lookups search that
 * list, so files added afterwards are not found. The getIconForKey overloads share one path: key
 * to file name, file name to URL, URL to image, then a tint where colours are given.
 */
#include "IconHelper.h"

#include <algorithm>
#include <mutex>
#include <random>

#include <foundation/Bundle.h>
#include <foundation/FileManager.h>
#include <foundation/Log.h>
#include <foundation/StringUtils.h>
#include <graphics/Image.h>

#include "UIImagePDF.h"

namespace {

constexpr std::string_view kPDFMark = ".pdf";

} // namespace

IconHelper& IconHelper::sharedInstance()
{
    // A function-local static is made once even when threads ask at the same time.
    static IconHelper instance(nullptr);
    return instance;
}

IconHelper::IconHelper(std::shared_ptr<ns::Bundle> bundle)
    : m_bundle(std::move(bundle))
{
    indexIcons();
}

void IconHelper::indexIcons()
{
    ns::logDebugMessage("Indexing icons");
    const auto& bundle = m_bundle ? *m_bundle : ns::Bundle::mainBundle();
    auto entries = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(bundle.resourcePath());
    // An unreadable directory leaves the index empty; every key then resolves to the fallback
    // name.
    if (!entries)
        return;
    for (auto& entry : *entries) {
        // The mark counts anywhere in the name, not just at its end.
        if (entry.find(kPDFMark) != std::string::npos)
            m_icons.push_back(std::move(entry));
    }
}

std::vector<std::string> IconHelper::icons() const
{
    std::vector<std::string> icons;
    std::copy_if(m_icons.begin(), m_icons.end(), std::back_inserter(icons), [](const std::string& name) { return name != kCloseIcon; });
    return icons;
}

std::string IconHelper::fileNameForKey(const std::optional<std::string>& key) const
{
    if (!key)
        return kFallbackIcon;
    // The key is lower-cased; only a lower-case ".pdf" counts as its extension.
    std::string fileName = ns::lowercase(*key, ns::Locale::enUSPOSIX());
    // The test reads the original key: "Home.PDF" has no lower-case mark, so it becomes
    // "home.pdf.pdf" and falls back unless the index holds that name.
    if (key->find(kPDFMark) == std::string::npos)
        fileName += kPDFMark;
    if (std::find(m_icons.begin(), m_icons.end(), fileName) == m_icons.end())
        return kFallbackIcon;
    return fileName;
}

std::optional<ns::URL> IconHelper::urlForFileName(const std::string& fileName) const
{
    const auto& bundle = m_bundle ? *m_bundle : ns::Bundle::mainBundle();
    return bundle.URLForResource(fileName);
}

std::shared_ptr<cg::Image> IconHelper::getIconForKey(const std::optional<std::string>& key, double height) const
{
    return UIImagePDF::imageWithPDFURLAtHeight(urlForFileName(fileNameForKey(key)), height);
}

std::shared_ptr<cg::Image> IconHelper::getIconForKey(const std::optional<std::string>& key, double height, const cg::Color& color) const
{
    auto image = getIconForKey(key, height);
    // A null image is passed on as null, since tinting needs an image to dereference.
    return image ? UIImagePDF::ipMaskedImageNamedColor(*image, color) : nullptr;
}

std::shared_ptr<cg::Image> IconHelper::getIconForKey(const std::optional<std::string>& key, double height, const cg::Color& fromColor,
    const cg::Color& toColor) const
{
    auto image = getIconForKey(key, height);
    return image ? UIImagePDF::ipMaskedImageNamedFromColorToColor(*image, fromColor, toColor) : nullptr;
}

std::optional<std::string> IconHelper::getIconFilePath(std::string_view) const
{
    // Also keeps the modulo below from dividing by zero.
    if (m_icons.empty())
        return std::nullopt;
    // One generator per thread, seeded once, so concurrent calls share no random state.
    static thread_local std::mt19937 generator { std::random_device {}() };
    return m_icons[generator() % m_icons.size()];
}
