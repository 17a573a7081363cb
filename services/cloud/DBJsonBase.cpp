/*
 * Records codec errors as a linked trace and guards the nesting depth.
 */
#include <cloud/DBJsonBase.h>

#include <memory>

void DBJsonBase::addErrorWithCode(unsigned code, std::string description)
{
    ns::Value::Dictionary userInfo;
    userInfo.set(ns::Error::kLocalizedDescriptionKey, ns::Value(std::move(description)));
    std::shared_ptr<const ns::Error> underlying;
    // Copies the previous error, so the link stays valid when the vector grows or is cleared.
    if (!m_errorTrace.empty())
        underlying = std::make_shared<const ns::Error>(m_errorTrace.back());
    m_errorTrace.emplace_back(DBJSONErrorDomain, code, std::move(userInfo), std::move(underlying));
}

bool DBJsonBase::enterLevel()
{
    // With a limit of 2, a third level gives 2 + 1 > 2 and fails, leaving m_depth at 2.
    if (m_maxDepth != 0 && m_depth + 1 > m_maxDepth) {
        addErrorWithCode(DBJsonErrorDepth, "Nested too deep");
        return false;
    }
    ++m_depth;
    return true;
}

std::string DBJsonBase::describeTrace(const std::vector<ns::Error>& trace)
{
    std::string text = "(";
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (i)
            text += ", ";
        text += trace[i].description();
    }
    return text + ")";
}
