/*
 * Keeps the sorted, sectioned results of a fetch and patches them as the context changes, without
 * fetching again. performFetch fills the objects and sections and registers the controller with
 * the context; contextDidChange does nothing before that. Each change is first worked out on the
 * side by classifyChanges and describeChanges, which leave the members alone, and then
 * applyChanges stores it and tells the delegate. Sections are only offsets and counts into the
 * object list, so the two must always be replaced together.
 */
#include <coredata/FetchedResultsController.h>

#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <foundation/Verify.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

namespace cd {

namespace {

// Turns a key path's value into a section name. Null gives the empty name, which is also the name
// when no section key is set.
std::string sectionText(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Null:
        return {};
    case ns::Value::Type::String:
        return value.asString();
    case ns::Value::Type::Bool:
        return value.asBool() ? "1" : "0";
    case ns::Value::Type::Integer:
        return std::to_string(value.asInteger());
    case ns::Value::Type::Real: {
        // Fifteen significant digits without trailing zeros: 2.50 becomes "2.5" and 0.1 stays
        // "0.1". The longest result, sign and exponent included, fits the buffer easily.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.15g", value.asReal());
        return buffer;
    }
    case ns::Value::Type::Date:
        return value.asDate().description();
    default:
        return value.description();
    }
}

} // namespace

// The unnamed last string is accepted and not used. Controllers have to be owned by a shared_ptr,
// because performFetch and contextDidChange call shared_from_this().
std::shared_ptr<FetchedResultsController> FetchedResultsController::create(FetchRequest request,
    std::shared_ptr<ManagedObjectContext> context, std::string sectionNameKeyPath, std::string)
{
    auto controller = std::shared_ptr<FetchedResultsController>(new FetchedResultsController(std::move(request), std::move(context)));
    controller->m_sectionKeyPath = std::move(sectionNameKeyPath);
    return controller;
}

std::shared_ptr<FetchedResultsController> FetchedResultsController::create(FetchRequest request,
    std::shared_ptr<ManagedObjectContext> context, SectionKey sectionKey)
{
    auto controller = std::shared_ptr<FetchedResultsController>(new FetchedResultsController(std::move(request), std::move(context)));
    controller->m_sectionKey = std::move(sectionKey);
    return controller;
}

FetchedResultsController::FetchedResultsController(FetchRequest request, std::shared_ptr<ManagedObjectContext> context)
    : m_request(std::move(request))
    , m_context(std::move(context))
{
    // Splits each sort key once, since lessThan needs the components for every comparison.
    // m_sortPaths[i] belongs to sort descriptor i, so the request's descriptors must not change
    // after this.
    for (const auto& descriptor : m_request.sortDescriptors())
        m_sortPaths.push_back(Predicate::Expression::keyPath(descriptor.key()).components());
}

ns::Status FetchedResultsController::performFetch()
{
    // A failed fetch returns before any member is touched, so the results of an earlier fetch stay
    // usable.
    auto result = m_context->executeFetchRequest(m_request);
    if (!result.ok())
        return result.error();
    m_objects = std::move(result.value());
    // Cleared separately so that objects held for an earlier fetch are released even when the
    // request prefetches nothing.
    m_prefetched.clear();
    if (!m_request.relationshipKeyPathsForPrefetching().empty())
        m_prefetched = m_context->prefetchRelationships(m_objects, m_request.relationshipKeyPathsForPrefetching());
    m_sections = sectionsOf(m_objects);
    m_fetched = true;
    DEBUG_ASSERT_INVARIANTS();
    m_context->addController(shared_from_this());
    return ns::Status::success();
}

// The key function wins over the key path. With neither, every object gets the empty name, so a
// non-empty result is a single section.
std::string FetchedResultsController::sectionName(const ManagedObject& object) const
{
    if (m_sectionKey)
        return m_sectionKey(object);
    if (m_sectionKeyPath.empty())
        return {};
    return sectionText(object.valueForKeyPath(m_sectionKeyPath));
}

// Cuts the list into runs of equal neighbouring names: names A, A, B give A at offset 0 with 2
// objects and B at offset 2 with 1. Only the last section is compared, so the sort order has to
// group objects by section; A, B, A would give three sections. An empty list has no sections.
std::vector<FetchedResultsController::SectionInfo> FetchedResultsController::sectionsOf(
    const std::vector<std::shared_ptr<ManagedObject>>& objects) const
{
    std::vector<SectionInfo> sections;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::string name = sectionName(*objects[i]);
        if (sections.empty() || sections.back().name != name)
            sections.push_back({ std::move(name), i, 0 });
        ++sections.back().numberOfObjects;
    }
    return sections;
}

