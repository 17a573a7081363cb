/*
 * Checks the import list, the XML import behind it and the help screen, using files written into
 * the application's documents folder. An import is run in three ways: directly, by selecting rows
 * in the list, and as a background task that is cancelled before or during its parse. The tests
 * wait for background work before they count objects or read results, because those are produced
 * on other threads. The help screen is checked by its frames and by the address that a tap hands
 * to a replaced URL opener.
 */
#include "SettingsTest.h"

#include <settings/ImportTools.h>
#include <settings/ImportViewController.h>
#include <settings/InfoViewController.h>

#include <data/CommonTools.h>
#include <foundation/BackgroundTask.h>
#include <foundation/FileManager.h>
#include <foundation/StringUtils.h>
#include <support/MainLoop.h>
#include <uikit/Application.h>
#include <uikit/Label.h>
#include <uikit/NavigationController.h>
#include <uikit/WebView.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Keeps the shown screen's navigation controller alive for the length of a test. Files must be
// written before a screen is shown if its list is to contain them.
class ImportAndInfoTest : public settings_test::SettingsTest {
protected:
    void TearDown() override
    {
        // Imports started by a test must end before the screen and the base fixture's store go
        // away.
        EXPECT_TRUE(support::waitForBackgroundWork());
        navigation.reset();
        SettingsTest::TearDown();
    }

    void show(const std::shared_ptr<ui::ViewController>& screen)
    {
        navigation = ui::NavigationController::create(screen);
        ui::ViewController::setRootViewController(*window, navigation);
        ui::EventInjector::settle();
    }

    // Writes a file of exactly size bytes into the documents folder. The stream is a temporary,
    // closed at the end of the statement, so the file is complete when the function returns.
    static void writeFile(const std::string& name, std::size_t size, char fill = 'x')
    {
        std::ofstream(CommonTools::applicationDocumentsDirectory() + "/" + name) << std::string(size, fill);
    }

    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(ImportAndInfoTest, TheImportListShowsXMLFilesInAnyCaseWithWholeKilobytes)
{
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // A kilobyte is 1000 bytes here and the remainder is dropped, not rounded: 999 gives 0, 1500
    // gives 1 and 2999999 gives 2999.
    for (const Case& c :
        { Case { 0, "0 kb" }, Case { 999, "0 kb" }, Case { 1000, "1 kb" }, Case { 1500, "1 kb" }, Case { 2999999, "2999 kb" } })
        EXPECT_EQ(ImportViewController::sizeText(c.bytes), c.text) << c.bytes;

    // The extension is matched without regard to case, so both XML files are expected in the list,
    // while the CSV file is not.
    writeFile("x.xml", 1500);
    writeFile("STOR.XML", 999);
    writeFile("inte.csv", 10);
    auto screen = ImportViewController::create();
    show(screen);
    std::vector<std::string> rows;
    for (int row = 0; row < screen->importTable()->numberOfRowsInSection(0); ++row) {
        auto cell = screen->importTable()->cellForRowAtIndexPath(ui::IndexPath(0, static_cast<std::size_t>(row)));
        rows.push_back(cell->textLabel()->text() + " " + cell->detailTextLabel()->text());
    }
    // Sorting makes the test independent of the order in which the folder is listed. Capitals sort
    // before small letters, so "STOR.XML" comes first.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string> { "STOR.XML 0 kb", "x.xml 1 kb" }));
    EXPECT_EQ(screen->title(), "Import");
}

TEST_F(ImportAndInfoTest, AnImportParsesAndChangesNothing)
{
    auto konto = account("Konto");
    writeFile("ok.xml", 0);
    // Opening the file again truncates it, so it holds just this well-formed document.
    std::ofstream(CommonTools::applicationDocumentsDirectory() + "/ok.xml") << "<Tallivo><Backup version=\"1\"/></Tallivo>";
    // Five "<" characters in a row can never be well-formed XML, so this file must fail in the
    // parser, whereas missing.xml fails for lack of a file.
    writeFile("broken.xml", 5, '<');
    auto tools = ImportTools::create();
    EXPECT_TRUE(tools->performImport(CommonTools::applicationDocumentsDirectory() + "/ok.xml"));
    EXPECT_FALSE(tools->performImport(CommonTools::applicationDocumentsDirectory() + "/broken.xml"));
    EXPECT_FALSE(tools->performImport(CommonTools::applicationDocumentsDirectory() + "/missing.xml"));

    auto screen = ImportViewController::create();
    show(screen);
    // Each listed file is selected, the broken one included, to show that neither outcome touches
    // the store.
    for (int row = 0; row < screen->importTable()->numberOfRowsInSection(0); ++row)
        screen->tableViewDidSelectRowAtIndexPath(*screen->importTable(), ui::IndexPath(0, static_cast<std::size_t>(row)));
    EXPECT_TRUE(support::waitForBackgroundWork());
    // The single account is the one made at the top of the test, so the imports have added and
    // removed nothing.
    EXPECT_EQ(all<KxAccount>("KxAccount").size(), 1u);
    EXPECT_TRUE(all<Expense>("Expense").empty());
}

// An import that, when told to, cancels every task (as the quit does) as the parse leaves its
// first <Backup> element, and counts the elements that end after that.
class ImportCancelledWhileItParses : public ImportTools {
public:
    explicit ImportCancelledWhileItParses(bool cancel)
        : m_cancel(cancel)
    { }

