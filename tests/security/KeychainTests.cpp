/*
 * Exercises the sec:: item calls against a real keychain file in a throwaway home folder. The
 * fixture makes that folder and points ns:: at it before a test body runs, so a test starts with
 * no items and works out file paths from sec::keychainPath(). Small helpers build the queries: one
 * names an item, another adds the data to store or the change to apply. The tests go from status
 * codes and item identity to the file itself: its permissions, its use by a second process and its
 * recovery from damaged contents.
 */
#include <security/Keychain.h>

#include <foundation/Paths.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/ulvenka-keychain-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_home = pattern;
        ns::setHomeOverride(m_home);
    }
    void TearDown() override
    {
        // The override goes first, so the home no longer points at the folder when it is deleted.
        ns::setHomeOverride("");
        std::filesystem::remove_all(m_home);
    }

    static sec::Query generic(const std::string& service, const std::string& account = "")
    {
        sec::Query query;
        query.set(sec::kClass, ns::Value(sec::kClassGenericPassword));
        query.set(sec::kAttrService, ns::Value(service));
        // Without an account the query matches the service's items whatever their account:
        // generic("svc") finds both alice and bob below.
        if (!account.empty())
            query.set(sec::kAttrAccount, ns::Value(account));
        return query;
    }
    // Takes the query by value, so the caller's own stays free of data and can be reused for
    // lookups. Given {} it yields a bare set of changes for itemUpdate.
    static sec::Query withData(sec::Query query, const std::string& data)
    {
        query.set(sec::kValueData, ns::Value(ns::Value::Bytes(data.begin(), data.end())));
        return query;
    }
    static std::string dataOf(const ns::Value& value)
    {
        const auto& bytes = value.asData();
        return std::string(bytes.begin(), bytes.end());
    }

    std::string m_home;
};

} // namespace

TEST_F(KeychainTest, AddFindUpdateDeleteWithThePlatformsStatusCodes)
{
    auto query = generic("app.dropbox.auth");
    EXPECT_EQ(sec::itemCopyMatching(query, nullptr), sec::kItemNotFound);
    EXPECT_EQ(sec::itemDelete(query), sec::kItemNotFound);
    EXPECT_EQ(sec::itemUpdate(query, withData({}, "x")), sec::kItemNotFound);

    ASSERT_EQ(sec::itemAdd(withData(query, "first")), sec::kSuccess);
    // A second add of the same identity is refused and leaves the stored data alone, which is why
    // the read below still gives "first".
    EXPECT_EQ(sec::itemAdd(withData(query, "second")), sec::kDuplicateItem);

    auto read = query;
    read.set(sec::kReturnData, ns::Value(true));
    ns::Value result;
    ASSERT_EQ(sec::itemCopyMatching(read, &result), sec::kSuccess);
    EXPECT_EQ(dataOf(result), "first");

    ASSERT_EQ(sec::itemUpdate(query, withData({}, "second")), sec::kSuccess);
    // With data alone requested the result is the bytes themselves; asking for attributes too
    // turns it into a dictionary, with the bytes under kValueData.
    read.set(sec::kReturnAttributes, ns::Value(true));
    ASSERT_EQ(sec::itemCopyMatching(read, &result), sec::kSuccess);
    ASSERT_TRUE(result.isDictionary());
    EXPECT_EQ(dataOf(result[sec::kValueData]), "second");
    EXPECT_EQ(result[sec::kAttrService], ns::Value("app.dropbox.auth"));

    EXPECT_EQ(sec::itemDelete(query), sec::kSuccess);
    EXPECT_EQ(sec::itemCopyMatching(query, nullptr), sec::kItemNotFound);
}

