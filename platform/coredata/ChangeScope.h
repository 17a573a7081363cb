#pragma once

#include <coredata/ManagedObjectContext.h>
#include <foundation/Error.h>

#include <memory>
#include <optional>

namespace cd {

// One operation on a context, all or nothing: a scope opened before the operation changes
// anything and saved once it is done.
//
// The outermost scope open on a context takes a checkpoint of it. Its save() writes every
// pending change; when the save fails, the changes made since the checkpoint are thrown away, so
// the context is as it was before the operation and no later save writes them unseen. Changes
// that were pending before the operation stay pending, as they were: they are not the
// operation's to drop (and were written with it had the save gone through). A scope opened
// while another is open on the same context joins it: its save() writes nothing and succeeds, and
// the outermost's save decides for the whole. An outermost scope left without save() (an
// exception, an early return) throws its changes away too; a joined one leaves that to the
// outermost. Used on the context's thread only. While a scope is open, a plain save() of the
// context (it would store the operation's first half) and a merge into it are programming errors,
// stopped by a check in every build.
class ChangeScope {
public:
    explicit ChangeScope(std::shared_ptr<ManagedObjectContext> context);
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;

    // See above. Once per scope.
    ns::Status save();
    [[nodiscard]] bool isOutermost() const { return m_checkpoint.has_value(); }

private:
    std::shared_ptr<ManagedObjectContext> m_context;
    std::optional<ManagedObjectContext::Checkpoint> m_checkpoint;
    bool m_ended { false };
};

} // namespace cd
