/*
 * Turns a line-based text into a linked model of entities, attributes, relationships and indexes,
 * and identifies it by a hash. Loading picks a version file, splits its lines into tokens and
 * appends the declarations to the entity opened last; only when all lines are read does a final
 * pass link names to pointers, choose how relationships are stored and build the canonical text
 * and the hash. That order matters, since the links point into vectors that must not grow
 * afterwards. Properties are found by name through one list holding their kind and index, and a
 * store is matched to a model by the hash in its metadata.
 */
#include <coredata/ManagedObjectModel.h>

#include <coredata/ManagedObject.h>
#include <coredata/ManagedObjectContext.h>
#include <coredata/ObjectID.h>
#include <coredata/PropertyKey.h>
#include <coredata/StoreError.h>
#include <foundation/Digest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace cd {

// These are the words parseType() reads, and they go into the hashed text as well: changing one
// changes the version hash of the models that use that type.
const char* attributeTypeName(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer:
        return "integer";
    case AttributeType::Double:
        return "double";
    case AttributeType::Boolean:
        return "boolean";
    case AttributeType::String:
        return "string";
    case AttributeType::Date:
        return "date";
    case AttributeType::Binary:
        return "binary";
    }
    return "string";
}

// Attributes and relationships share one list of names, so the kind is checked before the index is
// used: a relationship's name gives null here.
const AttributeDescription* EntityDescription::attributeNamed(std::string_view name) const
{
    const auto* property = propertyNamed(name);
    if (!property || property->kind != Property::Kind::Attribute)
        return nullptr;
    return &m_attributes[static_cast<std::size_t>(property->index)];
}

const RelationshipDescription* EntityDescription::relationshipNamed(std::string_view name) const
{
    const auto* property = propertyNamed(name);
    if (!property || property->kind != Property::Kind::Relationship)
        return nullptr;
    return &m_relationships[static_cast<std::size_t>(property->index)];
}

// Linear search in declaration order. An absent name gives m_properties.size(), which callers must
// test for before indexing.
std::size_t EntityDescription::positionOf(std::string_view name) const
{
    std::size_t position = 0;
    while (position < m_properties.size() && m_properties[position].first != name)
        ++position;
    return position;
}

const EntityDescription::Property* EntityDescription::propertyNamed(std::string_view name) const
{
    const std::size_t position = positionOf(name);
    return position < m_properties.size() ? &m_properties[position].second : nullptr;
}

namespace {

// Relaxed order is enough for this counter, since only the uniqueness of the numbers matters. It
// starts at 1, so the first entity does not get serial 0.
std::atomic<std::uint64_t> s_nextEntitySerial { 1 };

} // namespace

EntityDescription::EntityDescription()
    : m_serial(s_nextEntitySerial.fetch_add(1, std::memory_order_relaxed))
{ }

// Finds the property by name and leaves the answer in the key, tagged with this entity's serial,
// so that one key can remember positions for several entities.
const EntityDescription::Property* EntityDescription::resolveProperty(const PropertyKey& key) const
{
    const std::size_t found = positionOf(key.name());
    if (found == m_properties.size())
        return nullptr; // unknown keys are the caller's error path; nothing to remember
    // Stored one-based, so the position bits of a remembered entry are never zero: the third
    // property, at index 2, is kept as 3.
    const auto position = static_cast<std::uint64_t>(found) + 1;
    // A larger position would spill into the serial's bits. Such a property is still returned
    // below, only not remembered.
    if (position <= PropertyKey::kPositionMask) {
        // Another thread may write the same slot meanwhile: one of the two entries survives,
        // the other entity resolves by name once more.
        const std::uint32_t next = key.m_nextSlot.fetch_add(1, std::memory_order_relaxed);
        // Slots are filled in turn, the oldest giving way. Serial 5 and position 3 are packed as
        // (5 << kPositionBits) | 3 in one atomic store, so a reader cannot see the serial of one
        // entity with the position of another.
        key.m_slots[next % PropertyKey::kRemembered].store((m_serial << PropertyKey::kPositionBits) | position, std::memory_order_relaxed);
    }
    return &m_properties[found].second;
}

