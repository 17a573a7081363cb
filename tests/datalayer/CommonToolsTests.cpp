/*
 * Checks CommonTools against a fixture's preferences store, home folder, locale and time zone.
 * Preferences are the shared state: a test writes a key directly and reads it through a helper, or
 * calls a helper and inspects the key, so both the result and what is stored are pinned. The
 * accounting-month tests set firstDayOfMonth and feed the start from one helper into the one that
 * finds the end, then check that neighbouring periods meet. Expected texts and instants assume
 * Swedish and Stockholm time except where a test changes LANG or TZ, and those tests put the
 * values back before they end. Table tests name the current row with SCOPED_TRACE, so a failure
 * inside the loop can be tied to its case.
 */
#include "DataLayerTest.h"

#include <data/CommonTools.h>
#include <foundation/Calendar.h>
#include <foundation/Locale.h>
#include <foundation/Log.h>
#include <foundation/PropertyList.h>
#include <graphics/Color.h>
#include <graphics/Context.h>
#include <graphics/Image.h>
#include <graphics/ImageContext.h>
#include <uikit/View.h>

#include <filesystem>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

using datalayer::describe;
using datalayer::local;

class CommonToolsTest : public datalayer::DataLayerTest { };

// --- Preferences ---

TEST_F(CommonToolsTest, AppStartCountCountsEarlierStarts)
{
    // The call returns the count as it stood and then stores one more, so reading is itself the
    // act of counting: 0 is returned and 1 is left behind. A second call within one run would
    // count as another start.
    EXPECT_EQ(CommonTools::getAppStartCount(), 0);
    EXPECT_EQ(defaults().integerForKey("AppStartCount"), 1);
    EXPECT_EQ(CommonTools::getAppStartCount(), 1);
    // A restart (which writes what is pending) reads it back.
    ns::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(CommonTools::getAppStartCount(), 2);
}

TEST_F(CommonToolsTest, DefaultSettingsAndBooleanPreferencesReadNoWhenAbsent)
{
    EXPECT_FALSE(CommonTools::isYearGeneration());
    EXPECT_FALSE(CommonTools::isRollOverBalance());
    EXPECT_FALSE(CommonTools::isNewExpenseOnStart());
    EXPECT_FALSE(CommonTools::isCategoryOnNewExpense());
    EXPECT_FALSE(CommonTools::isLocked());
    CommonTools::setDefaultSettings();
    EXPECT_TRUE(CommonTools::isYearGeneration());
    EXPECT_EQ(defaults().objectForKey("generateForward"), ns::Value(true));
    EXPECT_EQ(defaults().objectForKey("PeriodPreference"), ns::Value(1));
    // The three settings are written under their literal keys, which pins the key names too. A
    // renamed key would make a value already saved read as absent, and so as off.
    defaults().setBool("rolloverBalance", true);
    defaults().setBool("newExpenseOnStart", true);
    defaults().setBool("categoryOnNewExpense", true);
    EXPECT_TRUE(CommonTools::isRollOverBalance());
    EXPECT_TRUE(CommonTools::isNewExpenseOnStart());
    EXPECT_TRUE(CommonTools::isCategoryOnNewExpense());
    CommonTools::setLockState(true);
    EXPECT_TRUE(CommonTools::isLocked());
    CommonTools::setLockState(false);
    EXPECT_FALSE(CommonTools::isLocked());
}

// A stored false and an absent flag mean different things: after setting false, the "has" query is
// true while the value query is false. Clearing therefore has to remove the key, as storing false
// would still count as having a flag.
TEST_F(CommonToolsTest, YearGenerationFlagIsSignalledByItsPresence)
{
    EXPECT_FALSE(CommonTools::hasYearGenerationFlag());
    CommonTools::setYearGenerationFlag(false);
    EXPECT_TRUE(CommonTools::hasYearGenerationFlag());
    EXPECT_FALSE(CommonTools::isYearGenerationFlag());
    CommonTools::setYearGenerationFlag(true);
    EXPECT_TRUE(CommonTools::isYearGenerationFlag());
    CommonTools::clearYearGenerationFlag();
    EXPECT_FALSE(CommonTools::hasYearGenerationFlag());
}

