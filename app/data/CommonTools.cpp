/*
 * Reads and writes the application's preferences in the standard user defaults and computes its
 * accounting months, zone-independent day numbers and currency texts. The generic wrappers screen
 * out empty keys and save after a write; the year-generation mode instead changes two keys in one
 * step, because they only make sense together. Period limits are formed from calendar fields
 * rather than by adding day lengths, so that clock changes do not shift them. Preferences feed the
 * computations: the first day of the month sets where a period starts, and the stored currency
 * code picks the formatter. Some getters also write, storing a default or removing an inconsistent
 * pair.
 */
#include <data/CommonTools.h>

#include <data/DateForming.h>
#include <data/FormatterCache.h>
#include <foundation/Bundle.h>
#include <foundation/Calendar.h>
#include <foundation/FileManager.h>
#include <foundation/Locale.h>
#include <foundation/Log.h>
#include <foundation/NumberFormatter.h>
#include <foundation/Paths.h>
#include <foundation/StringUtils.h>
#include <foundation/UserDefaults.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace {

// These strings identify values already stored on users' machines, capitals included. A changed
// spelling makes the old value read as absent.
constexpr const char* kAppStartCount = "AppStartCount";
constexpr const char* kGenerateForward = "generateForward";
constexpr const char* kGenerateForwardDone = "generateForwardDone";
constexpr const char* kRolloverBalance = "rolloverBalance";
constexpr const char* kNewExpenseOnStart = "newExpenseOnStart";
constexpr const char* kCategoryOnNewExpense = "categoryOnNewExpense";
constexpr const char* kPasswordSwitch = "passwordSwitch";
constexpr const char* kPassword = "password";
constexpr const char* kPasswordLocked = "passwordLocked";
constexpr const char* kPrincipalCurrency = "principalCurrency";
constexpr const char* kSelectedAccounts = "selectedAccounts";
constexpr const char* kPeriodPreference = "PeriodPreference";
constexpr const char* kFirstDayOfMonth = "firstDayOfMonth";

ns::UserDefaults& defaults() { return ns::UserDefaults::standardUserDefaults(); }

// An absent key reads as false, so a preference read through here is off until something stores
// it.
bool boolPreference(std::string_view key)
{
    auto value = defaults().objectForKey(key);
    return !value.isNull() && value.toBool();
}

// The integer value of a localised setting, read as the platform's intValue reads a string (a
// key the table lacks reads as itself, hence 0).
int localizedInteger(std::string_view key) { return ns::intValue(ns::localized(key)); }

// Every date function works in a Gregorian calendar with Sunday as the first weekday (this
// thread's, made once).
const ns::Calendar& gregorian() { return FormatterCache::current().sundayFirstCalendar(); }

constexpr auto kYearMonthDay = ns::CalendarUnit::Year | ns::CalendarUnit::Month | ns::CalendarUnit::Day;
constexpr auto kAllFields = kYearMonthDay | ns::CalendarUnit::Hour | ns::CalendarUnit::Minute | ns::CalendarUnit::Second;

using date_forming::components;

// When the calendar gives no range the answer is 31, which leaves the chosen first day unshortened
// in accountingMonthStart.
int daysInMonth(const ns::Calendar& calendar, ns::Date date)
{
    auto range = calendar.rangeOfUnit(ns::CalendarUnit::Day, ns::CalendarUnit::Month, date);
    return range ? range->length : 31;
}

// The day an accounting month begins in the month that holds `firstOfMonth`.
ns::Date accountingMonthStart(const ns::Calendar& calendar, int year, int month)
{
    // The month may lie outside 1 to 12, because callers add an offset to it: month 13 of 2024
    // stands for January 2025. Forming the first day and reading its fields back gives the real
    // year and month, which the length below needs.
    ns::Date first = date_forming::form(calendar, components(year, month, 1, 0, 0, 0));
    auto c = calendar.components(kYearMonthDay, first);
    int length = daysInMonth(calendar, first);
    // A first day of 31 gives 28 in February 2023 and 30 in April. Without the limit the day would
    // run over into the following month.
    int day = std::min(CommonTools::firstDayOfMonth(), length);
    return date_forming::form(calendar, components(*c.year(), *c.month(), day, 0, 0, 0));
}

