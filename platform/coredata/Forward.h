/*
 * Declares the object graph's types by name, so headers that only point or refer to them need not
 * include their definitions.
 */
#pragma once

#include <foundation/IndexPath.h>

namespace cd {

class AttributeDescription;
class RelationshipDescription;
class EntityDescription;
class ManagedObjectModel;
class ObjectID;
class PersistentStoreCoordinator;
class ManagedObjectContext;
class ManagedObject;
class Predicate;
class SortDescriptor;
class FetchRequest;
class FetchedResultsController;
class FetchedResultsControllerDelegate;
struct SaveChanges;

using IndexPath = ns::IndexPath;

} // namespace cd
