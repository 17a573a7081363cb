#pragma once

#include <data/ColorComponents.h>
#include <foundation/Date.h>
#include <foundation/Error.h>
#include <foundation/Value.h>

#include <graphics/Forward.h>
#include <uikit/Forward.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hub for preferences and small shared services: user-defaults access and every named
// preference with its default, the application's folders, the three type colours, the list of
// importable files, the error sink, and the date, accounting-month, currency and recurrence
// functions. Class methods only; everything it remembers lives in the standard user-defaults
// store and in files. Safe on any thread: calendars and formatters are each thread's own
// (FormatterCache).
class CommonTools {
public:
    CommonTools() = delete;

    // --- Generic user-defaults wrappers. An empty key stands for nil: writers do nothing,
    // readers answer null, nullopt or 0. Every write is synchronized at once. ---

    // A null value stores nothing (the previous value stays); it does not remove the key.
    static void storeConfigurationValue(std::string_view key, const ns::Value& value);
    static void storeConfigurationObject(std::string_view key, const ns::Value& object);
    static void storeConfigurationIntegerValue(std::string_view key, std::int64_t value);
    [[nodiscard]] static ns::Value getConfigurationValue(std::string_view key);
    [[nodiscard]] static ns::Value getConfigurationObject(std::string_view key);
    [[nodiscard]] static std::optional<std::string> getConfigurationStringValue(std::string_view key);
    // 0 when absent or not a number.
    [[nodiscard]] static int getConfigurationIntegerValue(std::string_view key);
    static void removeConfigurationValue(std::string_view key);

    // --- Named preferences ---

    // The number of earlier starts: "AppStartCount" as read (0 the first time); stores it plus one
    // in the user defaults. Their file is the caller's to write (UserDefaults::synchronize), when
    // it suits: the write waits for the disk twice.
    static int getAppStartCount();
    // First start: "generateForward" YES, "PeriodPreference" 1.
    static void setDefaultSettings();
    [[nodiscard]] static bool isYearGeneration();
    // "generateForwardDone": its presence is the signal, whatever the value stored.
    static void setYearGenerationFlag(bool flag);
    [[nodiscard]] static bool hasYearGenerationFlag();
    [[nodiscard]] static bool isYearGenerationFlag();
    static void clearYearGenerationFlag();
    // The year-generation mode and its pending switch are one state, kept by the three functions
    // below: "generateForward" is the mode the user chose; "generateForwardDone" is present while
    // the store's generated transactions are still of the other mode (the switch to the chosen
    // one is pending), so that the store's mode always follows from the two. Each change writes
    // both keys in one step of the preferences and one file write: no reader, other thread or
    // kill ever sees the mode without its switch. The mode and the switch, read together (the
    // recurring worker's view).
    struct YearGenerationState {
        bool year { false };
        bool switchPending { false };
    };
    [[nodiscard]] static YearGenerationState yearGenerationState();
    // The user chose a mode (the settings' "Ok"). A choice back to the mode the store is in, made
    // before the worker made the switch away from it, is no switch: nothing stays pending. False
    // when the preferences could not be written (a full disk): then nothing is chosen, in memory
    // either, so no later write or run of the worker makes a switch the user was told failed.
    [[nodiscard]] static bool chooseYearGeneration(bool year);
    // The worker saved the switch that makes the store's mode `year`. The switch stays pending
    // only when the user has chosen the other mode meanwhile (then it is a switch to that one).
    static void yearGenerationSwitchMade(bool year);
    [[nodiscard]] static bool isRollOverBalance();
    [[nodiscard]] static bool isNewExpenseOnStart();
    [[nodiscard]] static bool isCategoryOnNewExpense();
    // Whether the password lock is on. A switch without a stored password is inconsistent: both
    // keys are removed and the answer is NO.
    [[nodiscard]] static bool isPasswordSwitch();
    [[nodiscard]] static std::optional<std::string> getPassword();
    static void clearPassword();
    static void setLockState(bool locked);
    [[nodiscard]] static bool isLocked();
    static void setCurrencyCode(const std::string& code);
    // "principalCurrency"; when absent, the current locale's code is stored and returned (so it
    // is fixed at the first read). nullopt for a locale without a currency.
    [[nodiscard]] static std::optional<std::string> getCurrencyCode();
    static void clearSelectedAccounts();
    // 0 week, 1 month, 2 year; absent: 1 is stored and returned (a stored 0 stays 0).
    [[nodiscard]] static int getPeriodPreference();
    static void setPeriodPreference(int period);
    // The numbers of fraction digits that the localisation table gives for the overview and for
    // the lists and forms (0 when the table lacks the key).
    [[nodiscard]] static int numberOfDecimalsInOverview();
    [[nodiscard]] static int numberOfDecimalsInListview();
    // The day of the month on which an accounting month begins, 1 to 31. A stored 0 (or
    // nothing) reads as 1, and 1 is then stored. A stored value beyond 1...31 (not written by
    // the application) is brought into range.
    [[nodiscard]] static int firstDayOfMonth();

    // --- Folders (absolute paths, made when missing) ---

    [[nodiscard]] static std::string applicationDocumentsDirectory();
    [[nodiscard]] static std::string applicationLibraryDirectory();
    // The same folder as applicationLibraryDirectory.
    [[nodiscard]] static std::string applicationTemporaryDirectory();

    // --- Colours of the three transaction types ---

    [[nodiscard]] static ColorComponents greenColor(); // income
    [[nodiscard]] static ColorComponents redColor(); // expenses (and the default)
    [[nodiscard]] static ColorComponents blueColor(); // transfers and balances

    // --- Importable files ---

