#pragma once

class KxBarChartItem;

// What a bar chart row reports: command 0 a press on its drill-down zone, 1 on its transactions
// zone.
class KxBarChartItemDelegate {
public:
    virtual ~KxBarChartItemDelegate() = default;
    virtual void barChartItemDidPressItemCommand(KxBarChartItem& /*item*/, int /*command*/) { }
};