// A factory set through setFactoryForEntity() decides which class is made; without one the object
// is a plain ManagedObject.
std::shared_ptr<ManagedObject> EntityDescription::makeObject(std::size_t slotBytes, std::byte** slots, ObjectArena* arena) const
{
    if (m_factory)
        return m_factory(slotBytes, slots, arena);
    return makeManagedObject<ManagedObject>(slotBytes, slots, arena);
}

std::shared_ptr<ManagedObject> EntityDescription::insertNewObjectForEntityForName(std::string_view entityName,
    ManagedObjectContext& context)
{
    return context.insertNewObjectForEntityForName(entityName);
}

namespace {

// Splits a line at white space and drops a comment from '#' on, except inside quotes. For example,
// attribute title string default "a # b" gives five tokens, the last one with its quotes and the
// '#' kept. A blank line or one with only a comment gives no tokens, which parse() skips.
std::vector<std::string> tokenize(std::string_view line)
{
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '#')
            break;
        // The cast is needed because isspace() is undefined for negative char values, which bytes
        // above 127 can be. A carriage return counts as space, so lines ending in CR LF read the
        // same.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '"') {
            // A quoted string keeps its quotes so that the default parser knows it is text.
            std::string token = "\"";
            ++i;
            while (i < line.size() && line[i] != '"') {
                // A backslash makes the next character literal, so \" does not end the string. The
                // backslash itself is dropped here, and parseDefault() has no escapes left to
                // undo.
                if (line[i] == '\\' && i + 1 < line.size())
                    ++i;
                token += line[i++];
            }
            ++i;
            tokens.push_back(token + "\"");
            continue;
        }
        std::size_t start = i;
        // A bare word runs to the next space or '#'. Commas stay in it, which is why parseIndex()
        // splits again.
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#')
            ++i;
        tokens.emplace_back(line.substr(start, i - start));
    }
    return tokens;
}

std::optional<AttributeType> parseType(std::string_view word)
{
    static constexpr std::pair<const char*, AttributeType> kTypes[] = {
        { "integer", AttributeType::Integer },
        { "double", AttributeType::Double },
        { "boolean", AttributeType::Boolean },
        { "string", AttributeType::String },
        { "date", AttributeType::Date },
        { "binary", AttributeType::Binary },
    };
    for (const auto& [name, type] : kTypes) {
        if (word == name)
            return type;
    }
    return std::nullopt;
}

// No result means the token does not fit the type, while "nil" is a valid default for each type
// and gives a null value. The two must stay apart, as parseAttribute() reports only the first as
// an error.
std::optional<ns::Value> parseDefault(AttributeType type, const std::string& token)
{
    if (token == "nil")
        return ns::Value();
    // Quoted text fits only a string attribute: default "5" on an integer is refused rather than
    // converted. The outer quotes added by tokenize() are cut off.
    if (token.size() >= 2 && token.front() == '"') {
        if (type != AttributeType::String)
            return std::nullopt;
        return ns::Value(token.substr(1, token.size() - 2));
    }
    switch (type) {
    case AttributeType::Boolean:
        if (token == "YES" || token == "true" || token == "1")
            return ns::Value(true);
        if (token == "NO" || token == "false" || token == "0")
            return ns::Value(false);
        return std::nullopt;
    case AttributeType::Integer: {
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        // The whole token must be a number: "12x" stops before the end and is refused, and a value
        // outside 64 bits sets the error code.
        if (ec != std::errc() || end != token.data() + token.size())
            return std::nullopt;
        return ns::Value(value);
    }
    case AttributeType::Double:
    case AttributeType::Date: {
        char* end = nullptr;
        double value = std::strtod(token.c_str(), &end);
        // The empty token needs its own test, because strtod() stops at its start, which is also
        // its end.
        if (token.empty() || end != token.c_str() + token.size())
            return std::nullopt;
        if (type == AttributeType::Date)
            return ns::Value(ns::Date(value));
        return ns::Value(value);
    }
    // Text without quotes is no string default, and a binary attribute can have no default but
    // nil.
    case AttributeType::String:
    case AttributeType::Binary:
        return std::nullopt;
    }
    return std::nullopt;
}

