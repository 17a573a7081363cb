#include <coredata/ManagedObjectContext.h>

#include <coredata/FetchedResultsController.h>
#include <coredata/ManagedObjectContextSupport.h>
#include <coredata/ManagedObjectModel.h>
#include <coredata/PersistentStoreCoordinator.h>
#include <coredata/SQLQuery.h>
#include <coredata/StoreError.h>
#include <foundation/Exception.h>
#include <foundation/NotificationCenter.h>
#include <foundation/Verify.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace cd {

// What a predicate reads beyond the columns of the fetched objects themselves. The store answers
// it from the rows as saved; an unsaved change of a related object changes the answer only where
// it changes something read here, and then only for the fetched rows that reach that object.
struct PredicateReach {
    // The object at the end of a path of to-one relationships from the fetched entity
    // ("category", "category.parentCategory") and what the predicate reads of it.
    struct Step {
        const EntityDescription* entity { nullptr };
        std::vector<std::size_t> attributes;
        std::vector<std::size_t> toOneSlots;
        // A to-many relationship or a collection operator is read: its contents are derived from
        // other rows, so any change of the object counts.
        bool anyChange { false };
    };
    std::map<std::string, Step> steps;
    // The entities reached through a to-many relationship: their changes cannot be traced back
    // to fetched rows by a path of to-one references.
    std::unordered_set<const EntityDescription*> pastToMany;
    bool readsToMany { false };
};

