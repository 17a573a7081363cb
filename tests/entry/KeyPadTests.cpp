/*
 * Exercises the amount keypad through four ways in: taps on its keys, the keyboard, the pasteboard
 * and direct calls of its methods. All of them end in the keypad's text, which it turns into a
 * number and reports to its delegate. The recorder keeps values, texts and events, so a test can
 * compare what was heard as well as what the keypad holds. Playing a key also makes a sound, and
 * the count of sounds serves as further evidence of which keys acted.
 */
#include "EntryTest.h"

#include <data/CommonTools.h>
#include <entry/CustomInputViewButton.h>
#include <entry/KeyPad.h>
#include <entry/KeyPadDelegate.h>
#include <uikit/Button.h>
#include <uikit/Pasteboard.h>
#include <uikit/SystemSound.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using entry_test::EntryTest;

class Recorder : public KeyPadDelegate {
public:
    void keyPadAmountChanged(KeyPad& keyPad, const std::string&, double value) override
    {
        values.push_back(value);
        // The text is read back from the keypad during the call, which shows that it is already up
        // to date when the delegate hears of the change.
        texts.push_back(keyPad.numbers());
    }
    void keyPadDoneKeypress() override { events.push_back("done"); }
    // The event carries the number of values heard so far, which fixes its order against the
    // amount reports: "clear:1" means one amount came before it.
    void keyPadClearKeypress() override { events.push_back("clear:" + std::to_string(values.size())); }
    std::vector<double> values;
    std::vector<std::string> texts;
    std::vector<std::string> events;
};

class KeyPadTest : public EntryTest {
protected:
    void SetUp() override
    {
        EntryTest::SetUp();
        keyPad = KeyPad::initWithFrame();
        keyPad->setFrame({ 0, 264, 320, 216 });
        keyPad->setDelegate(&recorder);
        window->addSubview(keyPad);
        // The keys need their final frames before a tap, as the tap aims at the centre of a key.
        window->layoutIfNeeded();
        ui::EventInjector::settle();
    }
    void TearDown() override
    {
        // The window holds the keypad too, so the keypad may outlive the fixture's recorder; the
        // pointer is cleared while both still exist.
        keyPad->setDelegate(nullptr);
        EntryTest::TearDown();
    }

    // Taps the keys of a text: digits, "." and "<" (delete) through the window.
    void key(const std::string& keys)
    {
        for (char c : keys) {
            // Digits 1 to 9 are their own tags. Zero needs a separate one, because 0 is the tag a
            // view has by default and a lookup could find some other view.
            int tag = c == '.' ? KeyPad::kPointTag : c == '<' ? KeyPad::kDeleteTag : c == '0' ? KeyPad::kZeroTag : c - '0';
            auto* button = keyPad->viewWithTag(tag);
            // An ASSERT in a helper leaves only the helper; the calling test goes on.
            ASSERT_NE(button, nullptr) << c;
            entry_test::tap(*button);
        }
    }

    Recorder recorder;
    std::shared_ptr<KeyPad> keyPad;
};

TEST_F(KeyPadTest, TappedKeysBuildTheAmountAndDimTheKeysOnceTwoDecimalsAreTyped)
{
    key("123.45");
    EXPECT_EQ(keyPad->numbers(), "123.45");
    ASSERT_FALSE(recorder.values.empty());
    EXPECT_DOUBLE_EQ(recorder.values.back(), 123.45);
    auto* digit = dynamic_cast<ui::Control*>(keyPad->viewWithTag(7));
    auto* point = dynamic_cast<ui::Control*>(keyPad->viewWithTag(KeyPad::kPointTag));
    EXPECT_FALSE(digit->isEnabled());
    EXPECT_DOUBLE_EQ(digit->alpha(), 0.5);
    EXPECT_FALSE(point->isEnabled());
    EXPECT_DOUBLE_EQ(point->alpha(), 0.3);
    // Deleting one decimal makes room for another, so the digit keys come back to life.
    key("<");
    EXPECT_EQ(keyPad->numbers(), "123.4");
    EXPECT_TRUE(digit->isEnabled());
}