// Writes a default in the form that tokenize() and parseDefault() read back to the same value.
std::string formatDefault(const ns::Value& value)
{
    switch (value.type()) {
    case ns::Value::Type::Bool:
        return value.asBool() ? "YES" : "NO";
    case ns::Value::Type::Integer:
        return std::to_string(value.asInteger());
    case ns::Value::Type::Real: {
        char buffer[64];
        // Seventeen significant digits are enough to recover a double exactly; 0.1 is written as
        // 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.17g", value.asReal());
        return buffer;
    }
    case ns::Value::Type::Date: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.17g", value.asDate().timeIntervalSinceReferenceDate());
        return buffer;
    }
    case ns::Value::Type::String: {
        std::string out = "\"";
        for (char c : value.asString()) {
            // Quotes and backslashes get a backslash, the escape that tokenize() removes again.
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }
    default:
        return "nil";
    }
}

// The words match those parseRelationship() accepts. They appear in the canonical text but not in
// the hashed one.
const char* deleteRuleName(DeleteRule rule)
{
    switch (rule) {
    case DeleteRule::Nullify:
        return "nullify";
    case DeleteRule::Cascade:
        return "cascade";
    case DeleteRule::Deny:
        return "deny";
    }
    return "nullify";
}

ns::Error modelError(const std::string& version, int line, const std::string& message)
{
    std::string where = version.empty() ? std::string("model") : version;
    return storeError(kModelErrorCode, where + ", line " + std::to_string(line) + ": " + message);
}

// The flag tells whether the file could be opened, so an empty file is a success with empty text.
// Binary mode keeps the bytes as they are.
std::string readFile(const std::string& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string trim(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    return text.substr(start);
}

// The number of a version file's stem ("Zodozozo 2" -> 2); nullopt without one.
std::optional<int> versionNumber(const std::string& stem)
{
    auto space = stem.rfind(' ');
    if (space == std::string::npos)
        return std::nullopt;
    int number = 0;
    const char* first = stem.data() + space + 1;
    const char* last = stem.data() + stem.size();
    auto [end, error] = std::from_chars(first, last, number);
    // The digits must reach the end of the stem: "Box 12" gives 12, while "Box 2b" and a stem
    // ending in a space give nothing.
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return number;
}

} // namespace

// Accepts a single model file or a folder of versions. In a folder, the file "current" holds the
// name of the version to load, and white space around that name is ignored.
ns::Result<std::shared_ptr<ManagedObjectModel>> ManagedObjectModel::initWithContentsOfURL(const std::string& path)
{
    namespace fs = std::filesystem;
    // With an error code the directory test does not throw. A path that does not exist counts as
    // no folder and fails below as an unreadable file.
    std::error_code ec;
    std::string file = path;
    if (fs::is_directory(path, ec)) {
        bool ok = false;
        std::string current = trim(readFile((fs::path(path) / "current").string(), ok));
        if (!ok || current.empty())
            return storeError(kModelErrorCode, "The model folder has no current version", path);
        file = (fs::path(path) / current).string();
    }
    bool ok = false;
    std::string text = readFile(file, ok);
    if (!ok)
        return storeError(kModelErrorCode, "The model file cannot be read", file);
    // The history: the versions beside it in a model folder whose number is lower.
    std::vector<std::string> olderVersions;
    auto number = versionNumber(fs::path(file).stem().string());
    if (fs::path(file).parent_path().extension() == ".momd" && number) {
        // If "Box 3.model" is loaded from a .momd folder, versions 1 and 2 are collected and
        // version 4 is not. The order in which the folder lists them does not matter, because
        // their hashes are only searched for a match.
        for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path(), ec)) {
            auto other = versionNumber(entry.path().stem().string());
            if (entry.path().extension() != ".model" || !other || *other >= *number)
                continue;
            bool read = false;
            olderVersions.push_back(readFile(entry.path().string(), read));
            if (!read)
                return storeError(kModelErrorCode, "The model file cannot be read", entry.path().string());
        }
    }
    return parse(text, fs::path(file).stem().string(), olderVersions);
}

