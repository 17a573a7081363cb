/*
 * Parses JSON text with a new parser for each call, so calls share no parser state. On failure the
 * parser's error trace goes to the console and the caller gets an empty optional.
 */
#include <cloud/NSString_DBJSON.h>

#include <cloud/DBJsonParser.h>
#include <cloud/DBLog.h>

std::optional<ns::Value> JSONFragmentValue(std::string_view text)
{
    DBJsonParser parser;
    auto result = parser.fragmentWithString(text);
    // The trace is held by the local parser, so it has to be logged before returning.
    if (!result)
        DBLogConsole("-JSONFragmentValue failed. Error trace is: " + DBJsonBase::describeTrace(parser.errorTrace()));
    return result;
}

std::optional<ns::Value> JSONValue(std::string_view text)
{
    DBJsonParser parser;
    auto result = parser.objectWithString(text);
    if (!result)
        DBLogConsole("-JSONValue failed. Error trace is: " + DBJsonBase::describeTrace(parser.errorTrace()));
    return result;
}
