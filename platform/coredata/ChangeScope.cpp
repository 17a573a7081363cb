/*
 * Ties a checkpoint to a scope's lifetime by counting the context's open scopes, so that nested
 * scopes share the outermost's checkpoint.
 */
#include <coredata/ChangeScope.h>

#include <utility>

namespace cd {

ChangeScope::ChangeScope(std::shared_ptr<ManagedObjectContext> context)
    : m_context(std::move(context))
{
    if (m_context->m_openScopes++ == 0)
        m_checkpoint = m_context->checkpoint();
}

ChangeScope::~ChangeScope()
{
    if (!m_ended && m_checkpoint)
        m_context->rollbackToCheckpoint(*m_checkpoint);
    --m_context->m_openScopes;
}

ns::Status ChangeScope::save()
{
    // Set before the save can fail, so the destructor does not roll back a second time.
    m_ended = true;
    if (!m_checkpoint)
        return ns::Status::success();
    auto saved = m_context->saveChanges();
    if (!saved.ok())
        m_context->rollbackToCheckpoint(*m_checkpoint);
    return saved;
}

} // namespace cd