TEST_F(KeyPadTest, TheKeyboardPressesTheKeysAsTapsDoWhileTheKeypadIsTheInputView)
{
    // The fixture's keypad is taken out of play, so that only the pad made for a run is tapped and
    // heard.
    keyPad->setDelegate(nullptr);
    keyPad->removeFromSuperview();
    auto input = CustomInputViewButton::buttonWithType(ui::ButtonType::Custom);
    input->setFrame({ 0, 0, 10, 10 });
    window->addSubview(input);
    // Holds all that a run is compared by. The clicks are a difference, since playCount keeps
    // running across runs.
    struct Outcome {
        std::vector<double> values;
        std::vector<std::string> texts;
        std::vector<std::string> events;
        std::uint64_t clicks { 0 };
    };
    // A keypad of its own for each run, shown as the input view; `act` types or taps.
    auto run = [&](const std::function<void(KeyPad&)>& act) {
        auto pad = KeyPad::initWithFrame();
        Recorder heard;
        pad->setDelegate(&heard);
        // The input view is set before the button becomes first responder, as that is the moment
        // it is brought up.
        input->setInputView(pad);
        input->becomeFirstResponder();
        ui::EventInjector::settle();
        // Counted after the pad has settled on screen, so sounds from showing it, if there were
        // any, stay out of the difference.
        auto before = ui::SystemSound::playCount();
        act(*pad);
        Outcome outcome { heard.values, heard.texts, heard.events, ui::SystemSound::playCount() - before };
        input->resignFirstResponder();
        ui::EventInjector::settle();
        // The recorder dies when this function returns, while the button may still hold the pad
        // until the next run replaces it, so the pad must forget the recorder here.
        pad->setDelegate(nullptr);
        return outcome;
    };
    struct Case {
        const char* name;
        std::string typed;
        // Special keys are sent after the typed text, so "7." with Backspace matches the taps
        // "7.<".
        std::vector<ui::Key> keys;
        // The same keys tapped: digits, "." the point, "<" delete, "C" clear, "K" done.
        std::string tapped;
    };
    const Case cases[] = {
        { "digits and a comma for the point", "12,34", {}, "12.34" },
        { "a point, and Backspace for delete", "7.", { ui::Key::Backspace }, "7.<" },
        { "a digit past the second decimal is not pressed, as its dimmed key takes no tap", "1.239", {}, "1.239" },
        { "Delete for clear", "5", { ui::Key::Delete }, "5C" },
        { "Return for done", "8", { ui::Key::Return }, "8K" },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The tapped run comes first and sets the standard; the typed run must then give the same
        // values, texts, events and clicks. No expected amounts are written out, so this test
        // proves only that the two ways agree.
        Outcome tapped = run([&](KeyPad& pad) {
            for (char c : test.tapped) {
                int tag = c == '.' ? KeyPad::kPointTag
                    : c == '<'     ? KeyPad::kDeleteTag
                    : c == 'C'     ? KeyPad::kClearTag
                    : c == 'K'     ? KeyPad::kDoneTag
                    : c == '0'     ? KeyPad::kZeroTag
                                   : c - '0';
                entry_test::tap(*pad.viewWithTag(tag));
            }
        });
        Outcome typed = run([&](KeyPad&) {
            ui::EventInjector::type(test.typed);
            for (ui::Key key : test.keys)
                ui::EventInjector::key(key);
            ui::EventInjector::settle();
        });
        // Without this check, two runs that heard nothing would pass as equal.
        EXPECT_FALSE(typed.values.empty());
        EXPECT_EQ(typed.values, tapped.values);
        EXPECT_EQ(typed.texts, tapped.texts);
        EXPECT_EQ(typed.events, tapped.events);
        EXPECT_EQ(typed.clicks, tapped.clicks);
    }
}