namespace {

template<typename T>
void addOnce(std::vector<T>& list, T item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

void collectReach(const std::vector<std::string>& components, const EntityDescription& root, PredicateReach& reach)
{
    const EntityDescription* entity = &root;
    std::string path;
    PredicateReach::Step* step = nullptr; // null at the fetched entity itself
    for (std::size_t i = 0; i < components.size(); ++i) {
        const auto& name = components[i];
        const auto* property = name.empty() || name[0] == '@' ? nullptr : entity->propertyNamed(name);
        if (!property) {
            if (!name.empty() && name[0] == '@' && step)
                step->anyChange = true;
            return;
        }
        if (property->kind == EntityDescription::Property::Kind::Attribute) {
            if (step)
                addOnce(step->attributes, static_cast<std::size_t>(property->index));
            return;
        }
        const auto& relationship = entity->relationships()[static_cast<std::size_t>(property->index)];
        if (relationship.toMany) {
            reach.readsToMany = true;
            if (step)
                step->anyChange = true;
            // Everything from here on is reached through the to-many.
            const EntityDescription* beyond = relationship.destination;
            reach.pastToMany.insert(beyond);
            for (std::size_t j = i + 1; j < components.size(); ++j) {
                const auto* next = beyond->relationshipNamed(components[j]);
                if (!next)
                    break;
                beyond = next->destination;
                reach.pastToMany.insert(beyond);
            }
            return;
        }
        if (step)
            addOnce(step->toOneSlots, static_cast<std::size_t>(relationship.toOneIndex));
        path += path.empty() ? name : "." + name;
        entity = relationship.destination;
        step = &reach.steps[path];
        step->entity = entity;
    }
}

void collectReach(const Predicate& predicate, const EntityDescription& root, PredicateReach& reach)
{
    for (const auto& subpredicate : predicate.subpredicates())
        collectReach(*subpredicate, root, reach);
    if (predicate.kind() != Predicate::Kind::Comparison)
        return;
    for (const auto* expression : { &predicate.lhs(), &predicate.rhs() }) {
        if (expression->kind() == Predicate::Expression::Kind::KeyPath)
            collectReach(expression->components(), root, reach);
    }
}

// The first key path of a predicate or sort that names nothing in the model (a typo would
// otherwise read as nil and quietly give a wrong answer).
std::optional<std::string> unknownKeyPath(const std::vector<std::string>& components, const EntityDescription& root)
{
    const EntityDescription* entity = &root;
    for (std::size_t i = 0; i < components.size(); ++i) {
        const auto& name = components[i];
        if (!name.empty() && name[0] == '@') {
            if (name != "@count" && name != "@sum" && name != "@avg" && name != "@min" && name != "@max")
                return name;
            continue;
        }
        if (!entity)
            return name;
        const auto* property = entity->propertyNamed(name);
        if (!property)
            return name;
        if (property->kind == EntityDescription::Property::Kind::Attribute)
            entity = nullptr;
        else
            entity = entity->relationships()[static_cast<std::size_t>(property->index)].destination;
    }
    return std::nullopt;
}

std::optional<std::string> unknownKeyPath(const Predicate& predicate, const EntityDescription& root)
{
    for (const auto& subpredicate : predicate.subpredicates()) {
        if (auto bad = unknownKeyPath(*subpredicate, root))
            return bad;
    }
    if (predicate.kind() != Predicate::Kind::Comparison)
        return std::nullopt;
    for (const auto* expression : { &predicate.lhs(), &predicate.rhs() }) {
        if (expression->kind() == Predicate::Expression::Kind::KeyPath) {
            if (auto bad = unknownKeyPath(expression->components(), root))
                return bad;
        }
    }
    return std::nullopt;
}

// The entity a fetch reads, or why it cannot be read: no store, or a name the model lacks.
ns::Result<const EntityDescription*> fetchedEntity(const std::shared_ptr<PersistentStoreCoordinator>& coordinator,
    const FetchRequest& request)
{
    if (!coordinator || !coordinator->hasPersistentStore())
        return storeError(kFetchErrorCode, "The context's coordinator has no store");
    const auto* entity = coordinator->managedObjectModel()->entityNamed(request.entityName());
    if (!entity)
        return storeError(kFetchErrorCode, "The model has no entity named " + request.entityName());
    return entity;
}

} // namespace

// --- fetching ---

bool ManagedObjectContext::hasPendingChangesFor(const EntityDescription& entity) const
{
    for (const auto& object : m_changed) {
        if (&object->entity() == &entity)
            return true;
    }
    return false;
}

// How a fetch runs: the entity it reads, the statement, and what is left to do in memory.
struct ManagedObjectContext::FetchPlan {
    const EntityDescription* entity;
    const Predicate* predicate;
    SQLQuery query;
    bool predicateInSQL;
    bool sortInSQL;
    // Unsaved changes of the entity, or of what the predicate reaches, count.
    bool pending;
    // The rows whose related objects have unsaved changes that the predicate reads: the store's
    // answer for them may be out of date, so they are read too and decided in memory. The rest
    // keep the store's answer.
    std::optional<SQLQuery> staleQuery;
    std::unordered_set<ObjectID, ObjectIDHash> stale;
    // The to-one key paths the predicate follows, read for all objects at once before it is
    // evaluated in memory.
    std::vector<std::string> followedPaths;
    // The rows read are filtered, completed with unsaved objects and sorted in memory (and
    // limited there: the statement then reads every row).
    [[nodiscard]] bool memoryPass() const { return pending || !predicateInSQL || !sortInSQL; }
    // Whether the predicate must be decided in memory for an object the statements read.
    [[nodiscard]] bool evaluatesInMemory(const ManagedObject& object) const
    {
        return predicate && (!predicateInSQL || (pending && object.hasChanges()) || stale.count(object.objectID()));
    }
};

ns::Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::fetchObjects(const FetchRequest& request, bool)
{
    checkThread();
    auto plan = planFetch(request);
    if (!plan)
        return plan.error();
    auto objects = readObjects(plan.value(), request);
    if (!objects || !plan.value().memoryPass())
        return objects;
    // This context holds objects weakly: without holding what the predicate reads for the whole
    // batch, each object evaluated would read its related rows again, one statement each.
    std::vector<std::shared_ptr<ManagedObject>> held;
    if (!plan.value().followedPaths.empty()) {
        std::vector<std::shared_ptr<ManagedObject>> evaluated;
        for (const auto& object : objects.value()) {
            if (plan.value().evaluatesInMemory(*object))
                evaluated.push_back(object);
        }
        held = prefetchRelationships(evaluated, plan.value().followedPaths);
    }
    return finishInMemory(plan.value(), request, std::move(objects.value()));
}

ns::Result<ManagedObjectContext::FetchPlan> ManagedObjectContext::planFetch(const FetchRequest& request) const
{
    auto found = fetchedEntity(m_coordinator, request);
    if (!found)
        return found.error();
    const auto* entity = found.value();
    const Predicate* predicate = request.predicate().get();
    if (auto bad = predicate ? unknownKeyPath(*predicate, *entity) : std::nullopt)
        return storeError(kFetchErrorCode, "The key " + *bad + " is not a property of " + entity->name() + " or what it relates to");
    for (const auto& descriptor : request.sortDescriptors()) {
        if (auto bad = unknownKeyPath(Predicate::Expression::keyPath(descriptor.key()).components(), *entity))
            return storeError(kFetchErrorCode, "The sort key " + *bad + " is not a property of " + entity->name());
    }

    FetchPlan plan { entity, predicate, SQLQuery(*entity), false, false, false, std::nullopt, {}, {} };
    auto& query = plan.query;
    plan.predicateInSQL = query.setPredicate(predicate);
    plan.sortInSQL = query.setSortDescriptors(request.sortDescriptors());
    if (!plan.predicateInSQL || !plan.sortInSQL) {
        // Something without an SQL form: read the entity's rows and do the rest in memory.
        query = SQLQuery(*entity);
        if (plan.predicateInSQL)
            plan.predicateInSQL = query.setPredicate(predicate);
        plan.sortInSQL = false;
    }
    plan.pending = request.includesPendingChanges() && hasPendingChangesFor(*entity);
    if (!predicate)
        return plan;
    PredicateReach reach;
    collectReach(*predicate, *entity, reach);
    for (const auto& [path, step] : reach.steps) {
        // A reference compared only by its ID needs no read of the object.
        if (!step.attributes.empty() || !step.toOneSlots.empty() || step.anyChange)
            plan.followedPaths.push_back(path);
    }
    if (plan.predicateInSQL && request.includesPendingChanges() && !m_changed.empty() && !planStaleRows(plan, reach)) {
        // The changes cannot be traced to the rows they concern: every row is decided in memory.
        plan.pending = true;
        plan.predicateInSQL = false;
        plan.staleQuery.reset();
        query = SQLQuery(*entity);
        plan.sortInSQL = query.setSortDescriptors(request.sortDescriptors());
    }
    return plan;
}

bool ManagedObjectContext::planStaleRows(FetchPlan& plan, const PredicateReach& reach) const
{
    if (reach.readsToMany && (!m_joinAdded.empty() || !m_joinRemoved.empty()))
        return false;
    if (std::any_of(reach.pastToMany.begin(), reach.pastToMany.end(), [&](const auto* other) { return hasPendingChangesFor(*other); }))
        return false;
    // A fetched row's answer can differ from the store's only if, walking its path in memory,
    // some object reads differently from its saved row: the first such object is on the saved
    // path too (the path agrees up to it), so the rows that reach it through the store's columns
    // are all the rows concerned. Inserted objects cannot be named by a saved row.
    auto readsDifferently = [](const ManagedObject& object, const PredicateReach::Step& step) {
        if (object.m_deleted || step.anyChange)
            return true;
        if (!object.m_dirty || !object.m_committed)
            return false;
        const auto& committed = *object.m_committed;
        for (auto index : step.attributes) {
            const auto& now = object.m_values[index];
            const auto& saved = committed.values[index];
            if (!(now == saved) || now.type() != saved.type())
                return true;
        }
        return std::any_of(step.toOneSlots.begin(), step.toOneSlots.end(),
            [&](auto slot) { return object.m_toOne[slot] != committed.toOne[slot]; });
    };
    std::vector<Predicate::Pointer> concerned;
    for (const auto& [path, step] : reach.steps) {
        std::vector<ObjectID> changed;
        for (const auto& object : m_changed) {
            if (&object->entity() == step.entity && !object->m_inserted && !object->m_gone && readsDifferently(*object, step))
                changed.push_back(object->m_id);
        }
        if (!changed.empty())
            concerned.push_back(Predicate::format("%K IN %@", { path, changed }));
    }
    if (concerned.empty())
        return true;
    auto staleQuery = SQLQuery(*plan.entity);
    if (!staleQuery.setPredicate(Predicate::orPredicate(std::move(concerned)).get()))
        return false;
    plan.staleQuery = std::move(staleQuery);
    plan.pending = true;
    return true;
}

ns::Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::readObjects(FetchPlan& plan, const FetchRequest& request)
{
    const bool memoryPass = plan.memoryPass();
    const auto& entity = *plan.entity;
    // The objects are made as the statement steps, each straight from the row just read (no
    // copy of the rows is kept meanwhile).
    std::vector<std::shared_ptr<ManagedObject>> objects;
    // While deletions wait for the save, a row read may lose a reference and so become a changed
    // object, which must be registered at once (invariant 1): no deferring then.
    const bool defer = m_pendingDeletions == 0;
    const std::size_t registeredBefore = m_registered.size();
    // Past a few thousand rows the fetch is a large one: its further objects are made in an arena
    // of its own (see ObjectArena), which spares the kernel most of the page faults. Small fetches,
    // whose objects may well outlive one another, stay on the heap.
    constexpr std::size_t kArenaAfterRows = 4096;
    ObjectArena arena;
    auto status = m_coordinator->visitRows(entity, plan.query, memoryPass ? 0 : request.fetchLimit(),
        memoryPass ? 0 : request.fetchOffset(), [&](const SelectedRow& row) {
            objects.push_back(materialize(entity, row, defer, objects.size() >= kArenaAfterRows ? &arena : nullptr));
        });
    // Indexed in one go, the count known: the position table grows once.
    registerMaterialized(registeredBefore);
    if (!status.ok())
        return status.error();
    if (plan.staleQuery) {
        // Indexed already, so a row both statements read is found and made once.
        std::vector<std::shared_ptr<ManagedObject>> stale;
        const std::size_t staleBefore = m_registered.size();
        status = m_coordinator->visitRows(entity, *plan.staleQuery, 0, 0,
            [&](const SelectedRow& row) { stale.push_back(materialize(entity, row, defer, nullptr)); });
        registerMaterialized(staleBefore);
        if (!status.ok())
            return status.error();
        for (const auto& object : stale)
            plan.stale.insert(object->m_id);
        std::unordered_set<ObjectID, ObjectIDHash> readAlready;
        for (const auto& object : objects) {
            if (plan.stale.count(object->m_id))
                readAlready.insert(object->m_id);
        }
        for (auto& object : stale) {
            if (!readAlready.count(object->m_id))
                objects.push_back(std::move(object));
        }
    }
    // Once per fetch rather than per row: every object just read is held, so a sweep in the middle
    // would walk them all and drop none of them. When the objects this fetch registered are at
    // least half of the map, it is within twice what is alive anyway: a sweep would touch every
    // object only to keep them all, so the next one is put off instead.
    const std::size_t added = m_registered.size() - registeredBefore;
    if (added * 2 >= m_registered.size())
        m_sweepThreshold = std::max(m_sweepThreshold, m_registered.size() * 2);
    else
        sweepIfDue();
    return objects;
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::finishInMemory(const FetchPlan& plan, const FetchRequest& request,
    std::vector<std::shared_ptr<ManagedObject>> objects) const
{
    const auto* predicate = plan.predicate;
    std::vector<std::shared_ptr<ManagedObject>> result;
    std::unordered_set<ObjectID, ObjectIDHash> included;
    for (auto& object : objects) {
        if (plan.pending && (object->m_deleted || object->m_gone))
            continue;
        if (plan.evaluatesInMemory(*object) && !predicate->evaluateWithObject(*object))
            continue;
        included.insert(object->m_id);
        result.push_back(std::move(object));
    }
    if (plan.pending) {
        for (const auto& object : m_changed) {
            if (&object->entity() != plan.entity || object->m_deleted || included.count(object->m_id))
                continue;
            if (predicate && !predicate->evaluateWithObject(*object))
                continue;
            result.push_back(object);
        }
    }
    // Sort as the store would have: the descriptors in order, nil first, then the object IDs in the
    // direction of the last descriptor.
    const auto& descriptors = request.sortDescriptors();
    std::vector<std::vector<std::string>> paths;
    for (const auto& descriptor : descriptors)
        paths.push_back(Predicate::Expression::keyPath(descriptor.key()).components());
    std::vector<std::pair<std::vector<ManagedObject::KeyPathItem>, std::shared_ptr<ManagedObject>>> keyed;
    keyed.reserve(result.size());
    for (auto& object : result) {
        std::vector<ManagedObject::KeyPathItem> keys;
        for (std::size_t i = 0; i < descriptors.size(); ++i)
            keys.push_back(object->sortKey(paths[i]));
        keyed.emplace_back(std::move(keys), std::move(object));
    }
    const bool keysAscending = primaryKeysAscending(descriptors);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            const int c = ManagedObject::compareSortKeys(x.first[i], y.first[i]);
            if (c != 0)
                return descriptors[i].ascending() ? c < 0 : c > 0;
        }
        return keysAscending ? x.second->m_id < y.second->m_id : y.second->m_id < x.second->m_id;
    });
    result.clear();
    std::size_t offset = request.fetchOffset();
    for (std::size_t i = offset; i < keyed.size(); ++i) {
        if (request.fetchLimit() && result.size() >= request.fetchLimit())
            break;
        result.push_back(std::move(keyed[i].second));
    }
    return result;
}

