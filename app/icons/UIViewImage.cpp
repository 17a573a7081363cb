/*
 * Draws a view's layer into an offscreen bitmap and hands it back as an image, or writes it out as
 * PNG or JPEG; each writer takes a fresh snapshot on every call.
 */
#include "UIViewImage.h"

#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/Layer.h>
#include <uikit/View.h>

std::shared_ptr<cg::Image> UIViewImage::image(ui::View& view)
{
    auto imageContext = cg::ImageContext::begin(view.bounds().size, false, view.contentScaleFactor());
    view.layer().renderInContext(imageContext->context());
    auto snapshot = imageContext->image();
    imageContext->end();
    return snapshot;
}

ns::Status UIViewImage::savePNG(ui::View& view, const std::string& path) { return image(view)->writePNG(path); }

ns::Status UIViewImage::saveJPEG(ui::View& view, const std::string& path, double quality) { return image(view)->writeJPEG(path, quality); }
