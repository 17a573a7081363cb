#pragma once

#include <coredata/Predicate.h>
#include <coredata/SortDescriptor.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace cd {

// What to fetch: an entity, an optional predicate, sort keys, a window (offset, limit) and whether
// the context's unsaved changes count (they do by default). A plain value; the context executes it
// (ManagedObjectContext::executeFetchRequest, countForFetchRequest, executeFetchRequestForIDs).
// The batch size and includesPropertyValues are accepted for the callers' sake: objects are
// always loaded whole, which is what the batch size is there to allow. The prefetched to-one key
// paths are read by a fetched-results controller, which keeps the objects they lead to while it
// shows its results.
class FetchRequest {
public:
    FetchRequest() = default;
    explicit FetchRequest(std::string entityName)
        : m_entityName(std::move(entityName))
    { }
    [[nodiscard]] static FetchRequest fetchRequestWithEntityName(std::string entityName) { return FetchRequest(std::move(entityName)); }

    [[nodiscard]] const std::string& entityName() const { return m_entityName; }
    void setEntityName(std::string name) { m_entityName = std::move(name); }

    [[nodiscard]] const Predicate::Pointer& predicate() const { return m_predicate; }
    void setPredicate(Predicate::Pointer predicate) { m_predicate = std::move(predicate); }

    [[nodiscard]] const std::vector<SortDescriptor>& sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(std::vector<SortDescriptor> descriptors) { m_sortDescriptors = std::move(descriptors); }

    // 0 means no limit.
    [[nodiscard]] std::size_t fetchLimit() const { return m_fetchLimit; }
    void setFetchLimit(std::size_t limit) { m_fetchLimit = limit; }
    [[nodiscard]] std::size_t fetchOffset() const { return m_fetchOffset; }
    void setFetchOffset(std::size_t offset) { m_fetchOffset = offset; }
    [[nodiscard]] std::size_t fetchBatchSize() const { return m_fetchBatchSize; }
    void setFetchBatchSize(std::size_t size) { m_fetchBatchSize = size; }

    [[nodiscard]] bool includesPendingChanges() const { return m_includesPendingChanges; }
    void setIncludesPendingChanges(bool includes) { m_includesPendingChanges = includes; }
    [[nodiscard]] bool includesPropertyValues() const { return m_includesPropertyValues; }
    void setIncludesPropertyValues(bool includes) { m_includesPropertyValues = includes; }
    // For executeFetchRequestForDictionaries: the values to read per row or per group, each a key
    // path through to-one relationships ("category", "category.title") or a collection operator
    // over the rows ("@sum.amount", "@count", "@avg.amount", "@min.date", "@max.date"); and the
    // key paths to group by (NSDictionaryResultType with propertiesToGroupBy).
    [[nodiscard]] const std::vector<std::string>& propertiesToFetch() const { return m_propertiesToFetch; }
    void setPropertiesToFetch(std::vector<std::string> properties) { m_propertiesToFetch = std::move(properties); }
    [[nodiscard]] const std::vector<std::string>& propertiesToGroupBy() const { return m_propertiesToGroupBy; }
    void setPropertiesToGroupBy(std::vector<std::string> properties) { m_propertiesToGroupBy = std::move(properties); }

    [[nodiscard]] const std::vector<std::string>& relationshipKeyPathsForPrefetching() const { return m_prefetch; }
    void setRelationshipKeyPathsForPrefetching(std::vector<std::string> keyPaths) { m_prefetch = std::move(keyPaths); }

private:
    std::string m_entityName;
    Predicate::Pointer m_predicate;
    std::vector<SortDescriptor> m_sortDescriptors;
    std::size_t m_fetchLimit { 0 };
    std::size_t m_fetchOffset { 0 };
    std::size_t m_fetchBatchSize { 0 };
    bool m_includesPendingChanges { true };
    bool m_includesPropertyValues { true };
    std::vector<std::string> m_prefetch;
    std::vector<std::string> m_propertiesToFetch;
    std::vector<std::string> m_propertiesToGroupBy;
};

} // namespace cd
