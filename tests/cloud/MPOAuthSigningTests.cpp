/*
 * Pins request signing to fixed strings. Parameters are escaped and sorted, joined with the HTTP
 * method and the normalised URL into a base string, and signed with a key made from the consumer
 * secret and the token secret. Some tests feed one stage by hand, while those on the clocked
 * fixture let a credential store supply the protocol parameters; their results repeat because the
 * fixture fixes the clock and the nonce, which are process-wide and must be put back. The rest
 * cover parsing, escaping, host matching and query helpers.
 */
#include <cloud/MPOAuthCredentialConcreteStore.h>
#include <cloud/MPOAuthSignatureParameter.h>
#include <cloud/MPOAuthURLRequest.h>
#include <cloud/MPURLEscapingAdditions.h>
#include <cloud/MPURLParameterAdditions.h>
#include <cloud/MPURLRequestParameter.h>

#include <foundation/Clock.h>
#include <foundation/Exception.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Takes the vector by value, so sorting leaves the request's own list alone. The base string
// function uses the text as given, so a test that calls it directly has to sort first.
std::string sortedText(std::vector<MPURLRequestParameter> parameters)
{
    std::stable_sort(parameters.begin(), parameters.end());
    return MPURLRequestParameter::parameterStringForParameters(parameters);
}

class ClockedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock counts from a reference 978307200 seconds after the Unix epoch. Setting it to
        // 1191242096 - 978307200 = 212934896 therefore makes the store report the timestamp
        // 1191242096.
        ns::Clock::useVirtual(1191242096.0 - 978307200.0);
        MPOAuthCredentialConcreteStore::setNonceGenerator([] { return std::string("kltj2428dn5320fy"); });
    }
    void TearDown() override
    {
        // Both settings are static, so leaving them would give later tests in this process a
        // frozen time and a repeated nonce.
        MPOAuthCredentialConcreteStore::setNonceGenerator(nullptr);
        ns::Clock::useReal();
    }
};

} // namespace