TEST_F(KeychainTest, IdentityDependsOnClassAndPrimaryAttributes)
{
    ASSERT_EQ(sec::itemAdd(withData(generic("svc", "alice"), "a")), sec::kSuccess);
    ASSERT_EQ(sec::itemAdd(withData(generic("svc", "bob"), "b")), sec::kSuccess);
    // Shares the account "alice" with a generic item, yet adding it is no duplicate, because the
    // class differs.
    sec::Query internet;
    internet.set(sec::kClass, ns::Value(sec::kClassInternetPassword));
    internet.set(sec::kAttrServer, ns::Value("api.example.com"));
    internet.set(sec::kAttrAccount, ns::Value("alice"));
    ASSERT_EQ(sec::itemAdd(withData(internet, "i")), sec::kSuccess);

    auto all = generic("svc");
    // With this limit the result is an array of matches, here alice's and bob's items.
    all.set(sec::kMatchLimit, ns::Value(sec::kMatchLimitAll));
    all.set(sec::kReturnData, ns::Value(true));
    ns::Value result;
    ASSERT_EQ(sec::itemCopyMatching(all, &result), sec::kSuccess);
    ASSERT_EQ(result.asArray().size(), 2u);

    // Renaming bob to alice would make two items of one identity.
    EXPECT_EQ(sec::itemUpdate(generic("svc", "bob"), sec::Query { { sec::kAttrAccount, ns::Value("alice") } }), sec::kDuplicateItem);
    // An item's class can't be changed by an update, and an add must name one; both are parameter
    // errors.
    EXPECT_EQ(sec::itemUpdate(generic("svc", "bob"), sec::Query { { sec::kClass, ns::Value(sec::kClassInternetPassword) } }), sec::kParam);
    EXPECT_EQ(sec::itemAdd(sec::Query { { sec::kAttrService, ns::Value("no class") } }), sec::kParam);

    EXPECT_EQ(sec::itemDelete(generic("svc")), sec::kSuccess);
    EXPECT_EQ(sec::itemCopyMatching(internet, nullptr), sec::kSuccess);
}

TEST_F(KeychainTest, FileIsPrivateAndSurvivesARestart)
{
    ASSERT_EQ(sec::itemAdd(withData(generic("svc"), "secret")), sec::kSuccess);
    std::string path = sec::keychainPath();
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // path begins with the library folder.
    EXPECT_EQ(path.rfind(ns::libraryDirectory(), 0), 0u);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &info), 0);
    // Masks just the group and other bits: the folder may give its owner any rights, but nobody
    // else.
    EXPECT_EQ(info.st_mode & 077, 0u);

    // Another process on the same home reads the item and adds its own.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto read = generic("svc");
        read.set(sec::kReturnData, ns::Value(true));
        ns::Value result;
        // A failed expectation in the child would be lost to the parent's test run, so the checks
        // fold into one flag sent back as the exit code. The order matters: the type is checked
        // before the bytes are read.
        bool ok = sec::itemCopyMatching(read, &result) == sec::kSuccess && result.isData()
            && std::string(result.asData().begin(), result.asData().end()) == "secret"
            && sec::itemAdd(withData(generic("other"), "x")) == sec::kSuccess;
        // _Exit ends the child here without running TearDown, which would delete the home folder
        // the parent still uses.
        std::_Exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit, so WIFEXITED is asked first; a child
    // killed by a signal fails too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(sec::itemCopyMatching(generic("other"), nullptr), sec::kSuccess);
    // No temporary files are left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(path.substr(0, path.rfind('/'))))
        EXPECT_TRUE(entry.path() == path || entry.path() == path + ".lock") << entry.path();
}

TEST_F(KeychainTest, DamagedFileIsSetAsideInsteadOfBlockingEverySave)
{
    std::string path = sec::keychainPath();
    const std::filesystem::path folder = path.substr(0, path.rfind('/'));
    // Nothing has been saved in this home yet, and ofstream doesn't create missing folders.
    std::filesystem::create_directories(folder);
    // Two damaged files in a row, most often within one second: each is kept.
    const std::string damaged[] = { std::string("ULVENKA-KEYCHAIN 1\n\xff\xff", 21), "not a keychain at all" };
    for (const auto& bytes : damaged) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the lookup. In the second round it replaces the good file that the first round's
        // add left.
        std::ofstream(path, std::ios::binary) << bytes;
        EXPECT_EQ(sec::itemCopyMatching(generic("svc"), nullptr), sec::kItemNotFound);
        EXPECT_EQ(sec::itemAdd(withData(generic("svc"), "fresh")), sec::kSuccess);
        EXPECT_EQ(sec::itemCopyMatching(generic("svc"), nullptr), sec::kSuccess);
    }
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().string().starts_with(path + ".damaged-")) {
            std::ifstream in(entry.path(), std::ios::binary);
            kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // Directory order is unspecified. Sorted by bytes, "ULVENKA..." comes before "not a...", since
    // capitals precede small letters, which gives the order of damaged[].
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string> { damaged[0], damaged[1] }));
}