std::vector<std::shared_ptr<ManagedObject>> FetchedResultsController::objectsInSection(std::size_t section) const
{
    if (section >= m_sections.size())
        return {};
    const auto& info = m_sections[section];
    return { m_objects.begin() + static_cast<std::ptrdiff_t>(info.offset),
        m_objects.begin() + static_cast<std::ptrdiff_t>(info.offset + info.numberOfObjects) };
}

std::shared_ptr<ManagedObject> FetchedResultsController::objectAtIndexPath(const IndexPath& indexPath) const
{
    // The row is checked against its own section, not the whole list: with sections of 2 and 3
    // objects, row 2 of section 0 would otherwise return the first object of section 1.
    if (indexPath.section >= m_sections.size() || indexPath.row >= m_sections[indexPath.section].numberOfObjects)
        return nullptr;
    return m_objects[m_sections[indexPath.section].offset + indexPath.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(const std::shared_ptr<ManagedObject>& object) const
{
    // A linear search by pointer identity, so the cost grows with the number of results.
    auto it = std::find(m_objects.begin(), m_objects.end(), object);
    if (it == m_objects.end())
        return std::nullopt;
    auto index = static_cast<std::size_t>(it - m_objects.begin());
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        // The first section whose end lies beyond the index holds it. With sections of 2 and 3
        // objects, index 3 fails 3 < 2, passes 3 < 5, and gives section 1, row 1.
        if (index < m_sections[s].offset + m_sections[s].numberOfObjects)
            return IndexPath { s, index - m_sections[s].offset };
    }
    return std::nullopt;
}

// The first sort key that differs decides, with its sign flipped for a descending descriptor.
bool FetchedResultsController::lessThan(const ManagedObject& a, const ManagedObject& b) const
{
    const auto& descriptors = m_request.sortDescriptors();
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        const auto& descriptor = descriptors[i];
        const int c = ManagedObject::compareSortKeys(a.sortKey(m_sortPaths[i]), b.sortKey(m_sortPaths[i]));
        if (c != 0)
            return descriptor.ascending() ? c < 0 : c > 0;
    }
    // Equal keys fall back to the object ID, so distinct objects have a definite order that does
    // not depend on how the list was put together.
    return primaryKeysAscending(descriptors) ? a.objectID() < b.objectID() : b.objectID() < a.objectID();
}

namespace {

using ObjectSet = std::unordered_set<const ManagedObject*>;
using PathMap = std::unordered_map<const ManagedObject*, IndexPath>;

// Keys are raw pointers, valid only while the object list passed in keeps its objects alive.
PathMap pathsOf(const std::vector<std::shared_ptr<ManagedObject>>& objects,
    const std::vector<FetchedResultsController::SectionInfo>& sections)
{
    PathMap paths;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        for (std::size_t r = 0; r < sections[s].numberOfObjects; ++r)
            paths[objects[sections[s].offset + r].get()] = { s, r };
    }
    return paths;
}

} // namespace

// What a change of the context does to the results: the objects and sections after it, and the
// changes to report, in the order the delegate hears them.
struct FetchedResultsController::ResultsChange {
    // `from` is a path in the old results and `to` one in the new. Inserts have no `from`; deletes
    // and updates have no `to`.
    struct Change {
        std::shared_ptr<ManagedObject> object;
        std::optional<IndexPath> from;
        FetchedResultsChangeType type;
        std::optional<IndexPath> to;
    };
    std::vector<std::shared_ptr<ManagedObject>> objects;
    std::vector<SectionInfo> sections;
    // Deletions carry the section's index in the old results, insertions its index in the new
    // ones.
    std::vector<std::pair<std::string, std::size_t>> sectionDeletions, sectionInsertions;
    std::vector<Change> deletions, insertions, moves, updates;
};