TEST(MPOAuthSignatureParameter, BaseStringOfRFC5849Section3_4_1_1)
{
    // The parameters are out of order on purpose. Names compare in escaped form: "c@" becomes
    // "c%40" and sorts before "c2", although a raw '@' would sort after '2'. Equal names go by
    // value, so "2 q" precedes "a" for a3.
    MPOAuthURLRequest request("http://example.com/request",
        { { "b5", "=%3D" }, { "a3", "a" }, { "c@", "" }, { "a2", "r b" }, { "oauth_consumer_key", "9djdj82h48djs9d2" },
            { "oauth_token", "kkg2d1bg8f75shh5" }, { "oauth_signature_method", "HMAC-SHA1" }, { "oauth_timestamp", "137131201" },
            { "oauth_nonce", "7d8f3e4a" }, { "c2", "" }, { "a3", "2 q" } });
    request.setHTTPMethod("POST");
    // Values are escaped once in the parameter string and again as part of the base string: "r b"
    // becomes "r%20b" and then "r%2520b".
    EXPECT_EQ(MPOAuthSignatureParameter::signatureBaseStringUsingParameterString(sortedText(request.parameters()), request),
        "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%25253D%26c%2540%3D%26c2%3D"
        "%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_method%3DHMAC-SHA1"
        "%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(MPOAuthSignatureParameter, BaseStringURIIsNormalised)
{
    // Scheme and host are lowered but the path keeps its case. Port 80 for http and 443 for https
    // are dropped while 8080 stays, an empty path becomes "/", and the query is left out because
    // its parameters are signed separately.
    const std::pair<const char*, const char*> cases[] = {
        { "http://EXAMPLE.COM:80/r%20v/X", "http%3A%2F%2Fexample.com%2Fr%2520v%2FX" },
        { "https://www.example.net:8080", "https%3A%2F%2Fwww.example.net%3A8080%2F" },
        { "HTTPS://api.example.com:443/1/x?ignored=1", "https%3A%2F%2Fapi.example.com%2F1%2Fx" },
        { "http://example.com", "http%3A%2F%2Fexample.com%2F" },
    };
    for (const auto& [url, escaped] : cases) {
        SCOPED_TRACE(url);
        MPOAuthURLRequest request(url);
        EXPECT_EQ(MPOAuthSignatureParameter::signatureBaseStringUsingParameterString("a=1", request),
            std::string("GET&") + escaped + "&a%3D1");
    }
}

TEST(MPOAuthSignatureParameter, HmacSha1MatchesPublishedExamples)
{
    // OAuth Core 1.0 appendix A.5 and RFC 5849 section 1.2; checked with openssl dgst -hmac.
    EXPECT_EQ(MPOAuthSignatureParameter::HMAC_SHA1SignatureForText(
                  "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpx95u4j0o4d8s18"
                  "%26oauth_nonce%3Dkltj2428dn5320fy%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
                  "%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal",
                  "kd24iq12o263ja94&pfsferu6ol9j7j98"),
        "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // Same key as above, but with another nonce and timestamp and without oauth_version, which
    // shows that the text alone changes the signature.
    EXPECT_EQ(MPOAuthSignatureParameter::HMAC_SHA1SignatureForText(
                  "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpx95u4j0o4d8s18"
                  "%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202"
                  "%26oauth_token%3Dnnpp935s01sl7vtp%26size%3Doriginal",
                  "kd24iq12o263ja94&pfsferu6ol9j7j98"),
        "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

TEST_F(ClockedTest, StoreSignsTheAppendixExampleEndToEnd)
{
    MPOAuthCredentialConcreteStore store({
        { kMPOAuthCredentialConsumerKey, "dpx95u4j0o4d8s18" },
        { kMPOAuthCredentialConsumerSecret, "kd24iq12o263ja94" },
        { kMPOAuthSignatureMethod, "HMAC-SHA1" },
    });
    store.setAccessToken("nnpp935s01sl7vtp");
    store.setAccessTokenSecret("pfsferu6ol9j7j98");
    MPOAuthURLRequest request("http://photos.example.net/photos", { { "file", "vacation.jpg" }, { "size", "original" } });
    // The store adds key, nonce, method, timestamp, token and version, and signing then sorts them
    // in among file and size. The signature goes last, outside the sorted part, since it cannot
    // cover itself.
    request.addParameters(store.oauthParameters());
    auto signed_ = request.urlRequestSignedWithSecret(store.signingKey(), store.signatureMethod());
    EXPECT_EQ(signed_.url().absoluteString(),
        "http://photos.example.net/photos?file=vacation.jpg&oauth_consumer_key=dpx95u4j0o4d8s18&oauth_nonce=kltj2428dn5320fy"
        "&oauth_signature_method=HMAC-SHA1&oauth_timestamp=1191242096&oauth_token=nnpp935s01sl7vtp&oauth_version=1.0"
        "&size=original&oauth_signature=tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D");
    EXPECT_EQ(signed_.HTTPMethod(), "GET");
}

TEST_F(ClockedTest, PlaintextPostCarriesTheEscapedKeyInAFormBody)
{
    MPOAuthCredentialConcreteStore store({
        { kMPOAuthCredentialConsumerKey, "key" },
        { kMPOAuthCredentialConsumerSecret, "s&c/t" },
        { kMPOAuthSignatureMethod, "PLAINTEXT" },
    });
    // No token: five protocol parameters, and a signing key ending in "&".
    EXPECT_EQ(store.oauthParameters().size(), 5u);
    // Each secret is escaped before the joining "&", so an "&" inside a secret cannot be taken for
    // the separator. The "&" stays even when there is no token secret.
    EXPECT_EQ(store.signingKey(), "s%26c%2Ft&");
    store.setRequestToken("req");
    store.setRequestTokenSecret("reqsecret");
    store.setAccessToken("acc");
    store.setAccessTokenSecret("accsecret");
    // With both kinds of token present, the access token wins, for the parameter and for the
    // signing key alike.
    EXPECT_EQ(store.oauthTokenParameter()->value(), "acc");
    EXPECT_EQ(store.signingKey(), "s%26c%2Ft&accsecret");

    MPOAuthURLRequest request("https://api.example.com/1/fileops/create_folder", { { "root", "dropbox" }, { "path", "/Säk" } });
    request.setHTTPMethod("POST");
    request.addParameters(store.oauthParameters());
    auto signed_ = request.urlRequestSignedWithSecret(store.signingKey(), store.signatureMethod());
    std::string body(signed_.HTTPBody().begin(), signed_.HTTPBody().end());
    // A PLAINTEXT signature is the signing key itself, escaped once more as a form value:
    // "s%26c%2Ft&accsecret" turns into "s%2526c%252Ft%26accsecret". The "ä" in the path is sent as
    // its two UTF-8 bytes.
    EXPECT_EQ(body,
        "oauth_consumer_key=key&oauth_nonce=kltj2428dn5320fy&oauth_signature_method=PLAINTEXT&oauth_timestamp=1191242096"
        "&oauth_token=acc&oauth_version=1.0&path=%2FS%C3%A4k&root=dropbox&oauth_signature=s%2526c%252Ft%26accsecret");
    // For POST the parameters travel in the body alone, so the URL gains no query, and the length
    // header counts the escaped bytes.
    EXPECT_EQ(signed_.url().absoluteString(), "https://api.example.com/1/fileops/create_folder");
    EXPECT_EQ(signed_.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(signed_.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
}

TEST_F(ClockedTest, TimestampIsSixtyFourBitBeyond2038)
{
    // This lies beyond 2147483647, the largest signed 32-bit value, so a narrower integer on the
    // way would spoil the text.
    ns::Clock::setVirtual(4102444800.0 - 978307200.0); // 2100-01-01
    MPOAuthCredentialConcreteStore store({});
    EXPECT_EQ(store.timestamp(), "4102444800");
}

TEST(MPOAuthURLRequest, RefusesUnknownMethodsAndSignatureMethods)
{
    MPOAuthURLRequest request("https://api.example.com/x", { { "a", "1" } });
    // The method is still the default GET here, so only the unknown signature method can be the
    // cause of this exception.
    EXPECT_THROW((void)request.urlRequestSignedWithSecret("k&", "RSA-SHA1"), ns::Exception);
    request.setHTTPMethod("PUT");
    try {
        (void)request.urlRequestSignedWithSecret("k&", "PLAINTEXT");
        FAIL();
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name(), "UnhandledHTTPMethodException");
    }
    // Building from a platform request splits off the query and decodes it, so the values are not
    // escaped twice when it is signed.
    ns::URLRequest platform(*ns::URL::URLWithString("https://h/p?a=1&b=x%20y"));
    MPOAuthURLRequest fromPlatform(platform);
    EXPECT_EQ(fromPlatform.url(), "https://h/p");
    EXPECT_EQ(fromPlatform.parameters(), (std::vector<MPURLRequestParameter> { { "a", "1" }, { "b", "x y" } }));
}

TEST(MPURLRequestParameter, OrderingParsingAndEncoding)
{
    std::vector<MPURLRequestParameter> parameters { { "b", "2" }, { "a", "z" }, { "a", "y" } };
    std::stable_sort(parameters.begin(), parameters.end());
    EXPECT_EQ(MPURLRequestParameter::parameterStringForParameters(parameters), "a=y&a=z&b=2");
    EXPECT_EQ(MPURLRequestParameter::parametersFromString("a=1&b=x%20y"),
        (std::vector<MPURLRequestParameter> { { "a", "1" }, { "b", "x y" } }));
    EXPECT_TRUE(MPURLRequestParameter::parametersFromString("").empty());
    // A repeated name keeps its last value, and a value with a malformed escape becomes an empty
    // string instead of dropping the name.
    auto dict = MPURLRequestParameter::parameterDictionaryFromString("a=1&a=2&b=%ZZ");
    EXPECT_EQ(dict["a"], ns::Value("2"));
    EXPECT_EQ(dict["b"], ns::Value(""));
    // A space is written as %20 and a literal plus as %2B, never as the "+" that forms use for a
    // space.
    EXPECT_EQ(MPURLRequestParameter("k y", "a+b=c~").URLEncodedParameterString(), "k%20y=a%2Bb%3Dc~");
}

TEST(MPURLEscapingAdditions, EscapesAllButUnreservedAndRecognisesAddresses)
{
    EXPECT_EQ(MPURLEscapingAdditions::stringByAddingURIPercentEscapesUsingEncoding(":/?=,!$&'()*+;[]@# -._~é"),
        "%3A%2F%3F%3D%2C%21%24%26%27%28%29%2A%2B%3B%5B%5D%40%23%20-._~%C3%A9");
    // An address needs exactly four non-empty decimal parts, each from 0 to 255.
    const std::pair<const char*, bool> addresses[] = {
        { "10.0.0.254", true },
        { "10.0.0.255", true },
        { "255.255.255.255", true },
        { "10.0.0.256", false },
        { "10.0.0", false },
        { "10.0.0.1.2", false },
        { "10..0.1", false },
        { "a.b.c.d", false },
        { "1000.0.0.1", false },
    };
    for (const auto& [text, expected] : addresses) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MPURLEscapingAdditions::isIPAddress(text), expected);
    }
}

TEST(MPURLParameterAdditions, DomainsMatchWholeLabelsOnly)
{
    struct Case {
        const char* url;
        const char* domain;
        bool expected;
    };
    // Case and port are ignored. A bare domain accepts hosts below it, while a host's own full
    // name matches only with a leading dot. Numeric addresses must be equal as a whole, so
    // "0.0.25" does not match 10.0.0.25.
    const Case cases[] = {
        { "https://api.example.com/x", "example.com", true },
        { "https://api.example.com/x", ".api.example.com", true },
        { "https://API.Example.com/x", ".example.com", true },
        { "https://api.example.com/x", "api.example.com", false },
        { "https://badexample.com/x", "example.com", false },
        { "https://badexample.com/x", ".example.com", false },
        { "https://example.com.evil.net/", "example.com", false },
        { "http://10.0.0.255:8080/", "10.0.0.255", true },
        { "http://10.0.0.25/", "0.0.25", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " in " + c.domain);
        EXPECT_EQ(MPURLParameterAdditions::domainMatches(c.url, c.domain), c.expected);
    }
}

TEST(MPURLParameterAdditions, QueryHelpers)
{
    EXPECT_EQ(MPURLParameterAdditions::urlByRemovingQuery("https://h/p?a=1"), "https://h/p");
    EXPECT_EQ(MPURLParameterAdditions::absoluteNormalizedString("https://h"), "https://h/");
    // The slash is added only to a URL that ends at its host; one that goes straight on to a query
    // is returned unchanged.
    EXPECT_EQ(MPURLParameterAdditions::absoluteNormalizedString("https://h?x=1"), "https://h?x=1");
    EXPECT_EQ(MPURLParameterAdditions::urlByAddingParameters("https://h/p?a=1", { { "b", "2 3" } }), "https://h/p?a=1&b=2%203");
    EXPECT_EQ(MPURLParameterAdditions::urlByAddingParameterDictionary("https://h/p", {}), "https://h/p");
    // A name already in the query keeps its value, so a stays 1 and only b is appended.
    EXPECT_EQ(MPURLParameterAdditions::urlByAddingParameterDictionary("https://h/p?a=1", { { "a", "9" }, { "b", "2" } }),
        "https://h/p?a=1&b=2");
}
