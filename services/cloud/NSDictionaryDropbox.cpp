/*
 * Reads a query string into a dictionary with a loop of its own and writes one through
 * MPURLRequestParameter. Unlike parametersFromString, the loop drops a value it cannot decode
 * instead of storing it as empty.
 */
#include <cloud/NSDictionaryDropbox.h>

#include <cloud/MPURLRequestParameter.h>

#include <foundation/URL.h>

namespace NSDictionaryDropbox {

ns::Value::Dictionary dictionaryWithQueryString(std::string_view query)
{
    ns::Value::Dictionary dictionary;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t amp = query.find('&', start);
        std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
        // The first "=" splits, so "a=b=c" stores "b=c" under "a", while a bare "flag" stores
        // nothing.
        if (auto eq = piece.find('='); eq != std::string_view::npos) {
            // When a key is repeated with an undecodable value, its earlier value stays.
            if (auto value = ns::URL::percentUnescape(piece.substr(eq + 1)))
                dictionary.set(std::string(piece.substr(0, eq)), ns::Value(std::move(*value)));
        }
        if (amp == std::string_view::npos)
            break;
        start = amp + 1;
    }
    return dictionary;
}

std::string urlRepresentation(const ns::Value::Dictionary& dictionary)
{
    return MPURLRequestParameter::parameterStringForDictionary(dictionary);
}

} // namespace NSDictionaryDropbox