void FetchedResultsController::contextDidChange(const std::vector<std::shared_ptr<ManagedObject>>& inserted,
    const std::vector<std::shared_ptr<ManagedObject>>& updated, const std::vector<std::shared_ptr<ManagedObject>>& deleted)
{
    if (!m_fetched)
        return;
    auto change = classifyChanges(inserted, updated, deleted);
    if (!change)
        return;
    // Keeps the controller alive if a delegate callback drops the last outside reference to it.
    auto protector = shared_from_this();
    applyChanges(std::move(*change));
}

// Builds the new results from the current ones: untouched objects stay without a new predicate
// test, while updated and inserted ones have to qualify again. Returns std::nullopt when the
// change holds nothing of the request's entity.
std::optional<FetchedResultsController::ResultsChange> FetchedResultsController::classifyChanges(
    const std::vector<std::shared_ptr<ManagedObject>>& inserted, const std::vector<std::shared_ptr<ManagedObject>>& updated,
    const std::vector<std::shared_ptr<ManagedObject>>& deleted) const
{
    const auto& entityName = m_request.entityName();
    auto ours = [&](const std::shared_ptr<ManagedObject>& object) { return object && object->entity().name() == entityName; };
    ObjectSet deletedSet, updatedSet;
    for (const auto& object : deleted) {
        if (ours(object))
            deletedSet.insert(object.get());
    }
    for (const auto& object : updated) {
        if (ours(object))
            updatedSet.insert(object.get());
    }
    std::vector<std::shared_ptr<ManagedObject>> candidates;
    for (const auto& object : updated) {
        if (ours(object))
            candidates.push_back(object);
    }
    for (const auto& object : inserted) {
        if (ours(object))
            candidates.push_back(object);
    }
    if (deletedSet.empty() && candidates.empty())
        return std::nullopt;

    ResultsChange change;
    std::unordered_set<const ManagedObject*> present;
    for (const auto& object : m_objects) {
        // Updated objects are left out here even if they were in the results, because their new
        // values may fail the predicate. Those that still match come back through the candidates
        // below.
        if (deletedSet.count(object.get()) || updatedSet.count(object.get()) || object->isDeleted())
            continue;
        change.objects.push_back(object);
        present.insert(object.get());
    }
    const auto* predicate = m_request.predicate().get();
    for (const auto& object : candidates) {
        // An object can be listed as both updated and inserted; `present` keeps it from entering
        // the results twice.
        if (object->isDeleted() || deletedSet.count(object.get()) || present.count(object.get()))
            continue;
        if (predicate && !predicate->evaluateWithObject(*object))
            continue;
        change.objects.push_back(object);
        present.insert(object.get());
    }
    std::stable_sort(change.objects.begin(), change.objects.end(), [&](const auto& a, const auto& b) { return lessThan(*a, *b); });
    // Cut only after sorting, so the objects that sort last drop out. With a limit of 3, a new
    // object that sorts first pushes the old third one out, and describeChanges then reports that
    // one as deleted.
    if (m_request.fetchLimit() && change.objects.size() > m_request.fetchLimit())
        change.objects.resize(m_request.fetchLimit());
    change.sections = sectionsOf(change.objects);
    describeChanges(updatedSet, change);
    return change;
}

