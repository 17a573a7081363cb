// CommonTools: the image and folder-listing members.

#include <data/CommonTools.h>

#include <foundation/FileManager.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Layer.h>
#include <uikit/View.h>

#include <filesystem>

// Renders views to images, keeps images as JPEG files, and walks the sandbox folders. Saving and
// loading both resolve a bare name against the temporary directory, so a name given to one finds
// the same file through the other. The folder walk only visits entries and hands nothing back.
std::shared_ptr<cg::Image> CommonTools::createScreenshot(ui::View& view)
{
    auto imageContext = cg::ImageContext::begin(view.frame().size, false, 1);
    view.layer().renderInContext(imageContext->context());
    // Taken before the context is ended, while the drawing is still there to read.
    auto screenshot = imageContext->image();
    imageContext->end();
    return screenshot;
}

ns::Status CommonTools::saveImage(const cg::Image& image, const std::string& name)
{
    auto path = applicationTemporaryDirectory() + "/" + name;
    auto& files = ns::FileManager::defaultManager();
    // A file already holding the name goes first; if it can't be removed, that error is returned
    // and nothing is written.
    if (files.fileExistsAtPath(path)) {
        if (auto removed = files.removeItemAtPath(path); !removed.ok())
            return removed;
    }
    return image.writeJPEG(path, 1.0);
}

std::shared_ptr<cg::Image> CommonTools::loadImage(const std::string& name)
{
    auto image = cg::Image::imageWithJPEGFile(applicationTemporaryDirectory() + "/" + name);
    // Every failure becomes null, so callers must check the result and can't learn the reason.
    return image.ok() ? image.value() : nullptr;
}

void CommonTools::displaySandboxContents()
{
    displayURLContents(applicationLibraryDirectory());
    displayURLContents(applicationTemporaryDirectory());
}

void CommonTools::displayURLContents(const std::string& folder)
{
    std::error_code error;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    // A folder that can't be opened yields the end iterator, so the loop body never runs.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, options, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        auto name = it->path().filename().string();
        if (name.starts_with(".")) {
            // Must precede the increment, which would otherwise descend: with ".cache/a.txt",
            // neither name gets past this branch.
            if (it->is_directory(error))
                it.disable_recursion_pending();
            continue;
        }
        // Name and kind are read, as the listing would show them; nothing is printed.
        [[maybe_unused]] bool isDirectory = it->is_directory(error);
    }
}