// One declaration per line: "entity", then its "attribute", "relationship" and "index" lines.
// Each declaration's reader returns what is wrong with it, which parse() places at its line.
ns::Result<std::shared_ptr<ManagedObjectModel>> ManagedObjectModel::parse(std::string_view text, std::string versionName,
    const std::vector<std::string>& olderVersions)
{
    std::shared_ptr<ManagedObjectModel> model(new ManagedObjectModel());
    // Older versions are parsed in full just for their hashes, and the models are then dropped.
    // They are given no older versions of their own, so the recursion ends after one level. An
    // older text that does not parse fails the whole load.
    for (const auto& older : olderVersions) {
        auto parsed = parse(older, versionName + " (an earlier version)");
        if (!parsed.ok())
            return parsed.error();
        model->m_olderVersionHashes.push_back(parsed.value()->versionHash());
    }
    model->m_versionName = versionName;
    EntityDescription* entity = nullptr;
    int lineNumber = 0;
    std::size_t position = 0;
    while (position <= text.size()) {
        std::size_t end = text.find('\n', position);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(position, end - position);
        // Steps over the newline. After the last line this is size + 1, which ends the loop.
        position = end + 1;
        ++lineNumber;
        auto tokens = tokenize(line);
        if (tokens.empty())
            continue;
        const std::string& keyword = tokens[0];
        if (keyword == "entity") {
            if (tokens.size() != 2)
                return modelError(versionName, lineNumber, "expected: entity <Name>");
            if (model->entityNamed(tokens[1]))
                return modelError(versionName, lineNumber, "entity " + tokens[1] + " declared twice");
            model->m_entities.push_back(std::unique_ptr<EntityDescription>(new EntityDescription()));
            // Stays valid while further entities are added, since the vector holds pointers and
            // growing it does not move the entities themselves.
            entity = model->m_entities.back().get();
            entity->m_name = tokens[1];
            continue;
        }
        if (!entity)
            return modelError(versionName, lineNumber, "a property outside an entity");
        if (auto wrong = parseDeclaration(*entity, tokens))
            return modelError(versionName, lineNumber, *wrong);
    }
    // Runs after the last line, so a relationship may name an entity declared further down.
    if (auto error = model->resolve())
        return *error;
    return model;
}

// A returned string is the error message; no value means the declaration was added to the entity.
std::optional<std::string> ManagedObjectModel::parseDeclaration(EntityDescription& entity, const std::vector<std::string>& tokens)
{
    const std::string& keyword = tokens[0];
    // Handled before the checks below because an index line has no name of its own and may be just
    // two tokens long, as in "index title".
    if (keyword == "index")
        return parseIndex(entity, tokens);
    if (tokens.size() < 3)
        return "incomplete declaration";
    const std::string& name = tokens[1];
    // Attributes and relationships share one set of names. The prefix "Z_" is kept back because
    // the index and join table names made here start with it.
    if (entity.propertyNamed(name) || name == "self" || name.starts_with("Z_"))
        return "property name " + name + " is taken or reserved";
    if (keyword == "attribute")
        return parseAttribute(entity, tokens);
    if (keyword == "relationship")
        return parseRelationship(entity, tokens);
    return "unknown declaration " + keyword;
}

std::optional<std::string> ManagedObjectModel::parseIndex(EntityDescription& entity, const std::vector<std::string>& tokens)
{
    // "index a, b, c": the commas may stand alone or stick to the names.
    IndexDescription index;
    // Joining the tokens with spaces makes the placement of commas irrelevant: "a," "b" ",c"
    // becomes "a, b ,c " and splits into a, b and c.
    std::string names;
    for (std::size_t i = 1; i < tokens.size(); ++i)
        names += tokens[i] + " ";
    std::string current;
    auto flush = [&]() -> bool {
        current = trim(current);
        // An empty piece comes from a doubled, leading or trailing comma, or from a line without
        // columns. A space left inside a piece means a missing comma, as in "a b".
        if (current.empty() || current.find(' ') != std::string::npos)
            return false;
        index.columns.push_back(current);
        current.clear();
        return true;
    };
    for (char c : names) {
        if (c == ',') {
            if (!flush())
                return "expected: index <property>, <property>, ...";
        } else {
            current += c;
        }
    }
    if (!flush())
        return "expected: index <property>, <property>, ...";
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (index.columns[i] == index.columns[j])
                return "index names " + index.columns[i] + " twice";
        }
    }
    // The order of columns counts, so "a, b" and "b, a" are two different indexes.
    for (const auto& other : entity.m_indexes) {
        if (other.columns == index.columns)
            return "index declared twice";
    }
    // Columns a and b of entity Box give Z_IDX_Box_a_b. Whether the columns exist is checked in
    // resolve(), as an index line may come before the properties it names.
    index.name = "Z_IDX_" + entity.m_name;
    for (const auto& column : index.columns)
        index.name += "_" + column;
    entity.m_indexes.push_back(std::move(index));
    return std::nullopt;
}