// The number of decimals comes from a localised text, so a negative one is raised to 0 before it
// reaches the formatter. A nullopt code selects the locale's currency.
const ns::NumberFormatter& currencyFormatter(const std::optional<std::string>& code)
{
    return FormatterCache::current().currencyFormatter(code, std::max(0, CommonTools::numberOfDecimalsInListview()));
}

} // namespace

// --- Generic wrappers ---

void CommonTools::storeConfigurationValue(std::string_view key, const ns::Value& value)
{
    if (key.empty() || value.isNull())
        return;
    defaults().setValue(key, value);
    defaults().synchronize();
}

void CommonTools::storeConfigurationObject(std::string_view key, const ns::Value& object)
{
    if (key.empty() || object.isNull())
        return;
    defaults().setObject(key, object);
    defaults().synchronize();
}

void CommonTools::storeConfigurationIntegerValue(std::string_view key, std::int64_t value)
{
    if (key.empty())
        return;
    defaults().setInteger(key, value);
    defaults().synchronize();
}

ns::Value CommonTools::getConfigurationValue(std::string_view key) { return key.empty() ? ns::Value() : defaults().objectForKey(key); }

// Reads exactly as getConfigurationValue does; the two families differ only in the call their
// writers make.
ns::Value CommonTools::getConfigurationObject(std::string_view key) { return key.empty() ? ns::Value() : defaults().objectForKey(key); }

std::optional<std::string> CommonTools::getConfigurationStringValue(std::string_view key)
{
    return key.empty() ? std::nullopt : defaults().stringForKey(key);
}

int CommonTools::getConfigurationIntegerValue(std::string_view key)
{
    // The stored integer is narrowed to int, so only values within int's range come back
    // unchanged.
    return key.empty() ? 0 : static_cast<int>(defaults().integerForKey(key));
}

void CommonTools::removeConfigurationValue(std::string_view key)
{
    if (key.empty())
        return;
    defaults().removeObjectForKey(key);
    defaults().synchronize();
}

// --- Named preferences ---

int CommonTools::getAppStartCount()
{
    int count = getConfigurationIntegerValue(kAppStartCount);
    // Written directly, not through storeConfigurationIntegerValue, because that would
    // synchronize. Each call counts as a start, so call it once per start and keep the result.
    defaults().setInteger(kAppStartCount, count + 1);
    return count;
}

void CommonTools::setDefaultSettings()
{
    // Both writes are unconditional: a call after the first start would replace the mode and
    // period the user has chosen. The pending-switch key is left as it is.
    storeConfigurationValue(kGenerateForward, ns::Value(true));
    storeConfigurationIntegerValue(kPeriodPreference, 1);
}

bool CommonTools::isYearGeneration() { return boolPreference(kGenerateForward); }

// Storing false still makes the key present: afterwards hasYearGenerationFlag answers true and
// isYearGenerationFlag false. Only removing the key ends the signal.
void CommonTools::setYearGenerationFlag(bool flag) { storeConfigurationValue(kGenerateForwardDone, ns::Value(flag)); }

bool CommonTools::hasYearGenerationFlag() { return !getConfigurationValue(kGenerateForwardDone).isNull(); }

bool CommonTools::isYearGenerationFlag() { return boolPreference(kGenerateForwardDone); }

void CommonTools::clearYearGenerationFlag() { removeConfigurationValue(kGenerateForwardDone); }

namespace {

// The one write of the mode and its switch: the flag is present exactly when the store's mode
// differs from the chosen one.
ns::UserDefaults::Changes yearGenerationChanges(bool chosen, bool storeMode)
{
    // The null value stands for an absent key. With year chosen and the store not yet in that
    // mode, the second key gets false, and its presence marks the switch; with both modes equal it
    // is left without a value.
    return { { kGenerateForward, ns::Value(chosen) }, { kGenerateForwardDone, chosen != storeMode ? ns::Value(false) : ns::Value() } };
}

CommonTools::YearGenerationState readYearGeneration(const ns::UserDefaults::Reader& read)
{
    // Takes the reader of a running change instead of the defaults, so that both keys come from
    // the same step. An absent mode reads as false.
    const ns::Value year = read(kGenerateForward);
    return { !year.isNull() && year.toBool(), !read(kGenerateForwardDone).isNull() };
}

} // namespace

