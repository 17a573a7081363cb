#pragma once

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
};