std::optional<std::string> ManagedObjectModel::parseAttribute(EntityDescription& entity, const std::vector<std::string>& tokens)
{
    AttributeDescription attribute;
    attribute.name = tokens[1];
    auto type = parseType(tokens[2]);
    if (!type)
        return "unknown attribute type " + tokens[2];
    attribute.type = *type;
    // Flags may come in any order, and of two that conflict the later one wins. A "default" with
    // no value after it falls through to the unknown flag error.
    for (std::size_t i = 3; i < tokens.size(); ++i) {
        if (tokens[i] == "required") {
            attribute.optional = false;
        } else if (tokens[i] == "optional") {
            attribute.optional = true;
        } else if (tokens[i] == "indexed") {
            attribute.indexed = true;
        } else if (tokens[i] == "default" && i + 1 < tokens.size()) {
            auto value = parseDefault(attribute.type, tokens[++i]);
            if (!value)
                return "bad default value " + tokens[i];
            attribute.defaultValue = *value;
        } else {
            return "unknown attribute flag " + tokens[i];
        }
    }
    // The size before the push is the index of the new element, 0 for the first. The entry in
    // m_properties must be made before the move below, which empties the name it copies.
    attribute.index = static_cast<int>(entity.m_attributes.size());
    entity.m_properties.push_back({ attribute.name, { EntityDescription::Property::Kind::Attribute, attribute.index } });
    entity.m_attributes.push_back(std::move(attribute));
    return std::nullopt;
}

// Destination and inverse are kept as plain names here; resolve() turns them into pointers and
// checks them.
std::optional<std::string> ManagedObjectModel::parseRelationship(EntityDescription& entity, const std::vector<std::string>& tokens)
{
    if (tokens.size() < 4 || (tokens[2] != "to-one" && tokens[2] != "to-many"))
        return "expected: relationship <name> to-one|to-many <Entity>";
    RelationshipDescription relationship;
    relationship.name = tokens[1];
    relationship.toMany = tokens[2] == "to-many";
    relationship.destinationEntityName = tokens[3];
    for (std::size_t i = 4; i < tokens.size(); ++i) {
        if (tokens[i] == "required") {
            relationship.optional = false;
        } else if (tokens[i] == "optional") {
            relationship.optional = true;
        } else if (tokens[i] == "inverse" && i + 1 < tokens.size()) {
            relationship.inverseName = tokens[++i];
        } else if (tokens[i] == "delete" && i + 1 < tokens.size()) {
            const auto& rule = tokens[++i];
            if (rule == "nullify")
                relationship.deleteRule = DeleteRule::Nullify;
            else if (rule == "cascade")
                relationship.deleteRule = DeleteRule::Cascade;
            else if (rule == "deny")
                relationship.deleteRule = DeleteRule::Deny;
            else
                return "unknown delete rule " + rule;
        } else {
            return "unknown relationship flag " + tokens[i];
        }
    }
    auto index = static_cast<int>(entity.m_relationships.size());
    entity.m_properties.push_back({ relationship.name, { EntityDescription::Property::Kind::Relationship, index } });
    entity.m_relationships.push_back(std::move(relationship));
    return std::nullopt;
}

