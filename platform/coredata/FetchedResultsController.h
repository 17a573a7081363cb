#pragma once

#include <coredata/FetchRequest.h>
#include <coredata/IndexPath.h>
#include <foundation/Error.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace cd {

class FetchedResultsController;
class ManagedObject;
class ManagedObjectContext;

enum class FetchedResultsChangeType { Insert = 1, Delete = 2, Move = 3, Update = 4 };

// The controller's listener (a table screen). Every method is optional.
class FetchedResultsControllerDelegate {
public:
    virtual ~FetchedResultsControllerDelegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) { }
    // Insert: newIndexPath only; Delete: indexPath only; Update: indexPath (where it was);
    // Move: both.
    virtual void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(FetchedResultsController&,
        const std::shared_ptr<ManagedObject>&, std::optional<IndexPath>, FetchedResultsChangeType, std::optional<IndexPath>)
    { }
    virtual void controllerDidChangeSectionAtIndexForChangeType(FetchedResultsController&, const std::string&, std::size_t,
        FetchedResultsChangeType)
    { }
    virtual void controllerDidChangeContent(FetchedResultsController&) { }
};

// The results of a fetch request kept up to date and cut into sections, for a table.
//
// Design
//  Terms. The objects: the request's results in its sort order. The sections: runs of
//  consecutive objects with the same section name (from the section key path, a computed key,
//  or one unnamed section when there is neither); the sort order must keep each section's
//  objects together, as on the platform.
//  Invariants.
//   1. m_objects holds each object once, sorted by the request's sort descriptors (ties by
//      object ID, in the direction of the last descriptor), every one matching the request's
//      predicate as last evaluated.
//   2. The sections partition m_objects in order: their counts sum to m_objects.size(), each
//      non-empty, and no two neighbours share a name.
//  States: not fetched -> fetched (performFetch) -> updated in place each time its context
//  saves or merges (contextDidChange), which calls the delegate: will change, the section and
//  object changes, did change. Nothing is called when the change does not touch the results.
//  Owned by its screen; the context holds it weakly; the delegate is held weakly. Main thread
//  (its context's thread).
class FetchedResultsController : public std::enable_shared_from_this<FetchedResultsController> {
public:
    using SectionKey = std::function<std::string(const ManagedObject&)>;

    struct SectionInfo {
        std::string name;
        std::size_t offset { 0 };
        std::size_t numberOfObjects { 0 };
    };

    // sectionNameKeyPath empty: one section. The cache name is accepted and not used.
    [[nodiscard]] static std::shared_ptr<FetchedResultsController> create(FetchRequest request,
        std::shared_ptr<ManagedObjectContext> context, std::string sectionNameKeyPath = {}, std::string cacheName = {});
    // Sections by a computed key (the transaction list groups by a formatted date).
    [[nodiscard]] static std::shared_ptr<FetchedResultsController> create(FetchRequest request,
        std::shared_ptr<ManagedObjectContext> context, SectionKey sectionKey);

    void setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    [[nodiscard]] const FetchRequest& fetchRequest() const { return m_request; }
    [[nodiscard]] const std::shared_ptr<ManagedObjectContext>& managedObjectContext() const { return m_context; }

    ns::Status performFetch();

    [[nodiscard]] const std::vector<std::shared_ptr<ManagedObject>>& fetchedObjects() const { return m_objects; }
    [[nodiscard]] const std::vector<SectionInfo>& sections() const { return m_sections; }
    // The objects of one section (empty for an index out of range).
    [[nodiscard]] std::vector<std::shared_ptr<ManagedObject>> objectsInSection(std::size_t section) const;
    // nullptr when the index path is out of range.
    [[nodiscard]] std::shared_ptr<ManagedObject> objectAtIndexPath(const IndexPath& indexPath) const;
    [[nodiscard]] std::optional<IndexPath> indexPathForObject(const std::shared_ptr<ManagedObject>& object) const;

    // Check of the invariants in the design block; debug and sanitizer builds run it after each
    // fetch and change.
    void assertInvariants() const;

private:
    friend class ManagedObjectContext;

    FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context);

    [[nodiscard]] std::string sectionName(const ManagedObject& object) const;
    [[nodiscard]] std::vector<SectionInfo> sectionsOf(const std::vector<std::shared_ptr<ManagedObject>>& objects) const;
    [[nodiscard]] bool lessThan(const ManagedObject& a, const ManagedObject& b) const;
    void contextDidChange(const std::vector<std::shared_ptr<ManagedObject>>& inserted,
        const std::vector<std::shared_ptr<ManagedObject>>& updated, const std::vector<std::shared_ptr<ManagedObject>>& deleted);
    // Change processing in two steps: classify works out, touching nothing, what the results
    // become and which objects and sections were deleted, inserted, moved or updated (nullopt
    // when the change holds none of the request's entity); apply takes the new results and
    // tells the delegate.
    struct ResultsChange;
    [[nodiscard]] std::optional<ResultsChange> classifyChanges(const std::vector<std::shared_ptr<ManagedObject>>& inserted,
        const std::vector<std::shared_ptr<ManagedObject>>& updated, const std::vector<std::shared_ptr<ManagedObject>>& deleted) const;
    void describeChanges(const std::unordered_set<const ManagedObject*>& updatedSet, ResultsChange& change) const;
    void applyChanges(ResultsChange change);

    FetchRequest m_request;
    // The sort descriptors' key paths, split once.
    std::vector<std::vector<std::string>> m_sortPaths;
    std::shared_ptr<ManagedObjectContext> m_context;
    std::string m_sectionKeyPath;
    SectionKey m_sectionKey;
    std::weak_ptr<FetchedResultsControllerDelegate> m_delegate;
    std::vector<std::shared_ptr<ManagedObject>> m_objects;
    // The objects the request's prefetched key paths lead to from the last fetch's results,
    // kept while the results are shown (their rows read them again and again).
    std::vector<std::shared_ptr<ManagedObject>> m_prefetched;
    std::vector<SectionInfo> m_sections;
    bool m_fetched { false };
};

} // namespace cd