// Compares the old and new results by object. Needs the members still in their old state and
// change.objects and change.sections already final.
void FetchedResultsController::describeChanges(const std::unordered_set<const ManagedObject*>& updatedSet, ResultsChange& change) const
{
    auto oldPaths = pathsOf(m_objects, m_sections);
    auto newPaths = pathsOf(change.objects, change.sections);
    for (const auto& object : m_objects) {
        if (!newPaths.count(object.get()))
            change.deletions.push_back({ object, oldPaths[object.get()], FetchedResultsChangeType::Delete, std::nullopt });
    }
    // An updated object that stays moves when its place among the untouched objects, or its
    // section, changed; otherwise it is updated where it is.
    std::unordered_map<const ManagedObject*, std::size_t> oldRank, newRank;
    // A rank counts the untouched objects before an updated one, leaving out those inserted or
    // removed. With A, B, C and B updated, B has rank 1. In A, C, B its rank is 2, a move; in X,
    // A, B, C with X new it is still 1, an update, although its row went from 1 to 2.
    std::size_t stable = 0;
    for (const auto& object : m_objects) {
        if (updatedSet.count(object.get()))
            oldRank[object.get()] = stable;
        else if (newPaths.count(object.get()))
            ++stable;
    }
    stable = 0;
    for (const auto& object : change.objects) {
        if (updatedSet.count(object.get()))
            newRank[object.get()] = stable;
        else if (oldPaths.count(object.get()))
            ++stable;
    }
    for (const auto& object : change.objects) {
        auto newPath = newPaths[object.get()];
        auto old = oldPaths.find(object.get());
        if (old == oldPaths.end()) {
            change.insertions.push_back({ object, std::nullopt, FetchedResultsChangeType::Insert, newPath });
            continue;
        }
        // Untouched objects are not reported, even when their rows shift because of other changes.
        if (!updatedSet.count(object.get()))
            continue;
        // Compared by name, because a section added or removed earlier in the list shifts the
        // index of a section that is otherwise the same.
        bool sectionChanged = m_sections[old->second.section].name != change.sections[newPath.section].name;
        if (sectionChanged || oldRank[object.get()] != newRank[object.get()])
            change.moves.push_back({ object, old->second, FetchedResultsChangeType::Move, newPath });
        else
            change.updates.push_back({ object, old->second, FetchedResultsChangeType::Update, std::nullopt });
    }

    std::unordered_set<std::string> oldNames, newNames;
    for (const auto& section : m_sections)
        oldNames.insert(section.name);
    for (const auto& section : change.sections)
        newNames.insert(section.name);
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        if (!newNames.count(m_sections[s].name))
            change.sectionDeletions.emplace_back(m_sections[s].name, s);
    }
    for (std::size_t s = 0; s < change.sections.size(); ++s) {
        if (!oldNames.count(change.sections[s].name))
            change.sectionInsertions.emplace_back(change.sections[s].name, s);
    }
}

// Stores the new results before any callback, so a delegate that asks the controller during the
// notifications, controllerWillChangeContent included, already sees the new state.
void FetchedResultsController::applyChanges(ResultsChange change)
{
    m_objects = std::move(change.objects);
    m_sections = std::move(change.sections);
    DEBUG_ASSERT_INVARIANTS();
    // The results are stored even when there is nothing to tell, as when an inserted object fails
    // the predicate.
    if (change.deletions.empty() && change.insertions.empty() && change.moves.empty() && change.updates.empty())
        return;
    // The locked pointer keeps the delegate alive until the closing call, so each will-change is
    // followed by its did-change on the same object.
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    delegate->controllerWillChangeContent(*this);
    for (const auto& [name, index] : change.sectionDeletions)
        delegate->controllerDidChangeSectionAtIndexForChangeType(*this, name, index, FetchedResultsChangeType::Delete);
    for (const auto& [name, index] : change.sectionInsertions)
        delegate->controllerDidChangeSectionAtIndexForChangeType(*this, name, index, FetchedResultsChangeType::Insert);
    // Section changes have gone out by now, and object changes follow by kind. The lists belong to
    // this call, so a delegate that sets off another change does not disturb the loop.
    for (const auto* list : { &change.deletions, &change.insertions, &change.moves, &change.updates }) {
        for (const auto& item : *list)
            delegate->controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(*this, item.object, item.from, item.type, item.to);
    }
    delegate->controllerDidChangeContent(*this);
}

// Checks that the sections tile the object list without gaps: sections of 2 and 3 objects must
// have offsets 0 and 2 and cover exactly 5 objects. The lookups by path index the list on the
// strength of this.
void FetchedResultsController::assertInvariants() const
{
    std::size_t total = 0;
    for (std::size_t s = 0; s < m_sections.size(); ++s) {
        VERIFY(m_sections[s].numberOfObjects > 0, "an empty section is kept");
        VERIFY(m_sections[s].offset == total, "a section's offset does not follow the one before");
        VERIFY(s == 0 || m_sections[s - 1].name != m_sections[s].name, "two neighbouring sections share a name");
        total += m_sections[s].numberOfObjects;
    }
    VERIFY(total == m_objects.size(), "the sections do not cover the fetched objects");
    std::unordered_set<const ManagedObject*> seen;
    for (std::size_t i = 0; i < m_objects.size(); ++i) {
        VERIFY(seen.insert(m_objects[i].get()).second, "an object is fetched twice");
        // Asks only that no object sorts before its predecessor, using the same comparison that
        // sorted the list.
        VERIFY(i == 0 || !lessThan(*m_objects[i], *m_objects[i - 1]), "the fetched objects are out of order");
    }
}

} // namespace cd