CommonTools::YearGenerationState CommonTools::yearGenerationState()
{
    YearGenerationState state;
    // A change that returns no changes serves as a joint read: no other writer can get between the
    // two keys. The state is filled through the reference while the call runs.
    defaults().changeTogether([&state](const ns::UserDefaults::Reader& read) {
        state = readYearGeneration(read);
        return ns::UserDefaults::Changes {};
    });
    return state;
}

bool CommonTools::chooseYearGeneration(bool year)
{
    ns::UserDefaults::Changes before;
    defaults().changeTogether([year, &before](const ns::UserDefaults::Reader& read) {
        // The raw values are kept, nulls included, so that undoing the choice also brings back the
        // absence of a key and not a false in its place.
        before = { { kGenerateForward, read(kGenerateForward) }, { kGenerateForwardDone, read(kGenerateForwardDone) } };
        const auto state = readYearGeneration(read);
        // A pending switch goes to the chosen mode, so the store is still in the other one.
        const bool storeMode = state.switchPending ? !state.year : state.year;
        // Say the mode is year with a switch pending, so the store is still in the other mode.
        // Choosing the other mode now equals the store's and drops the switch; choosing year again
        // differs from it and keeps the switch pending.
        return yearGenerationChanges(year, storeMode);
    });
    if (defaults().synchronize())
        return true;
    // The change is already visible in memory when the file write fails, so the saved pair is put
    // back before the failure is reported.
    defaults().changeTogether([&before](const ns::UserDefaults::Reader&) { return before; });
    return false;
}

void CommonTools::yearGenerationSwitchMade(bool year)
{
    // The chosen mode is read inside the step, not passed in by the worker, so a choice made while
    // the worker ran is kept. If it finished year but the user has since chosen the other mode,
    // the two differ and the switch is pending again.
    defaults().changeTogether(
        [year](const ns::UserDefaults::Reader& read) { return yearGenerationChanges(readYearGeneration(read).year, year); });
    defaults().synchronize();
}

bool CommonTools::isRollOverBalance() { return boolPreference(kRolloverBalance); }

bool CommonTools::isNewExpenseOnStart() { return boolPreference(kNewExpenseOnStart); }

bool CommonTools::isCategoryOnNewExpense() { return boolPreference(kCategoryOnNewExpense); }

bool CommonTools::isPasswordSwitch()
{
    auto lockSwitch = getConfigurationValue(kPasswordSwitch);
    // This test comes first, so a missing switch answers false and leaves a stored password in
    // place.
    if (lockSwitch.isNull())
        return false;
    if (!getConfigurationValue(kPassword).isString()) {
        clearPassword();
        return false;
    }
    return lockSwitch.toBool();
}

std::optional<std::string> CommonTools::getPassword() { return getConfigurationStringValue(kPassword); }

void CommonTools::clearPassword()
{
    // The switch goes first. If only this removal takes effect, what remains is a password without
    // a switch, which reads as lock off. The state kept by setLockState is not touched.
    removeConfigurationValue(kPasswordSwitch);
    removeConfigurationValue(kPassword);
}

void CommonTools::setLockState(bool locked) { storeConfigurationValue(kPasswordLocked, ns::Value(locked)); }

bool CommonTools::isLocked() { return boolPreference(kPasswordLocked); }

void CommonTools::setCurrencyCode(const std::string& code) { storeConfigurationValue(kPrincipalCurrency, ns::Value(code)); }

std::optional<std::string> CommonTools::getCurrencyCode()
{
    auto stored = getConfigurationValue(kPrincipalCurrency);
    // A stored value that is not a string counts as absent and is replaced by the locale's code.
    if (stored.isString())
        return stored.asString();
    auto code = ns::Locale::current().currencyCode();
    // A locale without a currency stores nothing, so the next call asks the locale again.
    if (code)
        setCurrencyCode(*code);
    return code;
}

void CommonTools::clearSelectedAccounts() { removeConfigurationValue(kSelectedAccounts); }

int CommonTools::getPeriodPreference()
{
    // Tested for null first, because the integer read gives 0 both for an absent key and for a
    // stored week.
    if (getConfigurationValue(kPeriodPreference).isNull()) {
        setPeriodPreference(1);
        return 1;
    }
    return getConfigurationIntegerValue(kPeriodPreference);
}

void CommonTools::setPeriodPreference(int period) { storeConfigurationIntegerValue(kPeriodPreference, period); }