// Returns an error, or no value once the model is complete. It stops at the first problem found,
// and parse() then gives up the model.
std::optional<ns::Error> ManagedObjectModel::resolve()
{
    // Sorting by name makes the canonical text and the hash independent of the order in which
    // entities were declared.
    std::sort(m_entities.begin(), m_entities.end(), [](const auto& a, const auto& b) { return a->name() < b->name(); });
    for (auto& entity : m_entities) {
        entity->m_internedName = ObjectID::intern(entity->m_name);
        entity->m_toOne.clear();
        for (auto& relationship : entity->m_relationships) {
            // From here on pointers lead to entities and into their m_relationships, so no
            // relationship may be added later: a growing vector would leave them dangling.
            relationship.entity = entity.get();
            relationship.destination = entityNamed(relationship.destinationEntityName);
            if (!relationship.destination)
                return storeError(kModelErrorCode,
                    entity->name() + "." + relationship.name + ": unknown entity " + relationship.destinationEntityName);
            if (!relationship.inverseName.empty()) {
                // The two sides must name each other and each other's entity. The test compares
                // names from the declarations, not resolved pointers, so it works even when the
                // other side has not been visited yet. A relationship that is its own inverse
                // passes too.
                relationship.inverse = relationship.destination->relationshipNamed(relationship.inverseName);
                if (!relationship.inverse || relationship.inverse->destinationEntityName != entity->name()
                    || (relationship.inverse->inverseName != relationship.name))
                    return storeError(kModelErrorCode,
                        entity->name() + "." + relationship.name + ": the inverse must name this relationship back");
            }
        }
    }
    for (auto& entity : m_entities) {
        for (auto& relationship : entity->m_relationships) {
            // A to-one takes the next slot in m_toOne. That slot number is the index under which
            // objects keep the reference, so it follows the declaration order of the to-one
            // relationships alone.
            if (!relationship.toMany) {
                relationship.storage = RelationshipDescription::Storage::Column;
                relationship.toOneIndex = static_cast<int>(entity->m_toOne.size());
                entity->m_toOne.push_back(&relationship);
            } else if (relationship.inverse && !relationship.inverse->toMany) {
                // The other side is a to-one and already stores the link in its column, so nothing
                // is stored for this side.
                relationship.storage = RelationshipDescription::Storage::Derived;
            } else {
                relationship.storage = RelationshipDescription::Storage::JoinTable;
                // Both sides of a many-to-many share one table, named after the side that sorts
                // first; that side's key is column "a".
                std::string self = entity->name() + "_" + relationship.name;
                // With Book.tags and Tag.books as inverses, both sides compare "Book_tags" with
                // "Tag_books" and arrive at the table Z_Book_tags, where Book's key is column "a".
                // Without an inverse the other name is empty and the relationship gets a table of
                // its own.
                std::string other
                    = relationship.inverse ? relationship.destination->name() + "_" + relationship.inverse->name : std::string();
                // Equality occurs when a relationship is its own inverse; it then counts as the
                // first side.
                bool selfFirst = other.empty() || self <= other;
                relationship.joinTable = "Z_" + (selfFirst ? self : other);
                relationship.joinSourceIsA = selfFirst;
            }
        }
        // Known only now that every property is declared.
        for (const auto& index : entity->m_indexes) {
            for (const auto& column : index.columns) {
                const auto* relationship = entity->relationshipNamed(column);
                // A to-one relationship can be indexed because it has a column in the entity's
                // table; a to-many has none.
                if (!entity->attributeNamed(column) && !(relationship && !relationship->toMany))
                    return storeError(kModelErrorCode,
                        entity->name() + ": the index " + index.name + " names " + column
                            + ", which is neither an attribute nor a to-one relationship");
            }
        }
    }

    // Canonical text: the model as a store remembers it. The hash form leaves out what does not
    // change the storage shape.
    std::string canonical;
    // Takes entity and property names, types, required marks, destinations and inverses. Indexes,
    // defaults and delete rules go only into the canonical text, so changing one of them leaves
    // the version hash as it was.
    std::string hashForm;
    for (const auto& entity : m_entities) {
        canonical += "entity " + entity->name() + "\n";
        hashForm += "entity " + entity->name() + "\n";
        std::vector<const AttributeDescription*> attributes;
        for (const auto& attribute : entity->m_attributes)
            attributes.push_back(&attribute);
        // Pointers are sorted, not the attributes themselves, because the indexes in m_properties
        // rely on the declaration order. The sort keeps the hash the same when attribute lines
        // change places.
        std::sort(attributes.begin(), attributes.end(), [](auto* a, auto* b) { return a->name < b->name; });
        for (const auto* attribute : attributes) {
            std::string shape
                = "    attribute " + attribute->name + " " + attributeTypeName(attribute->type) + (attribute->optional ? "" : " required");
            hashForm += shape + "\n";
            canonical += shape + (attribute->indexed ? " indexed" : "");
            if (!attribute->defaultValue.isNull())
                canonical += " default " + formatDefault(attribute->defaultValue);
            canonical += "\n";
        }
        std::vector<const RelationshipDescription*> relationships;
        for (const auto& relationship : entity->m_relationships)
            relationships.push_back(&relationship);
        std::sort(relationships.begin(), relationships.end(), [](auto* a, auto* b) { return a->name < b->name; });
        for (const auto* relationship : relationships) {
            std::string shape = "    relationship " + relationship->name + (relationship->toMany ? " to-many " : " to-one ")
                + relationship->destinationEntityName + (relationship->optional ? "" : " required")
                + (relationship->inverseName.empty() ? "" : " inverse " + relationship->inverseName);
            hashForm += shape + "\n";
            canonical += shape;
            if (relationship->deleteRule != DeleteRule::Nullify)
                canonical += std::string(" delete ") + deleteRuleName(relationship->deleteRule);
            canonical += "\n";
        }
        // Indexes keep their declared order, so swapping two index lines changes the canonical
        // text but not the hash.
        for (const auto& index : entity->m_indexes) {
            canonical += "    index ";
            for (std::size_t i = 0; i < index.columns.size(); ++i)
                canonical += (i ? ", " : "") + index.columns[i];
            canonical += "\n";
        }
    }
    m_canonicalText = canonical;
    m_versionHash = ns::Digest::hex(ns::Digest::sha256(hashForm));
    return std::nullopt;
}

