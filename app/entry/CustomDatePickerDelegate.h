#pragma once

#include <foundation/Date.h>

class CustomDatePicker;

// What a date wheel tells its user; every method optional. Only customDatePicker is sent by
// CustomDatePicker; StopPicker sends changedDate with its own tag.
class CustomDatePickerDelegate {
public:
    virtual ~CustomDatePickerDelegate() = default;
    virtual void customDatePicker(CustomDatePicker& /*picker*/, ns::Date /*date*/) { }
    virtual void dateChanged(ns::Date /*date*/) { }
    virtual void changedDate(int /*tag*/) { }
};
