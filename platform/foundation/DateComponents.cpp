/*
 * Stores calendar fields in an array indexed by the bit position of their CalendarUnit. Reads and
 * writes by unit go through fieldIndex(), while isEmpty() and description() walk the array
 * directly.
 */
#include <foundation/DateComponents.h>

#include <foundation/Exception.h>

#include <bit>

namespace ns {

namespace {

// Zero, combined units and bits above Nanosecond throw, which keeps the index inside the array. A
// unit with value 4 has only bit 2 set and gives index 2.
int fieldIndex(CalendarUnit unit)
{
    auto bits = static_cast<std::uint32_t>(unit);
    if (!std::has_single_bit(bits) || bits > static_cast<std::uint32_t>(CalendarUnit::Nanosecond))
        throw Exception(Exception::kInvalidArgumentException, "DateComponents: not a single calendar unit");
    return std::countr_zero(bits);
}

// Must stay in bit order, since description() looks names up by field index: entry 2 is "year".
constexpr const char* kFieldNames[] = { "", "era", "year", "month", "day", "hour", "minute", "second", "week", "weekday", "weekdayOrdinal",
    "quarter", "weekOfMonth", "weekOfYear", "yearForWeekOfYear", "nanosecond" };

} // namespace

std::optional<int> DateComponents::value(CalendarUnit unit) const { return m_fields[fieldIndex(unit)]; }

void DateComponents::setValue(std::optional<int> value, CalendarUnit unit) { m_fields[fieldIndex(unit)] = value; }

bool DateComponents::isEmpty() const
{
    for (const auto& field : m_fields) {
        if (field)
            return false;
    }
    return true;
}

std::string DateComponents::description() const
{
    std::string text;
    for (int i = 0; i < kFieldCount; ++i) {
        if (!m_fields[i])
            continue;
        if (!text.empty())
            text += ' ';
        text += kFieldNames[i];
        text += ": ";
        text += std::to_string(*m_fields[i]);
    }
    return text;
}

} // namespace ns