// A plain walk rather than a binary search, because parse() calls this to find duplicates before
// the entities are sorted.
const EntityDescription* ManagedObjectModel::entityNamed(std::string_view name) const
{
    for (const auto& entity : m_entities) {
        if (entity->name() == name)
            return entity.get();
    }
    return nullptr;
}

// The pointer shares ownership of the whole model while pointing at one entity, so holding it
// keeps the model and the entity's links alive. The model must itself be owned by a shared_ptr.
std::shared_ptr<const EntityDescription> ManagedObjectModel::entityPointer(const EntityDescription* entity) const
{
    return std::shared_ptr<const EntityDescription>(shared_from_this(), entity);
}

// The configuration name is ignored; the hash alone decides. Metadata whose hash is not a string
// matches no model.
bool ManagedObjectModel::isConfiguration(const std::optional<std::string>&, const ns::Value::Dictionary& metadata) const
{
    const auto& hash = metadata[kStoreModelVersionHashKey];
    return hash.isString() && hash.asString() == m_versionHash;
}

// True only for the hash of a known earlier version, so a store with an unknown hash fails both
// this test and isConfiguration(). The current hash is ruled out first because versions that
// differ only in, say, a default share one hash, and such a store is already current.
bool ManagedObjectModel::isOlderVersion(const ns::Value::Dictionary& metadata) const
{
    const auto& hash = metadata[kStoreModelVersionHashKey];
    return hash.isString() && hash.asString() != m_versionHash
        && std::find(m_olderVersionHashes.begin(), m_olderVersionHashes.end(), hash.asString()) != m_olderVersionHashes.end();
}

// Sets what makeObject() uses from then on. A name that matches no entity changes nothing and is
// not reported.
void ManagedObjectModel::setFactoryForEntity(std::string_view entityName, EntityDescription::Factory factory)
{
    for (auto& entity : m_entities) {
        if (entity->name() == entityName)
            entity->setFactory(factory);
    }
}

} // namespace cd