// Ctrl+V, through the window's key path while the keypad is the input view, puts a pasted
// amount in place of the typed one, read as the locale (Swedish here) writes amounts, the
// application's own included; what cannot be read for sure is refused with the click of a key
// that cannot act, and leaves the amount as it was. A minus only where the sign key is.
TEST_F(KeyPadTest, APastedAmountIsReadAsTheLocaleWritesItOrRefusedWithASound)
{
    keyPad->removeFromSuperview();
    auto input = CustomInputViewButton::buttonWithType(ui::ButtonType::Custom);
    input->setFrame({ 0, 0, 10, 10 });
    input->setInputView(keyPad);
    window->addSubview(input);
    // The paste key reaches the keypad only through the first responder, so nothing below would
    // mean anything if this failed.
    ASSERT_TRUE(input->becomeFirstResponder());
    ui::EventInjector::settle();
    const std::string nbsp = "\u00A0";
    const std::string narrow = "\u202F";
    struct Case {
        const char* name;
        std::string pasted;
        std::optional<std::string> numbers; // none: refused
        bool signKey = false;
    };
    // The rows turn on what a mark can mean. In "12.345,67" the last of two different marks is the
    // decimal one, and in "1.234.567" a repeated mark can only separate groups. A single mark
    // before one or two digits is decimal, so "1.23" is read, but before three digits it is
    // refused, as in "1.234". The limit of nine integer digits counts digits without their
    // separators, so "1 234 567 890" fails like "1234567890".
    const Case cases[] = {
        { "a comma for the decimals", "1234,56", "1234.56" },
        { "a point for the decimals", "12.5", "12.5" },
        { "whole", "750", "750" },
        { "blanks and a line end around it", " 99,9\n", "99.9" },
        { "leading zeros go", "007,25", "7.25" },
        { "nine integer digits", "123456789", "123456789" },
        { "the application's own text", CommonTools::formatCurrency(1234.56), "1234.56" },
        { "grouped by a plain space", "1 234,56", "1234.56" },
        { "grouped by a no-break space, with the currency", "1" + nbsp + "234,56" + nbsp + "kr", "1234.56" },
        { "grouped by a narrow no-break space", "1" + narrow + "234" + narrow + "567,8", "1234567.8" },
        { "the currency's code before", "SEK 99", "99" },
        { "the currency's code after, in small letters", "99 sek", "99" },
        { "the currency's symbol without a blank", "12kr", "12" },
        { "points for the groups, a comma for the decimals", "12.345,67", "12345.67" },
        { "commas for the groups, a point for the decimals", "12,345.67", "12345.67" },
        { "points for the groups alone", "1.234.567", "1234567" },
        { "a point and two decimals", "1.23", "1.23" },
        { "ten integer digits", "1234567890", std::nullopt },
        { "ten integer digits in groups", "1 234 567 890", std::nullopt },
        { "three decimals: the Swedish comma", "1,234", std::nullopt },
        { "a point before three digits: a thousand or one?", "1.234", std::nullopt },
        { "a group of two", "1 23", std::nullopt },
        { "a first group of four", "1234 567", std::nullopt },
        { "two kinds of groups", "1 234.567,8", std::nullopt },
        { "a mark repeated after the other", "1,2.3,4", std::nullopt },
        { "two blanks between groups", "1  234", std::nullopt },
        { "a group after the decimals", "1,23 456", std::nullopt },
        { "the currency twice", "kr 12 kr", std::nullopt },
        { "another currency", "12 EUR", std::nullopt },
        { "a minus without the sign key", "-50", std::nullopt },
        { "the locale's minus without the sign key",
            "\u2212"
            "50,00"
                + nbsp + "kr",
            std::nullopt },
        { "words", "abc", std::nullopt },
        { "an exponent", "1e9", std::nullopt },
        { "a separator alone", ",", std::nullopt },
        { "nothing", "", std::nullopt },
        { "a minus with the sign key", "-50", "-50", true },
        { "the application's negative text with the sign key", CommonTools::formatCurrency(-1234.5), "-1234.50", true },
        { "a minus after the currency", "kr -5", "-5", true },
        { "a minus zero is zero, as the keys type it", "-0,00", ".00", true },
        { "a minus alone", "-", std::nullopt, true },
    };
    // The sign key is turned on at the first row that wants it and never off again, so rows
    // without it must all stand before those with it.
    bool signKey = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.signKey && !signKey) {
            keyPad->setShowPositiveNegativeToggle(true);
            signKey = true;
        }
        // A known amount to start from shows both outcomes: an accepted paste replaces 42, a
        // refused one leaves it. The values are cleared afterwards, so that only the paste is
        // counted.
        keyPad->setAmount(42);
        recorder.values.clear();
        auto sounds = ui::SystemSound::playCount();
        ui::Pasteboard::generalPasteboard().setString(c.pasted);
        ui::EventInjector::key(ui::Key::Paste);
        if (c.numbers) {
            EXPECT_EQ(keyPad->numbers(), *c.numbers);
            // The expected number is derived from the expected text, so text and amount are
            // checked to agree; ".00" for example reads as 0.
            double value = KeyPad::valueOfText(*c.numbers);
            EXPECT_DOUBLE_EQ(keyPad->amount(), value);
            // The whole paste makes a single report, not one for each character.
            ASSERT_EQ(recorder.values.size(), 1u);
            EXPECT_DOUBLE_EQ(recorder.values.back(), value);
            EXPECT_EQ(ui::SystemSound::playCount(), sounds) << "read: no sound";
        } else {
            EXPECT_EQ(keyPad->numbers(), "42");
            EXPECT_DOUBLE_EQ(keyPad->amount(), 42);
            EXPECT_TRUE(recorder.values.empty());
            EXPECT_EQ(ui::SystemSound::playCount(), sounds + 1) << "refused: the click";
        }
    }
    // The pad is put away before the fixture is torn down, while the recorder still exists.
    input->resignFirstResponder();
    ui::EventInjector::settle();
}