// The year-generation mode and its pending switch are one state. The user's choices and the
// worker's switches, in any order, leave a switch pending exactly when the store is of the other
// mode than the one chosen; and every state the preferences file passes through is one of the
// states between the steps (a kill never finds the mode without its switch).
TEST_F(CommonToolsTest, TheGenerationModeAndItsPendingSwitchMoveTogether)
{
    struct Case {
        const char* name;
        bool startYear;
        bool legacyFlag; // a pending switch left by an earlier release (its flag is always NO)
        std::vector<const char*> steps; // "on", "off": the user's "Ok"; "made on", "made off": the worker's saved switch
        const char* expected;
    };
    // The third argument says whether an earlier flag is pending at the start. Traced for "turned
    // on while the worker made the switch off": the store begins as year; "off" gives month with a
    // switch pending; "on" returns to year with none pending, since the store never changed; "made
    // off" then reports a store that is now month, so year is chosen and a switch is pending
    // again.
    const Case cases[] = {
        { "turned off", true, false, { "off" }, "month, switch pending" },
        { "turned off and made", true, false, { "off", "made off" }, "month" },
        { "turned off and on again before the switch was made", true, false, { "off", "on" }, "year" },
        { "turned on while the worker made the switch off", true, false, { "off", "on", "made off" }, "year, switch pending" },
        { "turned on and off again while the worker made it", true, false, { "off", "on", "off", "made off" }, "month" },
        { "turned off while the worker made the switch on", false, false, { "on", "off", "made on" }, "month, switch pending" },
        { "made again after a failure", false, false, { "on", "made on", "made on" }, "year" },
        { "an earlier release's switch to month, turned back", false, true, { "on" }, "year" },
        { "an earlier release's switch to year, made", true, true, { "made on" }, "year" },
    };
    const std::string path = defaults().path();
    auto describeState = [](CommonTools::YearGenerationState state) {
        return std::string(state.year ? "year" : "month") + (state.switchPending ? ", switch pending" : "");
    };
    // Reads the file itself rather than asking defaults(), so it shows what a newly started
    // process would find. A file that cannot be read gives a text that matches no valid state and
    // so fails the checks. The switch counts as pending when its key is present, whatever its
    // value, and a missing mode reads as month.
    auto stateOnDisk = [&] {
        auto stored = ns::PropertyList::read(path);
        if (!stored.ok() || !stored.value().isDictionary())
            return std::string("unreadable");
        const auto& dictionary = stored.value().asDictionary();
        const ns::Value* year = dictionary.find("generateForward");
        return describeState({ year && year->toBool(), dictionary.find("generateForwardDone") != nullptr });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one preferences store, so the switch left by the previous case goes
        // first. The start state is then synchronized before the hook is set, which makes it the
        // first state the hook can find on disk.
        defaults().removeObjectForKey("generateForwardDone");
        defaults().setBool("generateForward", c.startYear);
        if (c.legacyFlag)
            CommonTools::setYearGenerationFlag(false);
        ASSERT_TRUE(defaults().synchronize());
        std::set<std::string> between { describeState(CommonTools::yearGenerationState()) };
        std::set<std::string> onDisk;
        // The hook collects the file's state while the steps run, catching a state that a later
        // write in the same step would hide from the checks made between steps.
        defaults().setWillWriteForTesting([&] { onDisk.insert(stateOnDisk()); });
        // Copying into a std::string makes the comparisons below compare text; on the const char*
        // elements they would compare pointers.
        for (std::string step : c.steps) {
            if (step == "on" || step == "off")
                EXPECT_TRUE(CommonTools::chooseYearGeneration(step == "on"));
            else
                CommonTools::yearGenerationSwitchMade(step == "made on");
            between.insert(describeState(CommonTools::yearGenerationState()));
        }
        // The hook holds references to onDisk, which lives only for this iteration, so it has to
        // be removed before the loop body ends and a later write calls it.
        defaults().setWillWriteForTesting(nullptr);
        // The hook runs ahead of a write, so what the last write left has to be read separately.
        onDisk.insert(stateOnDisk());
        EXPECT_EQ(describeState(CommonTools::yearGenerationState()), c.expected);
        EXPECT_EQ(stateOnDisk(), c.expected) << "written at once";
        // The file's states must be a subset of the states seen between steps. For "turned off"
        // those are "year" and "month, switch pending"; a plain "month" on disk would mean the
        // mode was written before its switch, and a process stopped there would lose the pending
        // work.
        for (const auto& state : onDisk)
            EXPECT_TRUE(between.contains(state)) << "the file held \"" << state << "\", a state no step left";
    }
}

TEST_F(CommonToolsTest, PasswordSwitchWithoutPasswordIsClearedAndReadsOff)
{
    // Asking whether the lock is on also repairs the store: a switch without a password reads as
    // off and its key is removed by the query, so this getter can write.
    defaults().setBool("passwordSwitch", true);
    EXPECT_FALSE(CommonTools::isPasswordSwitch());
    EXPECT_TRUE(defaults().objectForKey("passwordSwitch").isNull());
    EXPECT_TRUE(defaults().objectForKey("password").isNull());

    // The reverse mismatch is left alone: with the switch off the query is false, but the stored
    // password survives and counts again once the switch is turned on.
    defaults().setBool("passwordSwitch", false);
    defaults().setObject("password", ns::Value("1234"));
    EXPECT_FALSE(CommonTools::isPasswordSwitch());
    EXPECT_EQ(CommonTools::getPassword(), "1234");

    defaults().setBool("passwordSwitch", true);
    EXPECT_TRUE(CommonTools::isPasswordSwitch());
    CommonTools::clearPassword();
    EXPECT_FALSE(CommonTools::isPasswordSwitch());
    EXPECT_EQ(CommonTools::getPassword(), std::nullopt);
}

TEST_F(CommonToolsTest, CurrencyCodeIsFixedByTheLocaleAtTheFirstRead)
{
    EXPECT_EQ(CommonTools::getCurrencyCode(), "SEK");
    EXPECT_EQ(defaults().stringForKey("principalCurrency"), "SEK");
    // The first read stored SEK, so a later change of locale must not alter the currency of
    // existing amounts. LANG is put back straight after the call, before the result is checked.
    setenv("LANG", "en_US.UTF-8", 1);
    auto code = CommonTools::getCurrencyCode();
    setenv("LANG", "sv_SE.UTF-8", 1);
    EXPECT_EQ(code, "SEK");
    CommonTools::setCurrencyCode("EUR");
    EXPECT_EQ(CommonTools::getCurrencyCode(), "EUR");
}

