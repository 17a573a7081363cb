/*
 * Passes percent-escaping on to the URL class and recognises dotted-quad addresses by hand.
 */
#include <cloud/MPURLEscapingAdditions.h>

#include <foundation/URL.h>

namespace MPURLEscapingAdditions {

std::string stringByAddingURIPercentEscapesUsingEncoding(std::string_view text) { return ns::URL::percentEscapeUnreserved(text); }

bool isIPAddress(std::string_view text)
{
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // Rejects "", "1..2.3" and "1.2.3.", which all yield an empty part. The limit of three
        // digits keeps the value at 999 or less, so the int cannot overflow.
        if (part.empty() || part.size() > 3)
            return false;
        int value = 0;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255)
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // "1.2.3" gets here with three parts and "1.2.3.4.5" with five; both are refused.
    return parts == 4;
}

} // namespace MPURLEscapingAdditions