ns::Result<std::vector<std::shared_ptr<ManagedObject>>> ManagedObjectContext::executeFetchRequest(const FetchRequest& request)
{
    return fetchObjects(request, false);
}

ns::Result<std::vector<ObjectID>> ManagedObjectContext::executeFetchRequestForIDs(const FetchRequest& request)
{
    auto objects = fetchObjects(request, false);
    if (!objects.ok())
        return objects.error();
    std::vector<ObjectID> ids;
    ids.reserve(objects.value().size());
    for (const auto& object : objects.value())
        ids.push_back(object->m_id);
    return ids;
}

ns::Result<std::size_t> ManagedObjectContext::countForFetchRequest(const FetchRequest& request)
{
    checkThread();
    auto plan = planFetch(request);
    if (!plan)
        return plan.error();
    // The store counts alone when no unsaved change can alter its answer.
    const auto& entity = *plan.value().entity;
    SQLQuery query(entity);
    if (!plan.value().pending && plan.value().predicateInSQL && !request.fetchLimit() && !request.fetchOffset()
        && query.setPredicate(request.predicate().get())) {
        auto count = m_coordinator->countRows(entity, query);
        if (!count.ok())
            return count.error();
        return static_cast<std::size_t>(count.value());
    }
    auto objects = fetchObjects(request, true);
    if (!objects.ok())
        return objects.error();
    return objects.value().size();
}