// The number comes from the localisation table, not from the user defaults, so it follows the
// language and no preference changes it.
int CommonTools::numberOfDecimalsInOverview() { return localizedInteger("Decimaler i Översikt"); }

int CommonTools::numberOfDecimalsInListview() { return localizedInteger("Decimaler i Listvy"); }

int CommonTools::firstDayOfMonth()
{
    int day = getConfigurationIntegerValue(kFirstDayOfMonth);
    // Only 0 is replaced in the store. Other values out of range are clamped at each read and stay
    // stored as they are: 40 reads as 31, -2 as 1.
    if (day == 0) {
        storeConfigurationIntegerValue(kFirstDayOfMonth, 1);
        return 1;
    }
    // Only the day picker writes this key (1 to 31); a value from elsewhere must not send the
    // month arithmetic into another month.
    return std::clamp(day, 1, 31);
}

// --- Folders ---

std::string CommonTools::applicationDocumentsDirectory()
{
    // back() needs a non-empty list, so this relies on the search giving at least one folder; with
    // several, the last is used.
    return ns::searchPathForDirectoriesInDomains(ns::SearchPathDirectory::Document).back();
}

std::string CommonTools::applicationLibraryDirectory()
{
    return ns::searchPathForDirectoriesInDomains(ns::SearchPathDirectory::Library).back();
}

std::string CommonTools::applicationTemporaryDirectory() { return applicationLibraryDirectory(); }

// --- Colours ---

ColorComponents CommonTools::greenColor() { return { 0.2, 0.7, 0.3, 1.0 }; }

ColorComponents CommonTools::redColor() { return { 0.89, 0.44, 0.43, 1.0 }; }

ColorComponents CommonTools::blueColor() { return { 0.47, 0.72, 1.0, 1.0 }; }

// --- Importable files ---

std::vector<CommonTools::ImportableFile> CommonTools::importableFiles()
{
    std::vector<ImportableFile> files;
    auto& fileManager = ns::FileManager::defaultManager();
    auto documents = applicationDocumentsDirectory();
    auto names = fileManager.contentsOfDirectoryAtPath(documents);
    if (!names.ok()) {
        ns::log("Error reading contents of documents directory: %s", names.error().localizedDescription().c_str());
        // The caller gets the same empty list as for a folder without matches; only the log tells
        // them apart.
        return files;
    }
    for (const auto& name : names.value()) {
        // The last dot decides: "backup.2024.XML" has the extension "xml", and a name without a
        // dot is skipped.
        auto dot = name.rfind('.');
        if (dot == std::string::npos || ns::lowercase(name.substr(dot + 1)) != "xml")
            continue;
        ImportableFile file { name, documents + "/" + name, std::nullopt, std::nullopt };
        // A file whose attributes cannot be read stays in the list, with its size and date left
        // empty.
        if (auto attributes = fileManager.attributesOfItemAtPath(file.path); attributes.ok()) {
            file.size = attributes->size;
            file.modificationDate = attributes->modificationDate;
        }
        files.push_back(std::move(file));
    }
    return files;
}

void CommonTools::logError(const ns::Error& error) { ns::log("Error: %s", error.description().c_str()); }

// --- Dates ---

int CommonTools::yearOfDate(ns::Date date) { return gregorian().component(ns::CalendarUnit::Year, date); }

int CommonTools::monthOfDate(ns::Date date) { return gregorian().component(ns::CalendarUnit::Month, date); }

int CommonTools::dayOfDate(ns::Date date) { return gregorian().component(ns::CalendarUnit::Day, date); }

std::string CommonTools::monthNameOfDate(ns::Date date) { return FormatterCache::current().formatDate("LLL", date); }

// The stamp ends at the minute, so two moments within the same minute give the same text.
std::string CommonTools::stringTimeStamp(ns::Date date) { return FormatterCache::current().formatDate("yyyyMMdd_HHmm", date); }

ns::Date CommonTools::dateWithoutTime(ns::Date date)
{
    const auto& calendar = gregorian();
    auto c = calendar.components(kYearMonthDay, date);
    return date_forming::form(calendar, components(*c.year(), *c.month(), *c.day(), 0, 0, 0));
}