TEST_F(KeyPadTest, KeysFollowTheirLimits)
{
    // Keys are tapped one at a time from an empty text, and a key that would break a limit leaves
    // the text as it is. In "1234567890" the tenth digit is dropped, in "1.234" the third decimal,
    // and in "1..5" the second point, after which the 5 still counts.
    struct Case {
        const char* keys;
        const char* text;
        double value;
    } cases[] = {
        { "0", "", 0 }, // a leading zero is refused and not reported
        { "1234567890", "123456789", 123456789 },
        { "12.<", "1", 1 }, // the point goes with the digit before it
        { ".", ".", 0 },
        { "1.234", "1.23", 1.23 },
        { "1..5", "1.5", 1.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        keyPad->setAmount(0);
        // setAmount(0) leaves the text "0", and deleting its one character empties it. That may
        // report an amount too, so the recorder is cleared after it.
        keyPad->btnDelete(); // back to an empty text
        recorder.values.clear();
        key(c.keys);
        EXPECT_EQ(keyPad->numbers(), c.text);
        // This row reports nothing, and back() on an empty vector is undefined, so it is checked
        // apart from the others.
        if (std::string(c.keys) == "0")
            EXPECT_TRUE(recorder.values.empty());
        else
            EXPECT_DOUBLE_EQ(recorder.values.back(), c.value);
    }
}

TEST_F(KeyPadTest, AmountTextReadsWithPointWhateverTheLocaleAndNeverAsNegativeZero)
{
    // The test main pins sv_SE, whose decimal separator is the comma.
    EXPECT_DOUBLE_EQ(KeyPad::valueOfText("80.5"), 80.5);
    EXPECT_DOUBLE_EQ(KeyPad::valueOfText("12."), 12);
    EXPECT_DOUBLE_EQ(KeyPad::valueOfText("05"), 5);
    EXPECT_DOUBLE_EQ(KeyPad::valueOfText("-7"), -7);
    // Negative zero compares equal to zero, so EXPECT_DOUBLE_EQ could not tell them apart; the
    // sign bit can.
    EXPECT_FALSE(std::signbit(KeyPad::valueOfText("-0")));
    // A lone minus has no digits and reads as plain zero, which is the state just after the sign
    // is typed.
    EXPECT_FALSE(std::signbit(KeyPad::valueOfText("-")));

    keyPad->setShowPositiveNegativeToggle(true);
    keyPad->setAmount(0);
    // Changing the sign of zero leaves the text "0", and the reported value has no sign either.
    keyPad->btnPlusMinus();
    EXPECT_EQ(keyPad->numbers(), "0");
    EXPECT_FALSE(std::signbit(recorder.values.back()));
}

TEST_F(KeyPadTest, SetAmountSignClearAndDoneReportInOrder)
{
    keyPad->setShowPositiveNegativeToggle(true);
    keyPad->setAmount(150);
    EXPECT_EQ(keyPad->numbers(), "150");
    // setAmount leaves text that the keys can go on editing: "150" loses its last character, and
    // the sign key then turns "15" into "-15".
    keyPad->btnDelete();
    EXPECT_EQ(keyPad->numbers(), "15");
    keyPad->btnPlusMinus();
    EXPECT_EQ(keyPad->numbers(), "-15");
    EXPECT_DOUBLE_EQ(recorder.values.back(), -15);
    keyPad->setAmount(12.5);
    // An amount with a fraction is written with two decimals, while the whole 150 above got none.
    EXPECT_EQ(keyPad->numbers(), "12.50");
    recorder.values.clear();
    keyPad->btnClear();
    ASSERT_EQ(recorder.values.size(), 1u);
    // The values were emptied just before, so "clear:1" shows that the cleared amount is reported
    // first and the clear event after it.
    EXPECT_EQ(recorder.events, std::vector<std::string>({ "clear:1" }));
    keyPad->btnDone();
    // Done reports the amount once more, which takes the count from 1 to 2 although no key has
    // changed the text.
    EXPECT_EQ(recorder.values.size(), 2u);
    EXPECT_EQ(recorder.events.back(), "done");
}

} // namespace
