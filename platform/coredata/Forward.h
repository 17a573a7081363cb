#pragma once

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
struct IndexPath;

} // namespace cd