TEST_F(CommonToolsTest, IntegerPreferencesStoreTheirDefaultOnFirstRead)
{
    EXPECT_EQ(CommonTools::getPeriodPreference(), 1);
    EXPECT_EQ(defaults().objectForKey("PeriodPreference"), ns::Value(1));
    CommonTools::setPeriodPreference(0);
    EXPECT_EQ(CommonTools::getPeriodPreference(), 0) << "a stored 0 is the week, not a missing value";

    EXPECT_EQ(CommonTools::firstDayOfMonth(), 1);
    EXPECT_EQ(defaults().objectForKey("firstDayOfMonth"), ns::Value(1));
    // Zero is no day of a month, so the read returns 1 and also overwrites the stored 0. This
    // differs from PeriodPreference above, where 0 is a valid choice and must be kept. 31 is
    // accepted as it is, and negative values fall back to 1.
    defaults().setInteger("firstDayOfMonth", 0);
    EXPECT_EQ(CommonTools::firstDayOfMonth(), 1);
    EXPECT_EQ(defaults().integerForKey("firstDayOfMonth"), 1);
    defaults().setInteger("firstDayOfMonth", 31);
    EXPECT_EQ(CommonTools::firstDayOfMonth(), 31);
    defaults().setInteger("firstDayOfMonth", -4);
    EXPECT_EQ(CommonTools::firstDayOfMonth(), 1);
}

TEST_F(CommonToolsTest, GenericWrappersIgnoreNilKeysAndNilValues)
{
    // A null value is ignored and does not erase what is stored: "k" still holds "a" after both
    // null writes. Deleting takes an explicit removeConfigurationValue.
    CommonTools::storeConfigurationValue("k", ns::Value("a"));
    CommonTools::storeConfigurationValue("k", ns::Value());
    EXPECT_EQ(CommonTools::getConfigurationStringValue("k"), "a");
    CommonTools::storeConfigurationObject("k", ns::Value());
    EXPECT_EQ(CommonTools::getConfigurationObject("k"), ns::Value("a"));
    CommonTools::storeConfigurationValue("", ns::Value("b"));
    EXPECT_TRUE(CommonTools::getConfigurationValue("").isNull());
    EXPECT_EQ(CommonTools::getConfigurationIntegerValue(""), 0);
    // Text that is no number reads as 0, the same result as for a missing key, so a caller cannot
    // tell the two apart through the integer getter.
    EXPECT_EQ(CommonTools::getConfigurationIntegerValue("k"), 0) << "not a number";
    CommonTools::storeConfigurationIntegerValue("n", 42);
    EXPECT_EQ(CommonTools::getConfigurationIntegerValue("n"), 42);
    CommonTools::removeConfigurationValue("k");
    EXPECT_EQ(CommonTools::getConfigurationStringValue("k"), std::nullopt);

    // Clearing must remove the key altogether; an empty array left behind would not compare as
    // null.
    defaults().setObject("selectedAccounts", ns::Value(ns::Value::Array { ns::Value("x") }));
    CommonTools::clearSelectedAccounts();
    EXPECT_TRUE(defaults().objectForKey("selectedAccounts").isNull());
}

TEST_F(CommonToolsTest, DecimalsComeFromTheLocalisationTable)
{
    EXPECT_EQ(CommonTools::numberOfDecimalsInOverview(), 0);
    EXPECT_EQ(CommonTools::numberOfDecimalsInListview(), 2);
}

// --- Folders, colours, files, errors ---

TEST_F(CommonToolsTest, FoldersLieInTheHome)
{
    EXPECT_EQ(CommonTools::applicationDocumentsDirectory(), (home / "Documents").string());
    EXPECT_EQ(CommonTools::applicationLibraryDirectory(), (home / "Library").string());
    // The temporary directory is the Library folder itself, so images saved there sit beside other
    // Library content, not in a system folder for temporary files.
    EXPECT_EQ(CommonTools::applicationTemporaryDirectory(), CommonTools::applicationLibraryDirectory());
}

TEST_F(CommonToolsTest, TypeColours)
{
    EXPECT_EQ(CommonTools::greenColor(), (ColorComponents { 0.2, 0.7, 0.3, 1.0 }));
    EXPECT_EQ(CommonTools::redColor(), (ColorComponents { 0.89, 0.44, 0.43, 1.0 }));
    EXPECT_EQ(CommonTools::blueColor(), (ColorComponents { 0.47, 0.72, 1.0, 1.0 }));
}

TEST_F(CommonToolsTest, ImportableFilesAreTheXMLFilesOfDocumentsInAnyCase)
{
    // The extension alone decides, in any case, so a file whose whole name is "xml" is left out.
    // The checks by index also require a.XML to come before b.xml, and the sizes are the byte
    // counts of the contents: 4 for "<a/>" and 5 for "<bb/>".
    home.writeFile("Documents/a.XML", "<a/>");
    home.writeFile("Documents/b.xml", "<bb/>");
    home.writeFile("Documents/c.txt", "c");
    home.writeFile("Documents/xml", "no extension");
    auto files = CommonTools::importableFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].name, "a.XML");
    EXPECT_EQ(files[0].path, (home / "Documents/a.XML").string());
    EXPECT_EQ(files[0].size, 4u);
    EXPECT_TRUE(files[0].modificationDate.has_value());
    EXPECT_EQ(files[1].name, "b.xml");
    EXPECT_EQ(files[1].size, 5u);
}