    struct ImportableFile {
        std::string name;
        std::string path;
        // nullopt when the file's attributes cannot be read.
        std::optional<std::uint64_t> size;
        std::optional<ns::Date> modificationDate;
    };
    // The files in Documents whose extension is "xml" in any case, in listing order. Empty (and
    // a console line) when the folder cannot be read.
    [[nodiscard]] static std::vector<ImportableFile> importableFiles();

    // The sink for internal errors of the store code: writes the error to the console log.
    static void logError(const ns::Error& error);

    // --- Images and debugging aids (nothing in the application calls them) ---

    // The view's layer drawn into a bitmap of the view's frame size, at scale 1.
    [[nodiscard]] static std::shared_ptr<cg::Image> createScreenshot(ui::View& view);
    // Writes the image as JPEG at quality 1.0 under `name` in applicationTemporaryDirectory,
    // replacing a file of that name.
    static ns::Status saveImage(const cg::Image& image, const std::string& name);
    // The image under `name` in that folder; null when there is no such file (or it is no JPEG).
    [[nodiscard]] static std::shared_ptr<cg::Image> loadImage(const std::string& name);
    // Walk the Library folder (twice: as itself and as applicationTemporaryDirectory) and a given
    // folder, listing names and kinds and skipping hidden files; they print nothing.
    static void displaySandboxContents();
    static void displayURLContents(const std::string& folder);

    // --- Dates (Gregorian calendar, the process's time zone) ---

    [[nodiscard]] static int yearOfDate(ns::Date date);
    [[nodiscard]] static int monthOfDate(ns::Date date);
    [[nodiscard]] static int dayOfDate(ns::Date date);
    // The abbreviated stand-alone month name ("LLL") in the current locale.
    [[nodiscard]] static std::string monthNameOfDate(ns::Date date);
    // "yyyyMMdd_HHmm": the stamp of store backup file names.
    [[nodiscard]] static std::string stringTimeStamp(ns::Date date);
    // 00:00:00 of the date's day.
    [[nodiscard]] static ns::Date dateWithoutTime(ns::Date date);
    // The number of whole calendar days from `from`'s day to `to`'s day (negative when `to` is
    // earlier): 25 January 00:00 to 24 February 23:59:59 is 30; 1 January to 5 March is 63.
    [[nodiscard]] static int daysBetweenDates(ns::Date from, ns::Date to);
    // The start of the accounting month in the calendar month `months` away from `date`'s month
    // (0 this month, -1 the one before): day firstDayOfMonth, or the month's last day when the
    // month is shorter, at 00:00:00.
    [[nodiscard]] static ns::Date fromDateWhenMonthBegins(int months, ns::Date date);
    // The `months` to pass above for the accounting month that holds `date`: 0, or -1 when `date`
    // comes before its calendar month's start (day firstDayOfMonth, clamped to the month's length).
    [[nodiscard]] static int monthsToAccountingMonthHolding(ns::Date date);
    // The end of the accounting month that begins at `start`: the second before the next
    // accounting month begins.
    [[nodiscard]] static ns::Date toDateWhenMonthBegins(ns::Date start);
    [[nodiscard]] static ns::Date endOfNextYear(ns::Date date);
    [[nodiscard]] static ns::Date endOfThisYear(ns::Date date);
    [[nodiscard]] static ns::Date endOfToday(ns::Date date);
    [[nodiscard]] static ns::Date startOfTomorrow(ns::Date date);
    // The last second of 31 December of any year, in the zone that wrote it (see dayMarked).
    [[nodiscard]] static bool isEndOfYear(ns::Date date);

    // --- Days read the same in every time zone ---
    //
    // A generated transaction, a schedule's start and a schedule's mark are written at a midnight
    // or at the last second of a day in the time zone of the moment, which the computer may change
    // (a trip, a system without a zone set). These name the calendar day they stand for in any
    // zone, as a number of days since 1 January 1970, so that a day written in Stockholm is the
    // same day when read in New York or Tokyo.

    // The day of a midnight: a midnight of this zone is its own day; a whole hour of UTC is read as
    // the midnight of the zone that wrote it, whose day is the nearest UTC midnight's (zones of
    // whole hours within twelve hours of UTC); any other moment is a time of day here.
    [[nodiscard]] static std::int64_t dayNumber(ns::Date date);
    // The day a mark stands for: a day's last second (23:59:59, any zone) for that day, anything
    // else as dayNumber. A schedule's mark says every occurrence up to this day is generated.
    [[nodiscard]] static std::int64_t dayMarked(ns::Date mark);
    // This zone's midnight of the day.
    [[nodiscard]] static ns::Date midnightOfDay(std::int64_t day);

    // --- Texts ---

    // The amount in the currency of "principalCurrency" (the locale's when none is stored), with
    // at most numberOfDecimalsInListview fraction digits.
    [[nodiscard]] static std::string formatCurrency(double amount);
    [[nodiscard]] static std::string formatCurrency(double amount, const std::string& currencyCode);
    // What formatCurrency(amount) writes besides the digits, for reading its texts back: the
    // currency's symbol ("kr") and ISO code ("SEK"), and the locale's decimal and grouping
    // separators ("," and U+00A0 in Swedish).
    struct CurrencyNotation {
        std::string symbol;
        std::string code;
        std::string decimalSeparator;
        std::string groupingSeparator;
    };
    [[nodiscard]] static CurrencyNotation currencyNotation();
    // "Varannan Vecka": the every-N word of the frequency (1 to 12) and the unit word of the
    // period type (256 week, 8 month, anything else day). The position is not shown. A stored
    // frequency outside 1...12 gives the unit word alone.
    [[nodiscard]] static std::string recurrencePattern(std::int64_t frequency, std::int64_t period, std::int64_t interval);
};