ns::Result<std::vector<ns::Value::Dictionary>> ManagedObjectContext::executeFetchRequestForDictionaries(const FetchRequest& request)
{
    checkThread();
    auto found = fetchedEntity(m_coordinator, request);
    if (!found)
        return found.error();
    const auto* entity = found.value();
    SQLQuery query(*entity);
    if (!query.setPredicate(request.predicate().get()) || !query.setSortDescriptors(request.sortDescriptors())
        || !query.setGroupBy(request.propertiesToGroupBy()))
        return storeError(kFetchErrorCode, "The dictionary fetch has a condition, sort key or group the store cannot evaluate");
    if (request.propertiesToFetch().empty())
        return storeError(kFetchErrorCode, "A dictionary fetch needs properties to fetch");
    for (const auto& property : request.propertiesToFetch()) {
        if (!query.addResultColumn(property))
            return storeError(kFetchErrorCode, "The property " + property + " cannot be fetched as a value");
    }
    return m_coordinator->fetchDictionaries(*entity, query, request.fetchLimit(), request.fetchOffset());
}

ns::Result<std::shared_ptr<ManagedObject>> ManagedObjectContext::existingObjectWithID(const ObjectID& id)
{
    checkThread();
    if (auto object = objectRegisteredForID(id); object && !object->m_gone)
        return object;
    if (auto object = objectForID(id))
        return object;
    return storeError(kReferentialIntegrityErrorCode, "No object with the ID " + id.URIRepresentation() + " exists in the store");
}

