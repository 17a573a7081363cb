#pragma once

// Told by the report's detail panel that it wants to be closed. Optional (the default does
// nothing).
class ChartDetailDelegate {
public:
    virtual ~ChartDetailDelegate() = default;
    virtual void chartDetailViewClose() { }
};
