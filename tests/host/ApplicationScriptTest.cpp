// The real application under ulvenka-drive, as a user's first minutes with it: a fresh home gets
// its store, the tabs come up on the overview, a tap changes the tab, and leaving for the
// background and coming back keeps the application running. Built only when the driver links
// the application (before that it links a demo delegate).

#include <support/TemporaryHome.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#ifdef ULVENKA_HOST_TESTS_HAVE_FAKE_CLOUD
#include "fakecloud/FakeCloudService.h"
#include "shell/ZerozaviVarIzizirerShell.h"
#endif

#ifdef ULVENKA_DRIVE_RUNS_APPLICATION

namespace {

using hosttest::ChildProcess;

// Runs ulvenka-drive on the script with the application's data in <home>/app: its exit status
// (none when it did not exit), and what it said on stderr.
std::optional<int> drive(const support::TemporaryHome& home, const std::filesystem::path& script, std::string& err,
    const std::vector<std::string>& extraOptions = {})
{
    ChildProcess::Options options;
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    std::string out;
    std::vector<std::string> command { ULVENKA_DRIVE, "--home", (home / "app").string() };
    command.insert(command.end(), extraOptions.begin(), extraOptions.end());
    command.push_back(script.string());
    return ChildProcess::run(command, options, &out, &err);
}

// Opens the new-transaction form of a fresh home, runs the steps (one command each) there, then
// quits.
std::optional<int> driveInTheNewTransactionForm(const support::TemporaryHome& home, const std::vector<std::string>& steps, std::string& err)
{
    std::string text = "now 2026-12-12 10:00\n"
                       "settle\n"
                       "tap 96 455\n" // the transactions tab
                       "settle\n"
                       "tap 295 42\n" // "+"
                       "settle\n";
    for (const auto& step : steps)
        text += step + "\n";
    return drive(home, home.writeFile("steps.drive", text + "quit\n"), err);
}

// The text between the first pair of double quotes on a line of a tree ("" when none).
std::string quotedText(const std::string& line)
{
    auto open = line.find('"');
    auto close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

// The first line of a tree holding the text (the line's quoted text is what a label reads).
std::string lineWith(const std::string& tree, const std::string& text)
{
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);)
        if (line.find(text) != std::string::npos)
            return line;
    return {};
}

// A picker wheel as a tree shows it: the label centred under the selection bar (at y 372 on the
// screen) and whether it rests there exactly, as a wheel at rest does.
struct WheelAtRest {
    std::string underTheBar;
    bool onAWholeRow { false };
};

// The wheels of the first picker view after the line holding `picker`, left to right.
std::vector<WheelAtRest> wheelsOf(const std::string& tree, const std::string& picker)
{
    constexpr double kBarCentre = 372;
    std::vector<WheelAtRest> wheels;
    std::istringstream lines(tree);
    bool inPicker = false;
    for (std::string line; std::getline(lines, line);) {
        inPicker = inPicker || line.find(picker) != std::string::npos;
        if (!inPicker)
            continue;
        if (line.find("PickerOverlay") != std::string::npos)
            break;
        if (line.find("PickerWheel {") != std::string::npos)
            wheels.emplace_back();
        double x = 0, y = 0, w = 0, h = 0;
        auto label = line.find("Label {{");
        if (wheels.empty() || label == std::string::npos
            || std::sscanf(line.c_str() + label, "Label {{%lf, %lf}, {%lf, %lf}}", &x, &y, &w, &h) != 4)
            continue;
        if (y <= kBarCentre && kBarCentre < y + h) {
            wheels.back().underTheBar = quotedText(line);
            wheels.back().onAWholeRow = y + h / 2 == kBarCentre;
        }
    }
    return wheels;
}

TEST(ApplicationScriptTest, AFreshHomeGetsItsStoreAndTheTabsAnswer)
{
    support::TemporaryHome home;
    auto script = home.writeFile("first-start.drive",
        "now 2026-12-12 10:00\n"
        "settle\n"
        "tree "
            + (home / "first.txt").string()
            + "\n"
              "tap 96 455\n" // the second of five tabs
              "settle\n"
              "tree "
            + (home / "second.txt").string()
            + "\n"
              "background\n"
              "foreground\n"
              "settle\n"
              "shot "
            + (home / "back.png").string()
            + "\n"
              "quit\n");
    std::string err;
    ASSERT_EQ(drive(home, script, err), 0) << err;

    EXPECT_TRUE(std::filesystem::exists(home / "app" / "Library" / "Zodozozo.sqlite"));
    std::string first = home.readFile("first.txt").value_or("");
    EXPECT_NE(first.find("TabBar"), std::string::npos) << first;
    EXPECT_NE(first.find("*Översikt"), std::string::npos) << first;
    std::string second = home.readFile("second.txt").value_or("");
    EXPECT_NE(second.find("*Transaktioner"), std::string::npos) << second;
    EXPECT_TRUE(std::filesystem::exists(home / "back.png"));

    // A second start on the same home opens the store it made and comes up the same way.
    ASSERT_EQ(drive(home, script, err), 0) << err;
    EXPECT_NE(home.readFile("first.txt").value_or("").find("*Översikt"), std::string::npos);
}

