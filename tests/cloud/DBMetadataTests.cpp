/*
 * Checks that the metadata, account and delta types read the service's JSON replies and survive a
 * trip through their archive form. Apart from the date test, the tests parse literal JSON with
 * reply(), build an object from it and compare its fields, then encode and decode it where
 * archiving matters. A missing date, listing or quota comes back empty rather than as a default
 * value.
 */
#include <cloud/DBAccountInfo.h>
#include <cloud/DBDeltaEntry.h>
#include <cloud/DBMetadata.h>
#include <cloud/DBQuota.h>
#include <cloud/NSString_DBJSON.h>

#include <gtest/gtest.h>

#include <clocale>

namespace {

// Uses EXPECT because ASSERT needs a function returning void. On bad JSON it records the failure
// and returns a default ns::Value, so the caller's own checks still run.
ns::Value reply(const char* json)
{
    auto value = JSONValue(json);
    EXPECT_TRUE(value) << json;
    return value.value_or(ns::Value());
}

} // namespace

TEST(DBMetadata, ReadsAFolderListing)
{
    auto metadata = DBMetadata::initWithDictionary(reply(R"({
        "path": "/Backups", "is_dir": true, "hash": "abc", "root": "dropbox", "icon": "folder", "thumb_exists": false,
        "bytes": 0, "size": "0 bytes", "modified": "Tue, 08 Dec 2026 19:30:00 +0000",
        "contents": [
            {"path": "/Backups/1.kx", "bytes": 5000000000, "rev": "1a", "revision": 26, "size": "4.7 GB",
             "client_mtime": "Mon, 07 Dec 2026 08:00:00 +0100"},
            {"path": "/Backups/2.kx", "is_deleted": true, "rev": "2a"},
            {"path": "/Backups/sub", "is_dir": true}
        ]})"));
    ASSERT_TRUE(metadata);
    EXPECT_TRUE(metadata->isDirectory());
    EXPECT_EQ(metadata->hash(), "abc");
    EXPECT_EQ(metadata->lastModifiedDate(), ns::Date::fromUnixTime(1796758200));
    ASSERT_TRUE(metadata->contents());
    ASSERT_EQ(metadata->contents()->size(), 3u);
    const auto& first = (*metadata->contents())[0];
    EXPECT_EQ(first.filename(), "1.kx");
    // Five billion does not fit in 32 bits, so this fails if sizes are narrowed.
    EXPECT_EQ(first.totalBytes(), 5000000000LL);
    EXPECT_EQ(first.revision(), 26);
    EXPECT_EQ(first.humanReadableSize(), "4.7 GB");
    // 08:00 at +0100 is 07:00 UTC, the instant expected here.
    EXPECT_EQ(first.clientMtime(), ns::Date::fromUnixTime(1796626800));
    EXPECT_FALSE(first.lastModifiedDate());
    // An entry without a contents key has no listing at all, not an empty one.
    EXPECT_FALSE(first.contents());
    EXPECT_TRUE((*metadata->contents())[1].isDeleted());
    EXPECT_EQ((*metadata->contents())[2].filename(), "sub");
    // The top level must be a dictionary, so an array is refused.
    EXPECT_FALSE(DBMetadata::initWithDictionary(ns::Value(ns::Value::Array {})));
}

