/*
 * Fits two account names into a given room and then sets the frames, texts and style of the names
 * and the mark from the result.
 */
#include "TransferLineLayout.h"

#include <graphics/Color.h>
#include <graphics/Font.h>
#include <uikit/ImageView.h>
#include <uikit/Label.h>

#include <algorithm>

// Example with room 120 and threshold 0.65: names of 150 and 50 exceed it by 80, and the first,
// with a share of 0.75, alone drops to 70. Names of 100 and 100 both drop to 60.
TransferLineLayout::Widths TransferLineLayout::fit(double fromWidth, double toWidth, double room, double threshold)
{
    double total = fromWidth + toWidth;
    if (total <= room)
        return { fromWidth, toWidth };
    // Has to precede the divisions: two empty names in a negative room get here with a total of 0.
    if (room <= 0)
        return { 0, 0 };
    double excess = total - room;
    double fromShare = fromWidth / total;
    double toShare = toWidth / total;
    if (fromShare > threshold && fromWidth - excess >= 0)
        return { fromWidth - excess, toWidth };
    if (fromShare <= threshold && toShare > threshold && toWidth - excess >= 0)
        return { fromWidth, toWidth - excess };
    // In proportion: each keeps room x its share, never below zero.
    return { std::max(0.0, fromWidth - fromShare * excess), std::max(0.0, toWidth - toShare * excess) };
}

void TransferLineLayout::place(const Line& line, ui::Label& from, ui::ImageView& mark, ui::Label& to, const std::string& fromText,
    const std::string& toText, Widths widths, double fromHeight, double toHeight)
{
    double x = line.reference.frame().origin.x;
    from.setFont(line.reference.font());
    from.setTextColor(line.reference.textColor());
    from.setFrame({ x, line.y, widths.from, fromHeight });
    from.setText(fromText);
    // The mark keeps its size; only its origin moves.
    cg::Rect markFrame = mark.frame();
    markFrame.origin = { x + widths.from + line.gap, line.markY };
    mark.setFrame(markFrame);
    to.setFont(line.reference.font());
    to.setTextColor(line.reference.textColor());
    to.setFrame({ markFrame.maxX() + line.gap, line.y, widths.to, toHeight });
    to.setText(toText);
}