TEST_F(CommonToolsTest, LogErrorWritesTheErrorToTheLog)
{
    // The capture has to exist before the call, since it is what the logged text is looked up in.
    ns::Log::Capture capture;
    CommonTools::logError(ns::Error::make("TestDomain", 7, "the disk is on fire"));
    EXPECT_TRUE(capture.contains("the disk is on fire"));
    EXPECT_TRUE(capture.contains("TestDomain"));
}

// --- Dates ---

struct AccountingMonthCase {
    const char* name;
    // Stored as firstDayOfMonth before the case runs. Values from 29 to 31 are cut to the last day
    // of a month that is shorter.
    int firstDay;
    // Calendar months to move from the month of the date: -1 is the month before, 12 the same
    // month a year later.
    int months;
    ns::Date date;
    ns::Date start;
    // The last second that belongs to the period, not the start of the next one.
    ns::Date end;
};

// A picture with flat areas and sharp edges: a red field, a blue square, a white disc.
std::shared_ptr<cg::Image> drawnImage(const cg::Color& field = cg::Color::colorWithRed(0.8, 0.1, 0.1))
{
    // At scale 1 a point is a pixel, so the coordinates used for drawing are also the ones to pass
    // to pixelAt.
    auto imageContext = cg::ImageContext::begin({ 64, 48 }, true, 1);
    auto& context = imageContext->context();
    context.setFillColor(field);
    // The field is painted first and covers the whole image. The square starts at (8, 8), so a
    // pixel near the corner such as (2, 2) keeps the field colour, and the replacement check
    // relies on that.
    context.fillRect({ 0, 0, 64, 48 });
    context.setFillColor(cg::Color::colorWithRed(0.1, 0.2, 0.9));
    context.fillRect({ 8, 8, 24, 24 });
    context.setFillColor(cg::Color::whiteColor());
    context.fillEllipseInRect({ 36, 12, 20, 20 });
    // The image is taken while the context is still open; end() comes after.
    auto image = imageContext->image();
    imageContext->end();
    return image;
}

TEST_F(CommonToolsTest, ImagesGoToTheTemporaryFolderAsJPEGAndComeBack)
{
    auto drawn = drawnImage();
    ASSERT_TRUE(CommonTools::saveImage(*drawn, "bild.jpg").ok());
    auto path = CommonTools::applicationTemporaryDirectory() + "/bild.jpg";
    ASSERT_TRUE(std::filesystem::exists(path));
    {
        // get() returns an int from 0 to 255, so the comparison with 0xFF works without sign
        // trouble. FF D8 is the marker that opens a JPEG file. The inner block closes the stream
        // before the image is loaded.
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(file.get(), 0xFF);
        EXPECT_EQ(file.get(), 0xD8) << "a JPEG file";
    }
    auto read = CommonTools::loadImage("bild.jpg");
    ASSERT_TRUE(read);
    // JPEG is lossy even at full quality, so the pictures are compared with tolerances. The mean
    // is held tight because flat areas should hardly change, while single pixels along the sharp
    // edges may differ far more.
    auto difference = cg::Image::compare(*drawn, *read);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_LT(difference.meanChannelDifference, 1.5) << "quality 1.0";
    EXPECT_LT(difference.maxChannelDifference, 48) << "only the edges blur";

    // The name is taken again: the new picture replaces the old one.
    ASSERT_TRUE(CommonTools::saveImage(*drawnImage(cg::Color::colorWithRed(0.1, 0.7, 0.2)), "bild.jpg").ok());
    auto replaced = CommonTools::loadImage("bild.jpg");
    ASSERT_TRUE(replaced);
    // The new field's green is 0.7 * 255 = 178.5, against about 25 in the first picture, so a
    // tolerance of 4 still tells a replaced file from an old one left in place.
    EXPECT_NEAR(replaced->pixelAt(2, 2)[1], 178, 4);

    EXPECT_EQ(CommonTools::loadImage("saknas.jpg"), nullptr);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadImage opens it. A file that exists but holds no image gives null, just like
    // a missing one.
    std::ofstream(CommonTools::applicationTemporaryDirectory() + "/text.jpg") << "not a picture";
    EXPECT_EQ(CommonTools::loadImage("text.jpg"), nullptr);
}

TEST_F(CommonToolsTest, AScreenshotHasTheViewsFrameSizeAtScaleOne)
{
    // The frame's origin is not zero on purpose: the screenshot must start at the view's own
    // corner. Pixel (5, 5) then shows the view's blue, 0.9 * 255 = 229.5, and (30, 5) lies in the
    // child, which covers x from 20 to 39.
    auto view = ui::View::create({ 10, 20, 40, 30 });
    view->setBackgroundColor(cg::Color::colorWithRed(0.1, 0.2, 0.9));
    auto child = ui::View::create({ 20, 0, 20, 30 });
    child->setBackgroundColor(cg::Color::whiteColor());
    view->addSubview(child);
    auto screenshot = CommonTools::createScreenshot(*view);
    ASSERT_TRUE(screenshot);
    EXPECT_EQ(screenshot->scale(), 1);
    EXPECT_EQ(screenshot->pixelWidth(), 40);
    EXPECT_EQ(screenshot->pixelHeight(), 30);
    EXPECT_NEAR(screenshot->pixelAt(5, 5)[2], 230, 2);
    EXPECT_EQ(screenshot->pixelAt(30, 5)[0], 255);
}