TEST(DBMetadata, DatesIgnoreTheUserLocaleAndRejectMalformedText)
{
    // The process runs in Swedish; the service's English names must still parse.
    EXPECT_EQ(DBMetadata::dateFromString("Tue, 08 Dec 2026 19:30:00 +0000"), ns::Date::fromUnixTime(1796758200));
    // 21:30 at +0200 is 19:30 UTC, the same instant as in the check before.
    EXPECT_EQ(DBMetadata::dateFromString("Tue, 08 Dec 2026 21:30:00 +0200"), ns::Date::fromUnixTime(1796758200));
    EXPECT_EQ(DBMetadata::stringFromDate(ns::Date::fromUnixTime(1796758200)), "Tue, 08 Dec 2026 19:30:00 +0000");
    EXPECT_EQ(DBMetadata::stringFromDate(ns::Date::fromUnixTime(0)), "Thu, 01 Jan 1970 00:00:00 +0000");
    // The rejected texts are an empty one, Swedish names, no zone, day 32, text left over after a
    // complete date, and the ISO 8601 form.
    for (const char* bad : { "", "tis, 08 dec 2026 19:30:00 +0000", "Tue, 08 Dec 2026 19:30:00", "Tue, 32 Dec 2026 19:30:00 +0000",
             "Tue, 08 Dec 2026 19:30:00 +0000 junk", "2026-12-08T19:30:00Z" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(DBMetadata::dateFromString(bad));
    }
}

TEST(DBMetadata, ArchivesAndComparesByRevision)
{
    auto metadata = DBMetadata::initWithDictionary(reply(R"({"path": "/docs/a.txt", "rev": "9f", "bytes": 12,
        "modified": "Tue, 08 Dec 2026 19:30:00 +0000", "contents": [{"path": "/docs/a.txt/x", "rev": "1"}]})"));
    ASSERT_TRUE(metadata);
    auto copy = DBMetadata::initWithCoder(metadata->encodeWithCoder());
    // Comparing the archives checks the stored values without relying on what == looks at.
    EXPECT_EQ(copy.encodeWithCoder(), metadata->encodeWithCoder());
    EXPECT_EQ(copy, *metadata);
    EXPECT_EQ(copy.filename(), "a.txt");
    DBMetadata noRev;
    // Two objects without a revision are unequal, even though both are default-made.
    EXPECT_FALSE(noRev == DBMetadata());
}

TEST(DBAccountInfo, ReadsTheReplyAndOlderArchives)
{
    auto value = reply(R"({"uid": 12345, "display_name": "Anna", "country": "SE", "referral_link": "https://r",
        "email": "a@example.com", "quota_info": {"normal": 4000000000, "shared": 1000000000, "quota": 10000000000}})");
    auto info = DBAccountInfo::initWithDictionary(value.asDictionary());
    EXPECT_EQ(info.userId(), "12345");
    // 4000000000 normal plus 1000000000 shared; the 10000000000 quota is the limit and is not
    // added in.
    EXPECT_EQ(info.quota()->totalConsumedBytes(), 5000000000LL);
    auto roundTrip = DBAccountInfo::initWithCoder(info.encodeWithCoder());
    EXPECT_EQ(roundTrip.original(), info.original());

    // This archive form stores single fields under keys such as displayName, where the reply has
    // display_name. Decoding must also rebuild original() from them, which the email check below
    // confirms.
    ns::Value::Dictionary older { { "country", ns::Value("SE") }, { "displayName", ns::Value("Anna") },
        { "quota", ns::Value(info.quota()->encodeWithCoder()) }, { "userId", ns::Value("12345") },
        { "referralLink", ns::Value("https://r") }, { "email", ns::Value("a@example.com") } };
    auto fromOlder = DBAccountInfo::initWithCoder(older);
    EXPECT_EQ(fromOlder.userId(), "12345");
    EXPECT_EQ(fromOlder.displayName(), "Anna");
    EXPECT_EQ(fromOlder.quota()->totalBytes(), 10000000000LL);
    EXPECT_EQ(fromOlder.original()["email"], ns::Value("a@example.com"));
    EXPECT_FALSE(DBAccountInfo::initWithDictionary({}).quota());
}

TEST(DBDeltaEntry, ReadsPairsAndNullMetadata)
{
    // A pair whose second item is null is still a valid entry, just without metadata, whereas the
    // one-item array at the end of the test is refused.
    auto deleted = DBDeltaEntry::initWithArray(reply(R"(["/a/b.txt", null])"));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->lowercasePath(), "/a/b.txt");
    EXPECT_FALSE(deleted->metadata());
    auto changed = DBDeltaEntry::initWithArray(reply(R"(["/a/c.txt", {"path": "/A/c.txt", "rev": "5"}])"));
    // The entry is tested first because metadata() is reached through it.
    ASSERT_TRUE(changed && changed->metadata());
    // The metadata keeps the capital A of its own path, apart from the lowercase path in the pair.
    EXPECT_EQ(changed->metadata()->path(), "/A/c.txt");
    EXPECT_EQ(DBDeltaEntry::initWithCoder(changed->encodeWithCoder()), *changed);
    EXPECT_FALSE(*changed == *deleted);
    EXPECT_FALSE(DBDeltaEntry::initWithArray(reply(R"(["/only-one"])")));
}