TEST(ApplicationScriptTest, DaysPassAtOnceWhileTheNewTransactionFormWaits)
{
    // Nothing moves on screen, so virtual days cost no work: the script ends at once rather
    // than after minutes of ticks nobody sees.
    support::TemporaryHome home;
    auto script = home.writeFile("days.drive",
        "now 2026-12-12 10:00\n"
        "settle\n"
        "tap 96 455\n" // the transactions tab
        "settle\n"
        "tap 295 42\n" // its add button
        "settle\n"
        "tree "
            + (home / "form.txt").string()
            + "\n"
              "now 2026-12-17 10:00\n"
              "wait 86400\n"
              "tree "
            + (home / "later.txt").string()
            + "\n"
              "quit\n");
    std::string err;
    ASSERT_EQ(drive(home, script, err), 0) << err;
    std::string form = home.readFile("form.txt").value_or("");
    EXPECT_NE(form.find("Ny transaktion"), std::string::npos) << form;
    std::string later = home.readFile("later.txt").value_or("");
    EXPECT_NE(later.find("Ny transaktion"), std::string::npos) << later;
    EXPECT_NE(later.find("ActivityIndicatorView"), std::string::npos);
    EXPECT_EQ(later.find(" animating"), std::string::npos) << "the hidden overlay's spinner is paused";
}

// A finger that catches a slowly turning wheel (a slow drag of 1.27 rows, then two taps at once)
// leaves it on a whole row, and the row under the bar is what the form shows and what "Spara"
// stores.
TEST(ApplicationScriptTest, ATurningCategoryWheelStoppedByTapsRestsOnTheRowTheFormSaves)
{
    support::TemporaryHome home;
    std::string err;
    ASSERT_EQ(driveInTheNewTransactionForm(home,
                  {
                      "tap 160 84", // the category row: its wheels come up
                      "settle",
                      "drag 240 400 240 344 1.0", // the sub-category wheel, slowly up by 56 points
                      "tap 240 372",
                      "tap 240 372",
                      "settle",
                      "tree " + (home / "form.txt").string(),
                      "tap 160 166", // the amount row: the keypad
                      "settle",
                      "type 100",
                      "tap 288 42", // "Spara"
                      "settle",
                      "tree " + (home / "list.txt").string(),
                  },
                  err),
        0)
        << err;
    std::string form = home.readFile("form.txt").value_or("");
    auto wheels = wheelsOf(form, "CategoryPicker");
    ASSERT_EQ(wheels.size(), 2u) << form;
    EXPECT_EQ(wheels[0].underTheBar, "Bostad") << form;
    EXPECT_TRUE(wheels[1].onAWholeRow) << form;
    std::string shown = "Bostad: " + wheels[1].underTheBar;
    EXPECT_EQ(quotedText(lineWith(form, "tag=1010")), shown) << form;
    std::string list = home.readFile("list.txt").value_or("");
    EXPECT_NE(lineWith(list, '"' + shown + '"'), "") << "stored as shown: " << shown << "\n" << list;
}