TEST_F(CommonToolsTest, TheFolderListingsReadWithoutChangingAnything)
{
    home.writeFile("Library/a/b.txt", "b");
    home.writeFile("Library/.hidden/c.txt", "c");
    CommonTools::displaySandboxContents();
    // A folder that does not exist must be tolerated by the listing, as this call would otherwise
    // end the test.
    CommonTools::displayURLContents((home / "missing").string());
    EXPECT_TRUE(std::filesystem::exists(home / "Library/a/b.txt"));
    EXPECT_TRUE(std::filesystem::exists(home / "Library/.hidden/c.txt"));
}

TEST_F(CommonToolsTest, AccountingMonthTable)
{
    // The offset counts from the date's calendar month, even when the date lies before the first
    // day: 10 January with first day 25 gives 25 January, not 25 December. The end is one second
    // before the next start, which is worked out from the preference and not from the start's day.
    // With first day 31, February starts on the 28th, yet March starts on the 31st, so the period
    // ends on 30 March; carrying the 28 forward would end it on 27 March.
    const std::vector<AccountingMonthCase> cases {
        { "calendar month", 1, 0, local(2013, 5, 15), local(2013, 5, 1), local(2013, 5, 31, 23, 59, 59) },
        { "25th, before the day", 25, 0, local(2013, 1, 10), local(2013, 1, 25), local(2013, 2, 24, 23, 59, 59) },
        { "25th, month before, over the year", 25, -1, local(2013, 1, 10), local(2012, 12, 25), local(2013, 1, 24, 23, 59, 59) },
        { "31st in February", 31, 0, local(2014, 2, 10), local(2014, 2, 28), local(2014, 3, 30, 23, 59, 59) },
        { "31st to February", 31, 0, local(2013, 1, 10), local(2013, 1, 31), local(2013, 2, 27, 23, 59, 59) },
        { "30th, leap February", 30, 0, local(2012, 2, 5), local(2012, 2, 29), local(2012, 3, 29, 23, 59, 59) },
        { "29th, common February", 29, 0, local(2013, 2, 5), local(2013, 2, 28), local(2013, 3, 28, 23, 59, 59) },
        { "29th, leap February", 29, 0, local(2012, 2, 5), local(2012, 2, 29), local(2012, 3, 28, 23, 59, 59) },
        { "29th to common February", 29, 0, local(2013, 1, 5), local(2013, 1, 29), local(2013, 2, 27, 23, 59, 59) },
        { "30th to leap February", 30, 0, local(2012, 1, 5), local(2012, 1, 30), local(2012, 2, 28, 23, 59, 59) },
        { "15th, next month, over the year", 15, 1, local(2012, 12, 20), local(2013, 1, 15), local(2013, 2, 14, 23, 59, 59) },
        { "12 months ahead", 1, 12, local(2013, 3, 3), local(2014, 3, 1), local(2014, 3, 31, 23, 59, 59) },
        // The clocks go forward on 31 March 2013 and back on 27 October 2013 (Stockholm).
        { "next start on the spring change", 31, 0, local(2013, 2, 10), local(2013, 2, 28), local(2013, 3, 30, 23, 59, 59) },
        { "start on the spring change", 31, 0, local(2013, 3, 10), local(2013, 3, 31), local(2013, 4, 29, 23, 59, 59) },
        { "next start on the autumn change", 27, 0, local(2013, 9, 1), local(2013, 9, 27), local(2013, 10, 26, 23, 59, 59) },
        { "start on the autumn change", 27, 0, local(2013, 10, 30), local(2013, 10, 27), local(2013, 11, 26, 23, 59, 59) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setInteger("firstDayOfMonth", c.firstDay);
        auto start = CommonTools::fromDateWhenMonthBegins(c.months, c.date);
        // The end is derived from the start just computed, not from the case's date, so the
        // preference must stay the same between the two calls.
        auto end = CommonTools::toDateWhenMonthBegins(start);
        // The instants are compared as text for a readable failure message and again below as
        // dates.
        EXPECT_EQ(describe(start), describe(c.start));
        EXPECT_EQ(describe(end), describe(c.end));
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
        // The next period begins exactly one second after this one ends: no day counts twice,
        // none is left out, whatever the clocks do.
        auto next = CommonTools::fromDateWhenMonthBegins(c.months + 1, c.date);
        EXPECT_EQ(next.timeIntervalSinceDate(end), 1.0) << describe(next);
    }
}

TEST_F(CommonToolsTest, ConsecutivePeriodsTileAYearForEveryFirstDay)
{
    for (int firstDay : { 1, 15, 28, 29, 30, 31 }) {
        SCOPED_TRACE(firstDay);
        defaults().setInteger("firstDayOfMonth", firstDay);
        // The 24 periods from January 2012 pass through both a leap February and a common one, so
        // each of the first days 29, 30 and 31 is cut to different lengths along the way.
        auto start = CommonTools::fromDateWhenMonthBegins(0, local(2012, 1, 1));
        for (int month = 0; month < 24; ++month) {
            auto end = CommonTools::toDateWhenMonthBegins(start);
            ASSERT_GT(end, start);
            auto next = end.addingTimeInterval(1);
            // One second after an end must be a midnight, including where the clocks changed
            // during the period.
            EXPECT_EQ(CommonTools::dateWithoutTime(next), next) << describe(next);
            // Asking for the start in next's own calendar month must give next again. It would not
            // if a day too large for a month ran over, for example 31 in February landing in early
            // March.
            EXPECT_EQ(next, CommonTools::fromDateWhenMonthBegins(0, next)) << describe(next);
            start = next;
        }
    }
}

TEST_F(CommonToolsTest, TheAccountingMonthHoldingADateBeganThisCalendarMonthOrTheOneBefore)
{
    struct Case {
        const char* name;
        int firstDay;
        ns::Date date;
        // Offset to pass to fromDateWhenMonthBegins: 0 when this calendar month's start has been
        // reached, otherwise -1.
        int months;
    };
    // The comparison uses the shortened first day. With 31 stored, April starts on the 30th, so 30
    // April gives 0, while 29 April still belongs to the period begun on 31 March and gives -1.
    // Comparing the day with the raw 31 would give -1 for both.
    const Case cases[] = {
        { "first day 1", 1, local(2026, 3, 18), 0 },
        { "before the first day: the month begun last month", 25, local(2026, 3, 10), -1 },
        { "on the first day, at midnight", 25, local(2026, 3, 25), 0 },
        { "the second before the first day", 25, local(2026, 3, 24, 23, 59, 59), -1 },
        { "first day 31 on 30 April: April's month began today", 31, local(2026, 4, 30), 0 },
        { "first day 31 on 29 April", 31, local(2026, 4, 29), -1 },
        { "first day 30 on 28 February: it began today", 30, local(2026, 2, 28), 0 },
        { "first day 30 on 27 February", 30, local(2026, 2, 27), -1 },
        { "first day 30 on 29 February of a leap year", 30, local(2028, 2, 29, 9), 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setInteger("firstDayOfMonth", c.firstDay);
        // fromDateWhenMonthBegins with offset 0 may name a period that starts after the date; this
        // offset is what makes it the period holding the date.
        const int months = CommonTools::monthsToAccountingMonthHolding(c.date);
        EXPECT_EQ(months, c.months);
        // Whatever the offset, the month it names holds the date.
        const ns::Date start = CommonTools::fromDateWhenMonthBegins(months, c.date);
        EXPECT_LE(start, c.date);
        EXPECT_GE(CommonTools::toDateWhenMonthBegins(start), c.date);
    }
}

TEST_F(CommonToolsTest, DaysBetweenDatesCountsWholeCalendarDays)
{
    struct Case {
        const char* name;
        ns::Date from;
        ns::Date to;
        int days;
    };
    // Only calendar days count, not hours. From 30 March to 1 April 2013 is 47 hours, and dividing
    // by 24 would give 1 instead of 2; from 23:00 on 26 October to 00:30 on the 28th is 26.5 hours
    // and also gives 2. The last day is not included: 25 January to the end of 24 February gives
    // 30 for a period of 31 days.
    const std::vector<Case> cases {
        { "two months and four days", local(2013, 1, 1), local(2013, 3, 5), 63 },
        { "an accounting month", local(2013, 1, 25), local(2013, 2, 24, 23, 59, 59), 30 },
        { "leap February", local(2012, 2, 1), local(2012, 2, 29, 23, 59, 59), 28 },
        { "same day", local(2013, 6, 1, 8), local(2013, 6, 1, 22), 0 },
        { "over the spring change (23-hour day)", local(2013, 3, 30), local(2013, 4, 1), 2 },
        { "over the autumn change (25-hour day)", local(2013, 10, 26, 23), local(2013, 10, 28, 0, 30), 2 },
        { "backwards", local(2013, 3, 5), local(2013, 3, 1), -4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CommonTools::daysBetweenDates(c.from, c.to), c.days);
    }
}

TEST_F(CommonToolsTest, DayAndYearBoundaries)
{
    auto date = local(2013, 3, 10, 15, 42, 7);
    EXPECT_EQ(CommonTools::yearOfDate(date), 2013);
    EXPECT_EQ(CommonTools::monthOfDate(date), 3);
    EXPECT_EQ(CommonTools::dayOfDate(date), 10);
    EXPECT_EQ(CommonTools::dateWithoutTime(date), local(2013, 3, 10));
    EXPECT_EQ(CommonTools::endOfToday(date), local(2013, 3, 10, 23, 59, 59));
    EXPECT_EQ(CommonTools::startOfTomorrow(local(2013, 12, 31, 9)), local(2014, 1, 1));
    EXPECT_EQ(CommonTools::startOfTomorrow(local(2012, 2, 28, 9)), local(2012, 2, 29));
    EXPECT_EQ(CommonTools::endOfThisYear(date), local(2013, 12, 31, 23, 59, 59));
    EXPECT_EQ(CommonTools::endOfNextYear(date), local(2014, 12, 31, 23, 59, 59));
    // The last second of 2013 still belongs to 2013, so the end of next year is in 2014 and not
    // 2015.
    EXPECT_EQ(CommonTools::endOfNextYear(local(2013, 12, 31, 23, 59, 59)), local(2014, 12, 31, 23, 59, 59));
    // Midnight on the days the clocks change.
    EXPECT_EQ(CommonTools::dateWithoutTime(local(2013, 3, 31, 12)), local(2013, 3, 31));
    EXPECT_EQ(CommonTools::dateWithoutTime(local(2013, 10, 27, 23)), local(2013, 10, 27));

    EXPECT_TRUE(CommonTools::isEndOfYear(local(2013, 12, 31, 23, 59, 59)));
    EXPECT_TRUE(CommonTools::isEndOfYear(local(1999, 12, 31, 23, 59, 59)));
    // The match is exact to the second: one second earlier is an ordinary time, even on 31
    // December.
    EXPECT_FALSE(CommonTools::isEndOfYear(local(2013, 12, 31, 23, 59, 58)));
    EXPECT_FALSE(CommonTools::isEndOfYear(local(2013, 12, 30, 23, 59, 59)));
}

// A day written at a midnight or a day's last second in one zone is the same calendar day read in
// any other, and this zone's midnight of it is where a generated row stands.
TEST_F(CommonToolsTest, DaysAndMarksReadTheSameInEveryZone)
{
    // The destructor puts the zone back however the test body is left, so later tests do not run
    // in the last zone of the table.
    struct Restore {
        ~Restore() { setenv("TZ", "Europe/Stockholm", 1); }
    } restore;
    const std::int64_t newYear2027 = 20819; // 1 January 2027, in days since 1970
    // Written in Stockholm (winter, UTC+1).
    const ns::Date midnight = ns::Date::fromUnixTime(newYear2027 * 86400.0 - 3600);
    const ns::Date yearEnd = midnight.addingTimeInterval(-1);
    const ns::Date afternoon = midnight.addingTimeInterval(14 * 3600);
    struct Case {
        const char* zone;
        int midnightHour; // the local hour of Stockholm's midnight there
    };
    const Case cases[]
        = { { "Europe/Stockholm", 0 }, { "America/New_York", 18 }, { "UTC", 23 }, { "Asia/Tokyo", 8 }, { "Europe/London", 23 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        setenv("TZ", c.zone, 1);
        // Proves that the new zone has taken effect. Without it, a calendar still on Stockholm
        // time would let the checks below pass without testing anything.
        EXPECT_EQ(ns::Calendar::gregorian().component(ns::CalendarUnit::Hour, midnight), c.midnightHour);
        // The local date is not enough here: in New York this instant is 18:00 on 31 December, but
        // it was written as 1 January. In Tokyo the year-end mark reads 07:59:59 on 1 January and
        // must still count as 31 December.
        EXPECT_EQ(CommonTools::dayNumber(midnight), newYear2027);
        EXPECT_EQ(CommonTools::dayMarked(midnight), newYear2027);
        EXPECT_EQ(CommonTools::dayMarked(yearEnd), newYear2027 - 1);
        EXPECT_TRUE(CommonTools::isEndOfYear(yearEnd));
        EXPECT_FALSE(CommonTools::isEndOfYear(midnight));
        // This zone's own midnights and marks.
        const ns::Date here = CommonTools::midnightOfDay(newYear2027);
        EXPECT_EQ(CommonTools::dateWithoutTime(here), here);
        EXPECT_EQ(CommonTools::dayOfDate(here), 1);
        EXPECT_EQ(CommonTools::dayNumber(here), newYear2027);
        EXPECT_EQ(CommonTools::dayMarked(CommonTools::endOfToday(here)), newYear2027);
        EXPECT_TRUE(CommonTools::isEndOfYear(CommonTools::endOfThisYear(here)));
        // 31 December 2028 is 365 days of 2027 plus 366 of leap year 2028, less one because the
        // count starts on 1 January: 365 + 365.
        EXPECT_EQ(CommonTools::dayMarked(CommonTools::endOfNextYear(here)), newYear2027 + 365 + 365);
    }
    // At home, a time of day is that day.
    setenv("TZ", "Europe/Stockholm", 1);
    // 14:00 in Stockholm is midnight in a zone at UTC+11. The extra 30 minutes and 7 seconds make
    // it nobody's midnight, so the local day has to decide.
    EXPECT_EQ(CommonTools::dayNumber(afternoon.addingTimeInterval(30 * 60 + 7)), newYear2027);
}

TEST_F(CommonToolsTest, DateTexts)
{
    // The stamp stops at minutes and drops the 59 seconds without rounding up to 0908.
    EXPECT_EQ(CommonTools::stringTimeStamp(local(2013, 3, 5, 9, 7, 59)), "20130305_0907");
    EXPECT_EQ(CommonTools::monthNameOfDate(local(2013, 3, 5)), "mars");
    // The month is the locale's short form, which keeps its full stop in "dec." while "mars" is
    // not shortened.
    EXPECT_EQ(CommonTools::monthNameOfDate(local(2013, 12, 5)), "dec.");
}

// --- Texts ---

TEST_F(CommonToolsTest, FormatCurrencyUsesTheStoredCodeAndTheListDecimals)
{
    // Swedish formatting groups thousands and sets off the symbol with a no-break space; an
    // ordinary space looks the same but would fail the comparison.
    const std::string nbsp = "\u00a0";
    EXPECT_EQ(CommonTools::formatCurrency(1234.5), "1" + nbsp + "234,50" + nbsp + "kr");
    // Unlike getCurrencyCode, which stores the locale's code on its first read, formatting only
    // borrows it, so showing an amount does not fix the currency.
    EXPECT_TRUE(defaults().objectForKey("principalCurrency").isNull()) << "formatting stores nothing";
    CommonTools::setCurrencyCode("EUR");
    EXPECT_EQ(CommonTools::formatCurrency(1234.567), "1" + nbsp + "234,57" + nbsp + "€");
    // A code passed in wins over the stored EUR. The expected minus is the typographic sign, not a
    // hyphen.
    EXPECT_EQ(CommonTools::formatCurrency(-3, "USD"), "−3,00" + nbsp + "US$");
}

TEST_F(CommonToolsTest, TextsFollowChangesOfLocaleTimeZoneAndCurrency)
{
    // The calendars and formatters are made once per thread; each step changes what they were
    // made for and the next texts must show it.
    struct Restore {
        // The values are copied because a later setenv may overwrite the text that getenv points
        // to. Both variables must be set when the test starts, since a string cannot be built from
        // a null pointer.
        std::string lang = std::getenv("LANG");
        std::string zone = std::getenv("TZ");
        ~Restore()
        {
            setenv("LANG", lang.c_str(), 1);
            setenv("TZ", zone.c_str(), 1);
        }
    } restore;
    const auto instant = ns::Date::fromUnixTime(1362470879); // 2013-03-05 08:07:59 UTC
    const std::string nbsp = "\u00a0";
    struct Step {
        const char* name;
        const char* lang;
        const char* zone;
        // Null leaves the stored currency as it is, so a choice made in one step lasts into the
        // following ones.
        const char* currency; // stored as "principalCurrency" when set
        std::string stamp;
        std::string month;
        // Start of the local day, written in UTC: the same instant gives 23:00 the evening before
        // for Stockholm and 05:00 for New York.
        std::string midnightUTC;
        std::string amount;
    };
    // The order matters. Zone, language and currency change one at a time, so a failing step
    // points at the setting whose cached formatter was not renewed. The dollar amount in the third
    // step also depends on the earlier formatting having stored no currency; a kept SEK would show
    // up there.
    const Step steps[] = {
        { "Swedish in Stockholm, the locale's kronor", "sv_SE.UTF-8", "Europe/Stockholm", nullptr, "20130305_0907", "mars",
            "2013-03-04 23:00:00 +0000", "1" + nbsp + "234,50" + nbsp + "kr" },
        { "another time zone", "sv_SE.UTF-8", "America/New_York", nullptr, "20130305_0307", "mars", "2013-03-05 05:00:00 +0000",
            "1" + nbsp + "234,50" + nbsp + "kr" },
        { "another language", "en_US.UTF-8", "America/New_York", nullptr, "20130305_0307", "Mar", "2013-03-05 05:00:00 +0000",
            "$1,234.50" },
        { "a currency chosen", "en_US.UTF-8", "America/New_York", "EUR", "20130305_0307", "Mar", "2013-03-05 05:00:00 +0000", "€1,234.50" },
        { "back home, euros kept", "sv_SE.UTF-8", "Europe/Stockholm", "EUR", "20130305_0907", "mars", "2013-03-04 23:00:00 +0000",
            "1" + nbsp + "234,50" + nbsp + "€" },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        setenv("LANG", step.lang, 1);
        setenv("TZ", step.zone, 1);
        if (step.currency)
            CommonTools::setCurrencyCode(step.currency);
        EXPECT_EQ(CommonTools::stringTimeStamp(instant), step.stamp);
        EXPECT_EQ(CommonTools::monthNameOfDate(instant), step.month);
        EXPECT_EQ(CommonTools::dateWithoutTime(instant).description(), step.midnightUTC);
        EXPECT_EQ(CommonTools::formatCurrency(1234.5), step.amount);
    }
}

TEST_F(CommonToolsTest, RecurrencePatternTable)
{
    struct Case {
        std::int64_t frequency;
        std::int64_t period;
        const char* text;
    };
    // Frequency 1 gives "Varje", 2 gives "Varannan" and larger ones up to 12 give "Var n:e".
    // Outside 1 to 12 the count is dropped and the unit stands alone, as 13 with 256 gives
    // "Vecka". Periods 0, 4 and 16 all read as "Dag".
    const std::vector<Case> cases {
        { 1, 16, "Varje Dag" },
        { 2, 256, "Varannan Vecka" },
        { 12, 8, "Var 12:e Månad" },
        { 3, 8, "Var 3:e Månad" },
        { 1, 4, "Varje Dag" },
        { 5, 0, "Var 5:e Dag" },
        // Stored codes outside the picker's range must not take a screen down.
        { 0, 8, "Månad" },
        { 13, 256, "Vecka" },
        { -1, 16, "Dag" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CommonTools::recurrencePattern(c.frequency, c.period, 7), c.text);
    }
}

} // namespace