int CommonTools::daysBetweenDates(ns::Date from, ns::Date to)
{
    // Whole calendar days between the two days' midnights, so that a day of 23 or 25 hours
    // counts as one day and the result does not depend on the times of day.
    const auto& calendar = gregorian();
    // With the times dropped, 23:00 on one day to 01:00 on the next is 1 day, although only two
    // hours have passed.
    auto difference = calendar.components(ns::CalendarUnit::Day, dateWithoutTime(from), dateWithoutTime(to));
    return difference.day().value_or(0);
}

ns::Date CommonTools::fromDateWhenMonthBegins(int months, ns::Date date)
{
    const auto& calendar = gregorian();
    auto c = calendar.components(kYearMonthDay, date);
    // The date's own day is ignored, so the result can lie after the date. In January an offset of
    // -1 passes month 0, which accountingMonthStart turns into December of the year before.
    return accountingMonthStart(calendar, *c.year(), *c.month() + months);
}

// With a first day of 25, 10 March comes before 25 March and gives -1, the period from 25
// February; 25 March at 00:00 is itself the start and gives 0.
int CommonTools::monthsToAccountingMonthHolding(ns::Date date) { return fromDateWhenMonthBegins(0, date) > date ? -1 : 0; }

ns::Date CommonTools::toDateWhenMonthBegins(ns::Date start)
{
    // The end is derived from the next period's start, so consecutive periods meet without gap
    // or overlap, also when the clocks change on either day.
    const auto& calendar = gregorian();
    auto c = calendar.components(kYearMonthDay, start);
    // With a first day of 31, the period from 31 January 2023 ends on 27 February at 23:59:59,
    // because the next one starts on 28 February. The start's day is not used, only its calendar
    // month.
    return accountingMonthStart(calendar, *c.year(), *c.month() + 1).addingTimeInterval(-1);
}

ns::Date CommonTools::endOfNextYear(ns::Date date)
{
    const auto& calendar = gregorian();
    // The calendar year counts here, not the accounting month: any date in 2024 gives 31 December
    // 2025.
    return date_forming::form(calendar, components(calendar.component(ns::CalendarUnit::Year, date) + 1, 12, 31, 23, 59, 59));
}

ns::Date CommonTools::endOfThisYear(ns::Date date)
{
    const auto& calendar = gregorian();
    return date_forming::form(calendar, components(calendar.component(ns::CalendarUnit::Year, date), 12, 31, 23, 59, 59));
}

ns::Date CommonTools::endOfToday(ns::Date date)
{
    const auto& calendar = gregorian();
    auto c = calendar.components(kYearMonthDay, date);
    return date_forming::form(calendar, components(*c.year(), *c.month(), *c.day(), 23, 59, 59));
}

ns::Date CommonTools::startOfTomorrow(ns::Date date)
{
    const auto& calendar = gregorian();
    auto c = calendar.components(kYearMonthDay, date);
    // The day may pass the month's end: 31 December becomes day 32, which the calendar carries to
    // 1 January. Adding 86400 seconds would miss midnight on a day when the clocks change.
    return date_forming::form(calendar, components(*c.year(), *c.month(), *c.day() + 1, 0, 0, 0));
}

namespace {

// The length of a UTC day, for counting UTC days only; local days can be shorter or longer.
constexpr double kSecondsPerDay = 86400;

// A day's last second in the zone that wrote it: every zone is whole minutes off UTC.
bool isLastSecondOfADay(ns::Date date)
{
    const double seconds = date.timeIntervalSince1970();
    // fmod keeps the sign of its first argument, so moments before 1970 need the added 60: -1
    // gives -1, then 59, and is accepted like any other second 59.
    return seconds == std::floor(seconds) && std::fmod(std::fmod(seconds, 60) + 60, 60) == 59;
}

std::chrono::year_month_day civilDay(std::int64_t day)
{
    // The count has no time zone: 0 is 1 January 1970 and 59 is 1 March 1970.
    return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(day)));
}

} // namespace

bool CommonTools::isEndOfYear(ns::Date date)
{
    // Needed before the day is looked at, because dayMarked names a day for any moment and noon on
    // 31 December must not pass.
    if (!isLastSecondOfADay(date))
        return false;
    const auto day = civilDay(dayMarked(date));
    return day.month() == std::chrono::December && day.day() == std::chrono::day(31);
}