    // Runs inside the parse, so the cancel arrives between two elements. The flag is tested first
    // and set last, which leaves the element that triggers the cancel uncounted. If the parse went
    // on, the 19 further Backup ends and the closing Tallivo would make the count 20.
    void parserDidEndElement(ns::XMLParser&, const std::string& elementName, const std::string&, const std::string&) override
    {
        if (m_cancelled)
            ++endedAfterTheCancel;
        else if (m_cancel && elementName == "Backup") {
            ns::BackgroundTask::cancelAll();
            m_cancelled = true;
        }
    }

    int endedAfterTheCancel { 0 };

private:
    bool m_cancel;
    bool m_cancelled { false };
};

// An import run as a task stops at the next element once the task is cancelled (the quit),
// before it starts or while it parses: a well-formed file then reads as not imported, while the
// same file in a live task reads whole.
TEST_F(ImportAndInfoTest, ACancelledImportStopsParsing)
{
    const std::string path = CommonTools::applicationDocumentsDirectory() + "/ok.xml";
    {
        std::ofstream file(path);
        file << "<Tallivo>";
        // Twenty elements leave plenty to parse after the first one, where the cancel strikes.
        for (int version = 1; version <= 20; ++version)
            file << "<Backup version=\"" << version << "\"/>";
        file << "</Tallivo>";
    }
    struct Case {
        const char* name;
        bool bornCancelled;
        bool cancelledWhileItParses;
    };
    const Case cases[] = {
        { "live", false, false },
        { "cancelled before it starts", true, false },
        { "cancelled after its first element", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto import = std::make_shared<ImportCancelledWhileItParses>(c.cancelledWhileItParses);
        // The task writes the result on its own thread, hence the atomic. It is shared with the
        // task, so it still exists if the wait below times out and the test returns early.
        auto parsed = std::make_shared<std::atomic<bool>>(false);
        // A cancel made before the task is run applies to it as well, so the import begins already
        // cancelled.
        if (c.bornCancelled)
            ns::BackgroundTask::cancelAll();
        ns::BackgroundTask::run("XMLImport", [path, parsed, import] { *parsed = import->performImport(path); });
        ASSERT_TRUE(ns::BackgroundTask::waitForAll(support::kDefaultWaitSeconds));
        // Lifts the cancel, which would otherwise also hit the task of the next case.
        ns::BackgroundTask::reopen();
        // Only the live case may report success, although the file is well formed in all three.
        EXPECT_EQ(parsed->load(), !c.bornCancelled && !c.cancelledWhileItParses);
        EXPECT_EQ(import->endedAfterTheCancel, 0) << "the parse went on after its cancel";
    }
}

TEST_F(ImportAndInfoTest, TheInfoScreenShowsTheHelpPageAndItsStripOpensTheMakersPage)
{
    std::vector<std::string> opened;
    // Collects the addresses instead of opening a browser, and answers true as if the page had
    // been opened.
    ui::Application::sharedApplication().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto screen = InfoViewController::create();
    show(screen);
    EXPECT_EQ(screen->title(), "Ulvenka");
    // Laid out for the view as loaded: the application frame, 460 points high.
    const double height = 460;
    // With a height of 460 the web view is 295 points high. The label checked further down has its
    // top at 460 - 152 = 308.
    EXPECT_EQ(screen->webView()->frame(), cg::Rect(0, 1, 320, height - 165));
    EXPECT_TRUE(screen->webView()->request().url().isFileURL());
    EXPECT_TRUE(ns::hasSuffix(screen->webView()->request().url().absoluteString(), "/help.html"));

    // The strip's texts take no taps: a tap on them reaches the button beneath.
    ui::Label* projects = nullptr;
    // The label is found by its text among the view's direct subviews, which own it; the pointer
    // merely refers to it.
    for (const auto& subview : screen->view()->subviews()) {
        if (auto* label = dynamic_cast<ui::Label*>(subview.get()); label && label->text() == "Projekt")
            projects = label;
    }
    ASSERT_TRUE(projects);
    EXPECT_EQ(projects->frame(), cg::Rect(70, std::floor(height - 152), 207, 20));
    entry_test::tap(*projects);
    EXPECT_EQ(opened, (std::vector<std::string> { "https://velmara.se/projekt" }));
    // The opener refers to a local vector, so it is removed before that vector goes out of scope.
    ui::Application::sharedApplication().setURLOpener({});
}

} // namespace