void ManagedObjectContext::refreshObject(const std::shared_ptr<ManagedObject>& object, bool mergeChanges)
{
    checkThread();
    if (!object || object->m_context != this || object->m_inserted || !m_coordinator)
        return;
    auto row = m_coordinator->fetchRow(object->entity(), object->m_id.primaryKey());
    if (!row.ok())
        return;
    if (!row.value()) {
        markGone(object);
        return;
    }
    if (!mergeChanges && object->m_deleted) {
        object->m_deleted = false;
        m_changed.erase(object);
    }
    applyRow(*object, row.value()->values, row.value()->toOne, mergeChanges);
}

std::vector<std::shared_ptr<ManagedObject>> ManagedObjectContext::prefetchRelationships(
    const std::vector<std::shared_ptr<ManagedObject>>& objects, const std::vector<std::string>& keyPaths)
{
    checkThread();
    std::vector<std::shared_ptr<ManagedObject>> held;
    std::vector<const ManagedObject*> from;
    std::unordered_set<ObjectID, ObjectIDHash> seen;
    std::vector<ObjectID> unread;
    for (const auto& keyPath : keyPaths) {
        // Each step starts from the objects the one before reached (the first from `objects`).
        bool first = true;
        for (std::size_t begin = 0; begin <= keyPath.size();) {
            const ManagedObject* sample
                = first ? (objects.empty() ? nullptr : objects.front().get()) : (from.empty() ? nullptr : from.front());
            if (!sample)
                break;
            const auto end = std::min(keyPath.find('.', begin), keyPath.size());
            const auto* relationship = sample->entity().relationshipNamed(std::string_view(keyPath).substr(begin, end - begin));
            begin = end + 1;
            if (!relationship || relationship->toMany)
                break;
            const auto slot = static_cast<std::size_t>(relationship->toOneIndex);
            seen.clear();
            unread.clear();
            const std::size_t before = held.size();
            auto reach = [&](const ManagedObject& object) {
                const auto& id = object.m_toOne[slot];
                if (id.isNull() || !seen.insert(id).second)
                    return;
                if (auto registered = objectRegisteredForID(id))
                    held.push_back(std::move(registered));
                else if (!id.isTemporaryID())
                    unread.push_back(id);
            };
            if (first) {
                for (const auto& object : objects)
                    reach(*object);
            } else {
                for (const auto* object : from)
                    reach(*object);
            }
            if (!unread.empty()) {
                FetchRequest request(relationship->destination->name());
                request.setPredicate(Predicate::format("SELF IN %@", { Predicate::Argument(unread) }));
                if (auto read = fetchObjects(request, false); read.ok())
                    held.insert(held.end(), std::make_move_iterator(read.value().begin()), std::make_move_iterator(read.value().end()));
            }
            from.clear();
            for (std::size_t i = before; i < held.size(); ++i)
                from.push_back(held[i].get());
            first = false;
        }
    }
    return held;
}

} // namespace cd
