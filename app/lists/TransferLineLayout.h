#pragma once

#include <string>

namespace ui {
class ImageView;
class Label;
} // namespace ui

// The account line of a transfer row: the from name, the transfer mark and the to name on one
// line. When the two measured names do not fit the room, the excess comes off the one name
// that takes most of the line (its share above the threshold), otherwise off both in
// proportion to their widths. Whatever the names, the result fits the room and no width is
// negative: when one name alone cannot absorb the excess (the other alone is wider than the
// room), both shrink in proportion, and a room of zero or less leaves both empty.
//
// Pure arithmetic; the transaction row and the recurring row each pass their own measures.
class TransferLineLayout {
public:
    struct Widths {
        double from { 0 };
        double to { 0 };
        bool operator==(const Widths&) const = default;
    };

    TransferLineLayout() = delete;

    [[nodiscard]] static Widths fit(double fromWidth, double toWidth, double room, double threshold);

    // Where the line goes and how it looks: the reference label gives x, font and colour.
    struct Line {
        const ui::Label& reference;
        double y { 0 };
        double markY { 0 };
        double gap { 0 };
    };
    // Lays the names and the mark out on the line: from at the reference's x, the mark `gap`
    // after it, the to name `gap` after the mark; each name as high as its measured text.
    static void place(const Line& line, ui::Label& from, ui::ImageView& mark, ui::Label& to, const std::string& fromText,
        const std::string& toText, Widths widths, double fromHeight, double toHeight);
};
