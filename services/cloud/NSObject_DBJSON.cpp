/*
 * Writes a value as JSON text with a new writer for each call, so no error trace carries over from
 * one call to the next. On failure the trace goes to the console and the caller gets an empty
 * optional.
 */
#include <cloud/NSObject_DBJSON.h>

#include <cloud/DBJsonWriter.h>
#include <cloud/DBLog.h>

std::optional<std::string> JSONFragment(const ns::Value& value)
{
    DBJsonWriter writer;
    auto result = writer.stringWithFragment(value);
    // The trace is held by the local writer, so it has to be logged before returning.
    if (!result)
        DBLogConsole("-JSONFragment failed. Error trace is: " + DBJsonBase::describeTrace(writer.errorTrace()));
    return result;
}

std::optional<std::string> JSONRepresentation(const ns::Value& value)
{
    DBJsonWriter writer;
    auto result = writer.stringWithObject(value);
    if (!result)
        DBLogConsole("-JSONRepresentation failed. Error trace is: " + DBJsonBase::describeTrace(writer.errorTrace()));
    return result;
}
