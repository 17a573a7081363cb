#include "TransferLineLayout.h"

#include <algorithm>

TransferLineLayout::Widths TransferLineLayout::fit(double fromWidth, double toWidth, double room, double threshold)
{
    double total = fromWidth + toWidth;
    if (total <= room)
        return { fromWidth, toWidth };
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
