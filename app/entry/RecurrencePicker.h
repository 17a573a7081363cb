/*
 * Lets a user pick how often something repeats, and holds the result as three numbers and a title.
 * The class is data source and delegate of its own wheels, so their questions and the user's
 * choices come back to it, and it passes the news on to a RecurrencePickerDelegate. An owner puts
 * an existing rule on the wheels with setSelection, or returns them to the first rows with
 * clearSelection, and reads the getters when told of a change. The plain setters store a value and
 * nothing more: wheels and title do not follow.
 */
#pragma once

#include <foundation/Date.h>
#include <uikit/PickerView.h>
#include <uikit/View.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RecurrencePickerDelegate {
public:
    virtual ~RecurrencePickerDelegate() = default;
    // Called at the end of refreshRecurrenceTitle, so title and numbers are already up to date. It
    // comes after each refresh, whether or not the title differs from before.
    virtual void recurrencePatternChanged() { }
    virtual void recurrencePatternCleared() { }
};

// Four wheels read as one Swedish phrase ("Varannan Vecka på Onsdag"): every N, the unit (day,
// week, month), a preposition, and the weekday or day of the month. Keeps the rule as the data
// layer's recurrence codes (frequency 1-12; period type 16 day, 256 week, 8 month; position:
// weekday 1 Sunday..7, or day 1..31) with a summary text, and tells its delegate after every
// change but setSelection. Main thread; the delegate is not owned.
class RecurrencePicker : public ui::View, public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    // These are codes, not wheel rows: setSelection turns month into row 2, week into row 1 and
    // other values into row 0.
    static constexpr unsigned kDay = 16;
    static constexpr unsigned kWeek = 256;
    static constexpr unsigned kMonth = 8;

    // One row of the unit wheel, with the rows it gives the position wheel: none for day, 7 for
    // week starting at Monday, 31 for month.
    struct PeriodEntry {
        std::string name;
        std::vector<std::string> positions;
    };

    [[nodiscard]] static std::shared_ptr<RecurrencePicker> initWithFrame(const cg::Rect& frame = { 0, 0, 320, 216 });
    explicit RecurrencePicker(const cg::Rect& frame);
    ~RecurrencePicker() override;

    void setupSubviews();
    void setSelection(int frequency, int type, int position);
    void clearSelection();
    void refreshRecurrenceTitle();

    int numberOfComponentsInPickerView(ui::PickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(ui::PickerView& pickerView, int component) override;
    std::optional<double> pickerViewWidthForComponent(ui::PickerView& pickerView, int component) override;
    std::shared_ptr<ui::View> pickerViewViewForRowForComponentReusingView(ui::PickerView& pickerView, int row, int component,
        std::shared_ptr<ui::View> reusing) override;
    void pickerViewDidSelectRowInComponent(ui::PickerView& pickerView, int row, int component) override;

    void setDelegate(RecurrencePickerDelegate* delegate) { m_delegate = delegate; }
    [[nodiscard]] RecurrencePickerDelegate* delegate() const { return m_delegate; }
    [[nodiscard]] const std::shared_ptr<ui::PickerView>& repeatPicker() const { return m_repeatPicker; }
    // Set to the moment of creation by setupSubviews. Neither this date nor the end date limits
    // what the wheels offer.
    [[nodiscard]] const std::optional<ns::Date>& startDate() const { return m_startDate; }
    void setStartDate(std::optional<ns::Date> date) { m_startDate = date; }
    [[nodiscard]] const std::optional<ns::Date>& endDate() const { return m_endDate; }
    void setEndDate(std::optional<ns::Date> date) { m_endDate = date; }
    [[nodiscard]] const std::string& recurrenceTitle() const { return m_recurrenceTitle; }
    // The text lasts until the next refreshRecurrenceTitle, which builds it anew from the wheels.
    void setRecurrenceTitle(std::string title) { m_recurrenceTitle = std::move(title); }
    [[nodiscard]] unsigned intervalFrequence() const { return m_intervalFrequence.load(); }
    void setIntervalFrequence(unsigned value) { m_intervalFrequence.store(value); }
    [[nodiscard]] unsigned intervalType() const { return m_intervalType.load(); }
    void setIntervalType(unsigned value) { m_intervalType.store(value); }
    [[nodiscard]] unsigned intervalPosition() const { return m_intervalPosition.load(); }
    void setIntervalPosition(unsigned value) { m_intervalPosition.store(value); }
    [[nodiscard]] unsigned selectedPeriod() const { return m_selectedPeriod; }
    [[nodiscard]] const std::vector<std::string>& frequency() const { return m_frequency; }
    [[nodiscard]] const std::vector<PeriodEntry>& period() const { return m_period; }

    // The text a row of a wheel shows.
    [[nodiscard]] std::string rowText(int row, int component) const;

    [[nodiscard]] std::string className() const override { return "RecurrencePicker"; }

private:
    // Created during construction and not null from then on.
    std::shared_ptr<ui::PickerView> m_repeatPicker;
    std::vector<PeriodEntry> m_period;
    std::vector<std::string> m_frequency;
    // Each number is atomic by itself, but the three are written one after another, so they form a
    // matching rule only between calls.
    std::atomic<unsigned> m_intervalFrequence { 1 };
    std::atomic<unsigned> m_intervalType { kDay };
    std::atomic<unsigned> m_intervalPosition { 1 };
    // Row of the unit wheel, used as an index into m_period without a range check, so it must stay
    // within 0 to 2.
    unsigned m_selectedPeriod { 0 };
    std::optional<ns::Date> m_startDate;
    std::optional<ns::Date> m_endDate;
    std::string m_recurrenceTitle;
    RecurrencePickerDelegate* m_delegate { nullptr };
};