// The date wheels turned by two taps (the month a row up, the year two rows down) and left at
// once for "Upprepa" while they still turn: back on the date row, the wheels rest on whole rows
// and show the date the row holds.
TEST(ApplicationScriptTest, DateWheelsLeftWhileTurningShowTheRowsDateWhenBack)
{
    support::TemporaryHome home;
    std::string err;
    ASSERT_EQ(driveInTheNewTransactionForm(home,
                  {
                      "tap 160 207", // the date row: the date wheels come up
                      "settle",
                      "tap 160 328", // the month a row above the bar
                      "tap 260 460", // the year two rows below it
                      "tap 160 243", // at once "Upprepa"
                      "settle",
                      "tap 160 161", // the date row again (the list has scrolled)
                      "settle",
                      "tree " + (home / "back.txt").string(),
                  },
                  err),
        0)
        << err;
    std::string back = home.readFile("back.txt").value_or("");
    auto wheels = wheelsOf(back, "DatePicker");
    ASSERT_EQ(wheels.size(), 3u) << back;
    std::string shown;
    for (const auto& wheel : wheels) {
        EXPECT_TRUE(wheel.onAWholeRow) << back;
        shown += (shown.empty() ? "" : " ") + wheel.underTheBar;
    }
    std::string row = quotedText(lineWith(back, "tag=1041"));
    for (auto& c : row)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(row.find(shown), std::string::npos) << "the row holds \"" << row << "\", the wheels show \"" << shown << '"';
}

// A mouse-wheel notch over a wheel of the form and a notch back at once (the second before the
// first's turn is under way) leave the wheel on the row it stood on: it rests on a whole row, the
// form's row reads what the wheels show, and "Spara" stores that. The first notch must be one
// that turns the wheel: the form opens on 12 December, so the month wheel, on its last row, is
// turned back first.
TEST(ApplicationScriptTest, AWheelNotchAndANotchBackAtOnceLeaveTheWheelsAndTheFormAgreed)
{
    struct Case {
        const char* name;
        const char* formRow; // the tap that brings the wheels up
        const char* over; // where the mouse wheel turns
        int notch; // the first notch; the second is its opposite
        const char* picker;
        const char* rowTag;
        const char* joint; // between the wheels' texts on the form's row
        bool saved; // "Spara" and look for the row's text in the list
    };
    const Case cases[] = {
        { "the sub-category wheel", "tap 160 84", "250 348", 1, "CategoryPicker", "tag=1010", ": ", true },
        { "the month wheel", "tap 160 207", "160 348", -1, "DatePicker", "tag=1041", " ", false },
        { "the day wheel", "tap 160 207", "43 348", 1, "DatePicker", "tag=1041", " ", false },
    };
    auto lower = [](std::string text) {
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::TemporaryHome home;
        std::vector<std::string> steps {
            c.formRow,
            "settle",
            std::string("wheel ") + c.over + " " + std::to_string(c.notch),
            std::string("wheel ") + c.over + " " + std::to_string(-c.notch),
            "settle",
            "tree " + (home / "form.txt").string(),
        };
        if (c.saved)
            steps.insert(steps.end(),
                {
                    "tap 160 166", // the amount row: the keypad
                    "settle",
                    "type 100",
                    "tap 288 42", // "Spara"
                    "settle",
                    "tree " + (home / "list.txt").string(),
                });
        std::string err;
        ASSERT_EQ(driveInTheNewTransactionForm(home, steps, err), 0) << err;
        std::string form = home.readFile("form.txt").value_or("");
        auto wheels = wheelsOf(form, c.picker);
        ASSERT_FALSE(wheels.empty()) << form;
        std::string shown;
        for (const auto& wheel : wheels) {
            EXPECT_TRUE(wheel.onAWholeRow) << form;
            shown += (shown.empty() ? "" : c.joint) + wheel.underTheBar;
        }
        std::string row = quotedText(lineWith(form, c.rowTag));
        EXPECT_NE(lower(row).find(lower(shown)), std::string::npos)
            << "the row holds \"" << row << "\", the wheels show \"" << shown << '"';
        if (c.saved) {
            std::string list = home.readFile("list.txt").value_or("");
            EXPECT_NE(lineWith(list, '"' + row + '"'), "") << "stored as the row reads: " << row << "\n" << list;
        }
    }
}

