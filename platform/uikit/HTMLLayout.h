#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <graphics/Geometry.h>
#include <graphics/Image.h>

namespace ui {

class HTMLDocument;
struct HTMLNode;

// A laid-out page: the boxes of text, images and form controls in page points (origin at the
// top left of the page, which is as wide as the layout width), the links they lead to and the
// forms the controls belong to. Made by HTMLLayout::layout from a parsed document; a plain value
// that the web view draws and hit-tests.
//
// The look is a plain browser's: Liberation Sans 16 pt body text on white with 8 points of
// margin, headings h1-h4 bold at 24/20/18/16 pt, blue underlined links, bullets and numbers for
// list items (indented 24 points per level), tables as grids of cells (see HTMLTable).
//
// How a fragment's text looks, shared by every fragment of that look: a page of a hundred
// thousand fragments holds a handful of these.
struct HTMLTextStyle {
    cg::Font font;
    cg::Color color;
    double ascender { 0 }; // the font's, read once
    bool underlined { false };
};

struct HTMLTextFragment {
    cg::Rect frame;
    std::string text;
    std::uint32_t style { 0 }; // index into HTMLPage::styles
    int link { -1 }; // index into HTMLPage::links, or -1
};

// A table laid out as browsers lay out one whose columns are given: the columns' widths come from
// the table's width and its first row's cells (a table that gives none is sized by its content),
// each row as high as its tallest cell, cells' content centred vertically. Cells are framed by
// 1-point lines when the table has a border or the page's style sheet gives cells one.
struct HTMLTable {
    std::vector<double> edges; // the columns' left edges and the last column's right edge, page points
    bool bordered { false };
};

// One row of a table: its frame spans the table's columns.
struct HTMLTableRow {
    cg::Rect frame;
    std::uint32_t table { 0 }; // index into HTMLPage::tables
};

struct HTMLImageBox {
    cg::Rect frame;
    std::shared_ptr<const cg::Image> image;
    int link { -1 };
};

struct HTMLControlBox {
    enum class Kind { TextInput, Hidden, Button };
    Kind kind { Kind::TextInput };
    cg::Rect frame; // empty for hidden fields
    int form { -1 }; // index into HTMLPage::forms, or -1 outside a form
    std::string type; // "text", "password", "email", "hidden", "submit", "button", "reset"
    std::string name;
    std::string value; // the initial value; a button's title
};

struct HTMLForm {
    std::string action; // as written ("" submits to the page itself)
    std::string method; // "get" or "post"
};

struct HTMLPage {
    // The layout width, or more when a table given wider than it is (the page then scrolls across).
    double width { 0 };
    double height { 0 };
    std::vector<HTMLTextStyle> styles;
    std::vector<HTMLTextFragment> fragments;
    std::vector<HTMLTable> tables;
    std::vector<HTMLTableRow> tableRows;
    std::vector<HTMLImageBox> images;
    std::vector<HTMLControlBox> controls;
    std::vector<HTMLForm> forms;
    std::vector<std::string> links; // hrefs as written

    // The link under a point of the page, or -1.
    [[nodiscard]] int linkAtPoint(cg::Point point) const;
    // The bounding box of every fragment and image of a link (page points).
    [[nodiscard]] std::optional<cg::Rect> frameOfLink(int link) const;
    // The text as read: fragments in order, a line break between lines, for tests and logs.
    [[nodiscard]] std::string plainText() const;

    [[nodiscard]] const HTMLTextStyle& styleOf(const HTMLTextFragment& fragment) const { return styles[fragment.style]; }

    // The fragments, images and table rows that meet a rectangle of the page (indices, in
    // document order, which is the order they are drawn in: what comes later in the page is drawn
    // over what came before), found by position: a page of thousands of lines is drawn and
    // hit-tested a screen at a time, at a cost that follows what is on screen, not the page's length.
    [[nodiscard]] std::vector<std::size_t> fragmentsInRect(const cg::Rect& rect) const;
    [[nodiscard]] std::vector<std::size_t> imagesInRect(const cg::Rect& rect) const;
    [[nodiscard]] std::vector<std::size_t> tableRowsInRect(const cg::Rect& rect) const;

    // Makes the lookups above and the links' frames from the boxes as they stand. HTMLLayout
    // calls it on every page it makes; a page whose boxes are changed afterwards needs it again.
    void index();

private:
    // Boxes by position: their indices sorted by top edge, and the tallest box, so that those
    // meeting a rectangle are a binary search and a walk over its height.
    struct PositionIndex {
        std::vector<std::size_t> byTop;
        std::vector<double> tops; // the top edge of each of byTop, ascending
        double tallest { 0 };
        std::size_t indexed { 0 }; // how many boxes were indexed, checked against the page's

        void build(const std::vector<cg::Rect>& frames);
        // The boxes whose top edge lies within the tallest box's height above the rectangle
        // and its bottom: every box that can meet it (and a few that do not).
        [[nodiscard]] std::vector<std::size_t> candidates(const cg::Rect& rect) const;
    };
    PositionIndex m_fragmentIndex;
    PositionIndex m_imageIndex;
    PositionIndex m_rowIndex;
    std::vector<std::optional<cg::Rect>> m_linkFrames; // by link
};

class HTMLLayout {
public:
    static constexpr double kBodyFontSize = 16;
    static constexpr double kPageMargin = 8;

    // Returns the image an <img src> names (resolved by the caller against its base URL), or
    // null when it cannot be had (the alt text is shown instead).
    using ImageLoader = std::function<std::shared_ptr<const cg::Image>(const std::string& source)>;

    // Asked between the rows of a table and the elements of the page; true ends the layout early
    // (the page made so far is not wanted). Any thread.
    using StopCondition = std::function<bool()>;

    // Any thread, when loadImage may be called on it.
    [[nodiscard]] static HTMLPage layout(const HTMLDocument& document, double width, const ImageLoader& loadImage,
        const StopCondition& stop = {});
    // Plain text (a text/plain reply): lines as they are, in a fixed-width font.
    [[nodiscard]] static HTMLPage layoutPlainText(const std::string& text, double width);
    // An image reply: the image centred at the top, scaled down to the width if wider; an
    // empty page when the bytes are no image.
    [[nodiscard]] static HTMLPage layoutImage(const std::vector<std::uint8_t>& bytes, double width);
};

} // namespace ui