std::int64_t CommonTools::dayNumber(ns::Date date)
{
    const auto& calendar = gregorian();
    auto c = calendar.components(kYearMonthDay, date);
    // This zone's midnight is tested first because the rounding below cannot replace it: at UTC+13
    // midnight is 11:00 UTC on the day before and would round to that earlier day, and at UTC+5:30
    // it is no whole hour of UTC.
    if (date == date_forming::form(calendar, components(*c.year(), *c.month(), *c.day(), 0, 0, 0))) {
        const std::chrono::year_month_day day { std::chrono::year(*c.year()), std::chrono::month(static_cast<unsigned>(*c.month())),
            std::chrono::day(static_cast<unsigned>(*c.day())) };
        return std::chrono::sys_days(day).time_since_epoch().count();
    }
    // A whole hour of UTC is another zone's midnight: the nearest UTC midnight names its day.
    // Anything else is a time of day here (a transaction the user moved to one).
    const double seconds = date.timeIntervalSince1970();
    // Adding half a day and rounding down finds the nearest UTC midnight. Midnight of 10 January
    // is 23:00 UTC on the 9th in Stockholm and 05:00 UTC on the 10th in New York; twelve hours
    // later both fall on the 10th. floor, unlike a plain cast, also rounds down before 1970.
    if (std::fmod(seconds, 3600) == 0)
        return static_cast<std::int64_t>(std::floor((seconds + kSecondsPerDay / 2) / kSecondsPerDay));
    // Recurses once at most: the date passed on is this zone's midnight and meets the first test.
    return dayNumber(dateWithoutTime(date));
}

// The end of 10 January in New York is 04:59:59 UTC on the 11th. One second later it is 05:00,
// which dayNumber reads as the 11th, and subtracting 1 gives the 10th.
std::int64_t CommonTools::dayMarked(ns::Date mark)
{
    // The second after a day's last second is the next day's midnight where it was written.
    return isLastSecondOfADay(mark) ? dayNumber(mark.addingTimeInterval(1)) - 1 : dayNumber(mark);
}

ns::Date CommonTools::midnightOfDay(std::int64_t day)
{
    // Goes through year, month and day, because the count times 86400 would be midnight in UTC and
    // not in this zone. dayNumber of the result gives the same count back.
    const auto civil = civilDay(day);
    return date_forming::form(gregorian(),
        components(static_cast<int>(civil.year()), static_cast<int>(static_cast<unsigned>(civil.month())),
            static_cast<int>(static_cast<unsigned>(civil.day())), 0, 0, 0));
}

// --- Texts ---

std::string CommonTools::formatCurrency(double amount)
{
    // Deliberately the stored code only: without one the formatter keeps the locale's currency
    // (getCurrencyCode would store the locale's code as a side effect).
    return currencyFormatter(defaults().stringForKey(kPrincipalCurrency)).stringFromNumber(amount);
}

// Uses the given code and leaves the preference alone; the number of decimals is the same as in
// the other overload.
std::string CommonTools::formatCurrency(double amount, const std::string& currencyCode)
{
    return currencyFormatter(currencyCode).stringFromNumber(amount);
}

CommonTools::CurrencyNotation CommonTools::currencyNotation()
{
    // Picks the formatter just as formatCurrency(amount) does, so the symbols match the texts it
    // writes. The code is the formatter's own, so it does not depend on one being stored.
    const auto& formatter = currencyFormatter(defaults().stringForKey(kPrincipalCurrency));
    return { formatter.currencySymbol(), formatter.currencyCode(), formatter.decimalSeparator(), formatter.groupingSeparator() };
}

std::string CommonTools::recurrencePattern(std::int64_t frequency, std::int64_t period, std::int64_t)
{
    static constexpr std::array<const char*, 12> kEveryN { "Varje", "Varannan", "Var 3:e", "Var 4:e", "Var 5:e", "Var 6:e", "Var 7:e",
        "Var 8:e", "Var 9:e", "Var 10:e", "Var 11:e", "Var 12:e" };
    // The Swedish words are the keys of the localisation table. The unit is looked up first
    // because it is the whole answer when the frequency is out of range.
    std::string unit = ns::localized(period == 256 ? "Vecka" : period == 8 ? "Månad" : "Dag");
    // Also guards the index below, which is the frequency minus 1: a frequency of 2 with period 8
    // takes entry 1 and joins the texts for "Varannan" and "Månad".
    if (frequency < 1 || frequency > 12)
        return unit;
    return ns::localized(kEveryN[static_cast<std::size_t>(frequency - 1)]) + " " + unit;
}