// A new transaction with the keyboard alone: the description typed, Return ("Nästa") on to the
// amount, typed on the keypad and closed by Return ("Klar"); "Spara" without a category brings
// an alert that Return confirms, and Escape closes the form ("Avbryt"). Without the touch
// keyboard (as in the window) no on-screen keyboard ever shows; the driver's default shows it.
TEST(ApplicationScriptTest, ANewTransactionByTheKeyboardAlone)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool keyboardShows;
    };
    const Case cases[] = {
        { "as the window", { "--touch-keyboard=0" }, false },
        { "as the phone, the driver's default", {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::TemporaryHome home;
        auto tree = [&](const char* name) { return "tree " + (home / name).string() + "\n"; };
        auto script = home.writeFile("keys.drive",
            "now 2026-12-12 10:00\n"
            "settle\n"
            "tap 295 42\n" // "+" on the overview
            "settle\n"
            "tap 160 125\n" // the description
            "settle\n"
                + tree("description.txt")
                + "type Mat\n"
                  "key return\n"
                  "settle\n"
                  "type 125\n"
                  "key return\n"
                  "settle\n"
                + tree("form.txt")
                + "tap 287 42\n" // "Spara", without a category
                  "settle\n"
                + tree("alert.txt")
                + "key return\n"
                  "settle\n"
                + tree("confirmed.txt")
                + "key escape\n"
                  "settle\n"
                + tree("closed.txt") + "quit\n");
        std::string err;
        ASSERT_EQ(drive(home, script, err, c.options), 0) << err;
        auto read = [&](const char* name) { return home.readFile(name).value_or(""); };
        std::string description = read("description.txt");
        EXPECT_EQ(description.find("SystemKeyboard") != std::string::npos, c.keyboardShows) << description;
        std::string form = read("form.txt");
        EXPECT_NE(form.find("\"Mat\""), std::string::npos) << form;
        EXPECT_NE(form.find("125"), std::string::npos) << form;
        EXPECT_EQ(form.find("KeyPad"), std::string::npos) << "Return is the keypad's Klar: " << form;
        EXPECT_EQ(form.find("SystemKeyboard"), std::string::npos) << form;
        EXPECT_NE(read("alert.txt").find("Uppgifter saknas"), std::string::npos) << read("alert.txt");
        std::string confirmed = read("confirmed.txt");
        EXPECT_EQ(confirmed.find("AlertView"), std::string::npos) << confirmed;
        EXPECT_NE(confirmed.find("Ny transaktion"), std::string::npos) << confirmed;
        EXPECT_EQ(read("closed.txt").find("Ny transaktion"), std::string::npos) << read("closed.txt");
    }
}

// Transactions entered without the mouse, as the window takes them: Ctrl+N opens one form from
// the overview and from the transactions tab (a second Ctrl+N while it slides up opens no second),
// Tab walks to every row, the arrows turn the category wheels, Ctrl+S saves (and Return after the
// keypad's "Klar"); the list then holds each transaction with the category the wheels showed.
TEST(ApplicationScriptTest, TransactionsEnteredByCtrlNTabAndCtrlS)
{
    support::TemporaryHome home;
    auto tree = [&](const char* name) { return "tree " + (home / name).string() + "\n"; };
    auto script = home.writeFile("keys.drive",
        "now 2026-12-12 10:00\n"
        "settle\n"
        "key ctrl+n\n"
        "key ctrl+n\n"
        "settle\n"
        "key escape\n" // "Avbryt": no second form beneath
        "settle\n"
            + tree("closed.txt")
            + "key ctrl+n\n"
              "settle\n"
              "key tab\n" // the category row: its wheels
              "settle\n"
              "key down\n" // the next top-level category
              "key right\n"
              "key down\n" // its second sub-category
              "settle\n"
            + tree("category.txt")
            + "key tab\n" // the description, left empty
              "key tab\n" // the amount: the keypad
              "type 35\n"
              "key tab\n" // the date wheels
              "key up\n" // the day before
              "key tab\n" // "Upprepa": passed, nothing recurs
              "key tab\n" // round to the category row
              "settle\n"
              "key ctrl+s\n"
              "settle\n"
            + tree("saved.txt")
            + "tap 96 455\n" // the transactions tab: its "+" takes Ctrl+N too
              "settle\n"
              "key ctrl+n\n"
              "settle\n"
              "key tab\n"
              "key down\n" // a turn chooses the category: passed by Tab it would stay empty
              "key tab\n"
              "type Bulle\n"
              "key tab\n"
              "type 20\n"
              "key return\n" // "Klar"
              "key return\n" // "Spara"
              "settle\n"
            + tree("list.txt") + "quit\n");
    std::string err;
    ASSERT_EQ(drive(home, script, err, { "--touch-keyboard=0" }), 0) << err;
    auto read = [&](const char* name) { return home.readFile(name).value_or(""); };
    EXPECT_EQ(read("closed.txt").find("Ny transaktion"), std::string::npos) << read("closed.txt");
    std::string category = read("category.txt");
    auto wheels = wheelsOf(category, "CategoryPicker");
    ASSERT_EQ(wheels.size(), 2u) << category;
    std::string shown = wheels[0].underTheBar + ": " + wheels[1].underTheBar;
    EXPECT_EQ(quotedText(lineWith(category, "tag=1010")), shown) << category;
    EXPECT_EQ(read("saved.txt").find("Ny transaktion"), std::string::npos) << "Ctrl+S saved and closed: " << read("saved.txt");
    std::string list = read("list.txt");
    EXPECT_NE(lineWith(list, '"' + shown + '"'), "") << "stored as shown: " << shown << "\n" << list;
    EXPECT_NE(lineWith(list, "\"Bulle\""), "") << list;
}

// Every screen of the settings reached without the mouse, as the window takes the keys:
// Ctrl+Page Up goes round from the first tab to the last, the arrows walk the list's rows and
// Return opens the one selected; the currency is found by typing after Tab, Escape ends the
// search and then goes back; Ctrl+Page Down goes round to the first tab.
TEST(ApplicationScriptTest, TheTabsListsAndTheCurrencyByTheKeyboardAlone)
{
    support::TemporaryHome home;
    auto tree = [&](const char* name) { return "tree " + (home / name).string() + "\n"; };
    auto script = home.writeFile("keys.drive",
        "now 2026-12-12 10:00\n"
        "settle\n"
        "key ctrl+pageup\n"
        "settle\n"
            + tree("settings.txt")
            + "key down\n" // "Första dag i månaden"
              "key down\n" // "Valuta"
              "key return\n"
              "settle\n"
              "key tab\n"
              "type dollar\n"
              "wait 1\n" // the search starts once the typing pauses
              "settle\n"
            + tree("search.txt")
            + "key escape\n"
              "settle\n"
            + tree("unfiltered.txt")
            + "key escape\n"
              "settle\n"
            + tree("back.txt")
            + "key ctrl+pagedown\n"
              "settle\n"
            + tree("overview.txt") + "quit\n");
    std::string err;
    ASSERT_EQ(drive(home, script, err, { "--touch-keyboard=0" }), 0) << err;
    auto read = [&](const char* name) { return home.readFile(name).value_or(""); };
    EXPECT_NE(read("settings.txt").find("*Inställningar"), std::string::npos) << read("settings.txt");
    std::string search = read("search.txt");
    EXPECT_NE(search.find("amerikansk dollar"), std::string::npos) << search;
    EXPECT_EQ(search.find("afghansk afghani"), std::string::npos) << "filtered: " << search;
    std::string unfiltered = read("unfiltered.txt");
    EXPECT_NE(unfiltered.find("afghansk afghani"), std::string::npos) << "Escape ends the search: " << unfiltered;
    std::string back = read("back.txt");
    EXPECT_EQ(back.find("afghansk afghani"), std::string::npos) << "a second Escape goes back: " << back;
    EXPECT_NE(back.find("Första dag i månaden"), std::string::npos) << back;
    EXPECT_NE(read("overview.txt").find("*Översikt"), std::string::npos) << read("overview.txt");
}

#ifdef ULVENKA_HOST_TESTS_HAVE_FAKE_CLOUD
// The backup screen of a fresh home, signed in to the fake cloud through its "Allow" link.
std::vector<std::string> linkedBackupScreenSteps()
{
    return {
        "now 2026-12-12 10:05",
        "settle",
        "tap 288 455", // the settings tab
        "settle",
        "tap 160 356", // "Backup och återställning"
        "settle",
        "tap 160 86", // "Anslut till DropBox": the sign-in page
        "settle",
        "drain",
        "settle",
        "tap 27 133", // "Allow": linked
        "settle",
        "drain",
        "settle",
    };
}

// Runs a fresh home up to the restore's question: a backup of a first start waits in the
// stand-in, the settings sign in to it, "Återställ backup" lists it and a tap chooses it; the
// steps then answer "Är du säker?". Whether the store was replaced: the replaced one is kept
// beside it.
bool restoreAnswering(const support::TemporaryHome& home, const std::vector<std::string>& answer, std::string& err)
{
    FakeCloudService service(ZerozaviVarIzizirerShell::kDropboxAppKey, ZerozaviVarIzizirerShell::kDropboxAppSecret);
    auto first = home.writeFile("first.drive", "now 2026-12-12 10:00\nsettle\nquit\n");
    EXPECT_EQ(drive(home, first, err), 0) << err;
    auto store = hosttest::readFile((home / "app" / "Library" / "Zodozozo.sqlite").string());
    EXPECT_FALSE(store.empty());
    service.putFile("/Ulvenka/ulvenka_20261212_1000.kx", store);

    std::vector<std::string> steps = linkedBackupScreenSteps();
    steps.insert(steps.end(),
        {
            "tap 160 194", // "Återställ backup"
            "drain",
            "settle",
            "tap 160 90", // the backup in the chooser
            "settle",
        });
    steps.insert(steps.end(), answer.begin(), answer.end());
    std::string text;
    for (const auto& step : steps)
        text += step + "\n";
    EXPECT_EQ(drive(home, home.writeFile("restore.drive", text + "quit\n"), err), 0) << err;
    bool replacedKept = false;
    for (const auto& entry : std::filesystem::directory_iterator(home / "app" / "Library"))
        replacedKept = replacedKept || entry.path().filename().string().rfind("backup_", 0) == 0;
    return replacedKept;
}

// A restore rebuilds the interface, and the overview's header then grows its title from no width
// at all: the frame drawn a millisecond later squeezes the title's picture into a thousandth of a
// point. That frame is drawn whole: its shot (which fails when the frame's drawing failed) is
// taken, and so is the next.
TEST(ApplicationScriptTest, TheFrameJustAfterARestoreIsDrawnWhole)
{
    support::TemporaryHome home;
    std::string err;
    bool restored = restoreAnswering(home,
        {
            "tap 227 297", // "Ok"
            "drain",
            "wait 0.001",
            "shot " + (home / "early.png").string(),
            "settle",
            "shot " + (home / "later.png").string(),
        },
        err);
    EXPECT_TRUE(std::filesystem::exists(home / "later.png")) << err;
    EXPECT_TRUE(restored);
}

// Return, the desktop's confirming key, never replaces the store: on "Är du säker?" it cancels,
// and the chooser stays.
TEST(ApplicationScriptTest, ReturnNeverRestoresABackup)
{
    support::TemporaryHome home;
    std::string err;
    bool restored = restoreAnswering(home,
        { "tree " + (home / "question.txt").string(), "key return", "drain", "settle", "tree " + (home / "after.txt").string() }, err);
    EXPECT_FALSE(restored) << err;
    std::string question = home.readFile("question.txt").value_or("");
    EXPECT_NE(question.find("Är du säker?"), std::string::npos) << question;
    std::string after = home.readFile("after.txt").value_or("");
    EXPECT_EQ(after.find("AlertView"), std::string::npos) << after;
    EXPECT_NE(after.find("Välj backup"), std::string::npos) << after;
}

// Stderr holds warnings only. A first backup (its folder not made yet) and a click on a machine
// without a sound card, as this one and CI are, are no warnings: the run says nothing there.
TEST(ApplicationScriptTest, AFirstBackupAndAClickWriteNothingOnStderr)
{
    support::TemporaryHome home;
    FakeCloudService service(ZerozaviVarIzizirerShell::kDropboxAppKey, ZerozaviVarIzizirerShell::kDropboxAppSecret);
    std::vector<std::string> steps = linkedBackupScreenSteps();
    steps.insert(steps.end(),
        {
            "tap 160 150", // "Skapa backup"
            "drain",
            "settle",
            "drain",
            "settle",
            "tap 96 455", // the transactions tab
            "settle",
            "tap 295 42", // "+"
            "settle",
            "tap 160 125", // the description: the on-screen keyboard
            "settle",
            "tap 20 370", // its "q"
            "settle",
            "sounds " + (home / "sounds.txt").string(),
            "quit",
        });
    std::string text;
    for (const auto& step : steps)
        text += step + "\n";
    ChildProcess::Options options;
    // The driver's own default is the silent driver; ALSA is what the application opens here.
    options.environment["SDL_AUDIODRIVER"] = "alsa";
    options.environment["ULVENKA_DEBUG"] = std::nullopt;
    // A sanitizer build's list of the leak suppressions it used is the test build's, not the
    // program's.
    const char* leakOptions = std::getenv("LSAN_OPTIONS");
    options.environment["LSAN_OPTIONS"] = std::string(leakOptions ? leakOptions : "") + ":print_suppressions=0";
    std::string err;
    auto status = ChildProcess::run({ ULVENKA_DRIVE, "--home", (home / "app").string(), home.writeFile("run.drive", text).string() },
        options, nullptr, &err);
    ASSERT_EQ(status, 0) << err;
    auto requests = service.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.path.starts_with("/1/files_put/"); }), 1)
        << "the backup was made";
    EXPECT_NE(home.readFile("sounds.txt").value_or("").find("input_click"), std::string::npos) << "a click was played";
    EXPECT_EQ(err, "");
}
#endif

} // namespace

#endif
