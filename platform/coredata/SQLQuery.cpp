/*
 * Turns predicates, sort descriptors, result columns and grouping keys into fragments of SQLite
 * SQL, with constants kept aside as numbered bound values. Each setter resolves key paths against
 * the entity model, starting at the root scope. To-one steps become shared LEFT JOINs of the
 * scope, while a to-many step opens a correlated subquery with a scope of its own. What cannot be
 * expressed comes back as nullopt or false instead of an approximation. Two SQL functions,
 * registered on the connection, apply the same text folding and matching rules as the in-memory
 * evaluation.
 */
#include <coredata/SQLQuery.h>

#include <coredata/PredicateSupport.h>
#include <coredata/SQLiteStatement.h>

#include <sqlite3.h>

namespace cd {

namespace ps = predicate_support;
using Op = Predicate::Operator;

namespace {

// The enumerator's position travels through the SQL text as a plain number, and matchFunction
// casts it back, so both sides must be built from the same enum. CONTAINS, for example, is written
// as 9.
int operatorCode(Op op) { return static_cast<int>(op); }

// cd_fold(value, flags): folds a column's text per row, to be compared with a constant that
// compileLeaf has folded under the same flags.
void foldFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    // NULL, numbers and blobs pass through unchanged, so that IS, IS NOT and the ordering
    // operators still see a NULL as NULL and a number as a number.
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(context, argv[0]);
        return;
    }
    auto flags = static_cast<unsigned>(sqlite3_value_int(argv[1]));
    std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])),
        static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    std::string result = foldText(text, flags & Predicate::kCaseInsensitive, flags & Predicate::kDiacriticInsensitive);
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns; `result` is a local
    // and is gone after that.
    sqlite3_result_text(context, result.data(), static_cast<int>(result.size()), SQLITE_TRANSIENT);
}

// cd_match(op, flags, text, pattern): the string operators; the pattern is folded by the caller.
// NULL or a non-text operand gives 0, as the in-memory rule does.
void matchFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[2]) != SQLITE_TEXT || sqlite3_value_type(argv[3]) != SQLITE_TEXT) {
        sqlite3_result_int(context, 0);
        return;
    }
    auto op = static_cast<Op>(sqlite3_value_int(argv[0]));
    auto flags = static_cast<unsigned>(sqlite3_value_int(argv[1]));
    std::string_view text(reinterpret_cast<const char*>(sqlite3_value_text(argv[2])),
        static_cast<std::size_t>(sqlite3_value_bytes(argv[2])));
    std::string_view pattern(reinterpret_cast<const char*>(sqlite3_value_text(argv[3])),
        static_cast<std::size_t>(sqlite3_value_bytes(argv[3])));
    bool matched;
    // Without flags the column's bytes are matched in place, which spares a string allocation per
    // row.
    if (flags == 0) {
        matched = ps::matchString(op, text, pattern);
    } else {
        std::string foldedText = foldText(text, flags & Predicate::kCaseInsensitive, flags & Predicate::kDiacriticInsensitive);
        matched = ps::matchString(op, foldedText, pattern);
    }
    sqlite3_result_int(context, matched ? 1 : 0);
}

// Equality uses IS and IS NOT because they treat NULL as a value: NULL IS NULL is 1 and NULL IS
// NOT 2 is 1, where = and <> would both give NULL. The result is nullptr for IN and the string
// operators, and callers use that to tell the two groups apart.
const char* comparisonSQL(Op op)
{
    switch (op) {
    case Op::Equal:
        return " IS ";
    case Op::NotEqual:
        return " IS NOT ";
    case Op::Less:
        return " < ";
    case Op::LessOrEqual:
        return " <= ";
    case Op::Greater:
        return " > ";
    case Op::GreaterOrEqual:
        return " >= ";
    default:
        return nullptr;
    }
}

} // namespace

// SQLite keeps functions per connection, so this has to run on a connection before a statement
// naming cd_fold or cd_match is prepared there. The deterministic flag holds because both results
// depend on the arguments alone.
void SQLQuery::registerFunctions(sqlite3* db)
{
    sqlite3_create_function(db, "cd_fold", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, foldFunction, nullptr, nullptr);
    sqlite3_create_function(db, "cd_match", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, matchFunction, nullptr, nullptr);
}

// The root's own columns are written as t0.column, so the statement's FROM clause must give the
// root table that alias. The entity is kept by pointer and has to outlive the query.
SQLQuery::SQLQuery(const EntityDescription& root)
    : m_root(&root)
{
    m_rootScope.alias = "t0";
    m_rootScope.entity = &root;
}

// Returns false when some part of the predicate has no SQL form; m_where then keeps its former
// text. A null predicate removes the condition.
bool SQLQuery::setPredicate(const Predicate* predicate)
{
    if (!predicate) {
        m_where.clear();
        return true;
    }
    auto sql = compile(*predicate, m_rootScope);
    if (!sql)
        return false;
    m_where = *sql;
    return true;
}

// Keys may run through to-one relationships, and a key that ends on one sorts by the stored
// reference. A path with a to-many step has no single value per row and is refused. m_orderBy is
// replaced only once all the keys have resolved.
bool SQLQuery::setSortDescriptors(const std::vector<SortDescriptor>& descriptors)
{
    std::string order;
    for (const auto& descriptor : descriptors) {
        std::vector<std::string> components;
        auto expression = Predicate::Expression::keyPath(descriptor.key());
        components = expression.components();
        auto operand = resolveToOnePath(components, 0, components.size(), m_rootScope);
        if (!operand)
            return false;
        if (!order.empty())
            order += ", ";
        order += operand->sql + (descriptor.ascending() ? " ASC" : " DESC");
    }
    m_orderBy = order;
    m_primaryKeysAscending = cd::primaryKeysAscending(descriptors);
    return true;
}

// Accepts "@count", an aggregate with a path such as "@sum.amount", or a plain key path. Besides
// the SQL it records how the value is to be read back: as an attribute type, or as the key of an
// object of a given entity.
bool SQLQuery::addResultColumn(const std::string& property)
{
    ResultColumn column;
    column.name = property;
    if (property.starts_with("@")) {
        auto dot = property.find('.');
        std::string function = property.substr(0, dot);
        // Only the bare "@count" counts rows. "@count.title" falls through to the table below,
        // finds no function there and is refused.
        if (function == "@count" && dot == std::string::npos) {
            column.sql = "COUNT(*)";
            column.type = AttributeType::Integer;
            m_resultColumns.push_back(std::move(column));
            return true;
        }
        // TOTAL rather than SUM: over no rows, or only NULLs, it gives 0.0 where SUM gives NULL.
        const char* sqlFunction = function == "@sum" ? "TOTAL"
            : function == "@avg"                     ? "AVG"
            : function == "@min"                     ? "MIN"
            : function == "@max"                     ? "MAX"
                                                     : nullptr;
        if (!sqlFunction || dot == std::string::npos)
            return false;
        auto components = Predicate::Expression::keyPath(property.substr(dot + 1)).components();
        auto operand = resolveToOnePath(components, 0, components.size(), m_rootScope);
        // Refusing object operands also refuses the empty path (SELF), so components.back() below
        // has an element to return.
        if (!operand || operand->isObject)
            return false;
        column.sql = std::string(sqlFunction) + "(" + operand->sql + ")";
        if (function == "@min" || function == "@max") {
            // The attribute's type tells how to read the value back (a date stays a date).
            const EntityDescription* entity = m_root;
            // The lookups need no null checks, since resolveToOnePath has already walked the same
            // path successfully. Writing the bound as i + 1 < size keeps it right for an empty
            // path too, where size - 1 would wrap around.
            for (std::size_t i = 0; i + 1 < components.size(); ++i)
                entity = entity->relationshipNamed(components[i])->destination;
            column.type = entity->attributeNamed(components.back())->type;
        }
        m_resultColumns.push_back(std::move(column));
        return true;
    }
    auto components = Predicate::Expression::keyPath(property).components();
    auto operand = resolveToOnePath(components, 0, components.size(), m_rootScope);
    if (!operand)
        return false;
    const EntityDescription* entity = m_root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i)
        entity = entity->relationshipNamed(components[i])->destination;
    column.sql = operand->sql;
    column.isObject = operand->isObject;
    // SELF has no last component: its column is the root's own Z_PK, so its entity is the root.
    // Otherwise the column holds a reference, and the relationship's destination says which entity
    // the key belongs to.
    if (operand->isObject)
        column.objectEntity = components.empty() ? entity : entity->relationshipNamed(components.back())->destination;
    else
        column.type = entity->attributeNamed(components.back())->type;
    m_resultColumns.push_back(std::move(column));
    return true;
}

// A key that ends on a to-one relationship groups by the stored reference, without joining the
// destination table. An empty list clears the grouping.
bool SQLQuery::setGroupBy(const std::vector<std::string>& keyPaths)
{
    std::string group;
    for (const auto& keyPath : keyPaths) {
        auto components = Predicate::Expression::keyPath(keyPath).components();
        auto operand = resolveToOnePath(components, 0, components.size(), m_rootScope);
        if (!operand)
            return false;
        group += (group.empty() ? "" : ", ") + operand->sql;
    }
    m_groupBy = group;
    return true;
}

// Stores the value and returns its placeholder. SQLite numbers parameters from 1, so the size
// after the push is the right number: the first value becomes ?1. The explicit number ties the
// text to its value wherever the fragment ends up in the statement.
std::string SQLQuery::bind(ns::Value value)
{
    m_bindings.push_back(std::move(value));
    // Appended rather than concatenated: GCC 12 warns wrongly (-Wrestrict) on "?" + to_string().
    std::string placeholder = "?";
    placeholder += std::to_string(m_bindings.size());
    return placeholder;
}

// Compiles the tree recursively. One part without an SQL form fails the whole tree, because
// leaving it out would change which rows match. The subpredicates share the scope, so paths with a
// common beginning reuse the same joins.
std::optional<std::string> SQLQuery::compile(const Predicate& predicate, Scope& scope)
{
    switch (predicate.kind()) {
    case Predicate::Kind::True:
        return std::string("1");
    case Predicate::Kind::False:
        return std::string("0");
    case Predicate::Kind::And:
    case Predicate::Kind::Or: {
        const auto& subpredicates = predicate.subpredicates();
        if (subpredicates.empty())
            return std::string(predicate.kind() == Predicate::Kind::And ? "1" : "0");
        // The parentheses keep an OR inside an AND together, as AND binds tighter in SQL.
        std::string sql = "(";
        for (std::size_t i = 0; i < subpredicates.size(); ++i) {
            auto part = compile(*subpredicates[i], scope);
            if (!part)
                return std::nullopt;
            if (i)
                sql += predicate.kind() == Predicate::Kind::And ? " AND " : " OR ";
            sql += *part;
        }
        return sql + ")";
    }
    // Takes exactly the first subpredicate, so there must be one. Example: for NOT amount < 5 on a
    // row whose amount is NULL, the comparison gives NULL, COALESCE makes it 0 and NOT makes it 1,
    // so the row matches.
    case Predicate::Kind::Not: {
        auto inner = compile(*predicate.subpredicates().front(), scope);
        if (!inner)
            return std::nullopt;
        // SQL's unknown must count as false before it is negated, as in memory.
        return "(NOT COALESCE(" + *inner + ", 0))";
    }
    case Predicate::Kind::Comparison:
        return compileComparison(predicate, scope);
    }
    return std::nullopt;
}

// Brings a comparison into the form "key path, operator, constant", the one compilePath takes. Two
// key paths or two constants yield nullopt.
std::optional<std::string> SQLQuery::compileComparison(const Predicate& predicate, Scope& scope)
{
    const auto& lhs = predicate.lhs();
    const auto& rhs = predicate.rhs();
    auto op = predicate.op();
    if (lhs.kind() == Predicate::Expression::Kind::KeyPath && rhs.kind() == Predicate::Expression::Kind::Constant)
        return compilePath(lhs.components(), 0, op, rhs.constantValue(), predicate.options(), predicate.modifier(), scope);
    if (lhs.kind() == Predicate::Expression::Kind::Constant && rhs.kind() == Predicate::Expression::Kind::KeyPath) {
        // "constant IN path" asks whether some value at the path equals the constant, hence Equal
        // with Any in place of the written modifier.
        if (op == Op::In)
            return compilePath(rhs.components(), 0, Op::Equal, lhs.constantValue(), predicate.options(), Predicate::Modifier::Any, scope);
        // Swapping the sides means flipping the operator: 5 < amount becomes amount > 5. A string
        // operator with the constant on the left has no flipped form and ends in nullopt.
        if (comparisonSQL(op))
            return compilePath(rhs.components(), 0, Predicate::flippedOperator(op), lhs.constantValue(), predicate.options(),
                predicate.modifier(), scope);
    }
    return std::nullopt;
}

// Returns the alias under which the relationship's destination is joined in this scope, adding the
// join the first time. The prefix is the dotted path from the scope's start, such as
// ".category.parentCategory", so category.title and category.date share one join. Paths are walked
// from the start, so a parent's join is in the text before one that refers to it.
std::string SQLQuery::joinAlias(Scope& scope, const std::string& prefix, const RelationshipDescription& relationship,
    const std::string& parentAlias)
{
    auto it = scope.joinAliases.find(prefix);
    if (it != scope.joinAliases.end())
        return it->second;
    std::string alias = newAlias();
    // LEFT JOIN keeps rows whose relationship is nil, with NULL in the joined columns. An inner
    // join would drop them, although category.title == nil or another branch of an OR may match
    // them.
    scope.joins += " LEFT JOIN " + quoteIdentifier(relationship.destination->name()) + " " + alias + " ON " + alias
        + ".Z_PK = " + parentAlias + "." + quoteIdentifier(relationship.name);
    scope.joinAliases[prefix] = alias;
    return alias;
}

// Resolves components [start, end) to a single column, adding joins for the steps in between. An
// unknown name, a to-many relationship or an attribute before the end gives nullopt.
std::optional<SQLQuery::Operand> SQLQuery::resolveToOnePath(const std::vector<std::string>& components, std::size_t start, std::size_t end,
    Scope& scope)
{
    const EntityDescription* entity = scope.entity;
    std::string alias = scope.alias;
    std::string prefix;
    // The empty path is the object itself, identified by its primary key.
    if (start == end)
        return Operand { alias + ".Z_PK", true, false };
    for (std::size_t i = start; i < end; ++i) {
        const auto& name = components[i];
        const auto* property = entity->propertyNamed(name);
        if (!property)
            return std::nullopt;
        bool last = i + 1 == end;
        if (property->kind == EntityDescription::Property::Kind::Attribute) {
            if (!last)
                return std::nullopt;
            const auto& attribute = entity->attributes()[static_cast<std::size_t>(property->index)];
            return Operand { alias + "." + quoteIdentifier(name), false, attribute.type == AttributeType::String };
        }
        const auto& relationship = entity->relationships()[static_cast<std::size_t>(property->index)];
        if (relationship.toMany)
            return std::nullopt;
        // A final to-one relationship needs no join: the reference in the parent's own row already
        // is the destination's key.
        if (last)
            return Operand { alias + "." + quoteIdentifier(name), true, false };
        prefix += "." + name;
        alias = joinAlias(scope, prefix, relationship, alias);
        entity = relationship.destination;
    }
    return std::nullopt;
}

// Returns the FROM text for the destination rows and puts the condition that ties them to the
// parent row into `link`. The two stay apart because the caller may append further joins between
// the source and the WHERE.
std::string SQLQuery::toManySource(const RelationshipDescription& relationship, const std::string& parentAlias, const std::string& alias,
    std::string& link)
{
    const auto& destination = quoteIdentifier(relationship.destination->name());
    // Derived storage has no table of its own: the destination rows point back at the parent
    // through the inverse relationship's column.
    if (relationship.storage == RelationshipDescription::Storage::Derived) {
        link = alias + "." + quoteIdentifier(relationship.inverse->name) + " = " + parentAlias + ".Z_PK";
        return destination + " " + alias;
    }
    // Otherwise a join table holds pairs of keys in columns a and b, and joinSourceIsA tells which
    // of them is the parent's. Its alias is the destination's plus "j", so it is as unique as that
    // one.
    std::string joinAliasName = alias + "j";
    const char* self = relationship.joinSourceIsA ? "a" : "b";
    const char* other = relationship.joinSourceIsA ? "b" : "a";
    link = joinAliasName + "." + self + " = " + parentAlias + ".Z_PK";
    return quoteIdentifier(relationship.joinTable) + " " + joinAliasName + " JOIN " + destination + " " + alias + " ON " + alias
        + ".Z_PK = " + joinAliasName + "." + other;
}

// Walks to the first to-many relationship and turns the rest of the path into a condition inside a
// subquery. Without a to-many it is a plain column comparison.
std::optional<std::string> SQLQuery::compilePath(const std::vector<std::string>& components, std::size_t start, Op op,
    const Predicate::Constant& constant, unsigned options, Predicate::Modifier modifier, Scope& scope)
{
    // Find the first to-many relationship on the path.
    const EntityDescription* entity = scope.entity;
    std::string alias = scope.alias;
    std::string prefix;
    for (std::size_t i = start; i < components.size(); ++i) {
        const auto& name = components[i];
        if (!name.empty() && name[0] == '@')
            return std::nullopt; // a collection operator needs a to-many before it
        const auto* property = entity->propertyNamed(name);
        if (!property)
            return std::nullopt;
        // The loop only looks for a to-many; resolveToOnePath below walks the path again, finds
        // the joins made here under the same prefixes, and refuses an attribute that is not last.
        if (property->kind == EntityDescription::Property::Kind::Attribute)
            break;
        const auto& relationship = entity->relationships()[static_cast<std::size_t>(property->index)];
        if (!relationship.toMany) {
            if (i + 1 == components.size())
                break;
            prefix += "." + name;
            alias = joinAlias(scope, prefix, relationship, alias);
            entity = relationship.destination;
            continue;
        }
        // To-many at i: a subquery over its destination rows.
        Scope sub;
        sub.alias = newAlias();
        sub.entity = relationship.destination;
        std::string link;
        std::string source = toManySource(relationship, alias, sub.alias, link);
        if (i + 1 < components.size() && components[i + 1][0] == '@') {
            const auto& function = components[i + 1];
            std::string aggregate;
            if (function == "@count") {
                if (i + 2 != components.size())
                    return std::nullopt;
                aggregate = "COUNT(*)";
            } else {
                const char* sqlFunction = function == "@sum" ? "TOTAL"
                    : function == "@avg"                     ? "AVG"
                    : function == "@min"                     ? "MIN"
                    : function == "@max"                     ? "MAX"
                                                             : nullptr;
                if (!sqlFunction || i + 3 != components.size())
                    return std::nullopt;
                const auto* attribute = relationship.destination->attributeNamed(components[i + 2]);
                if (!attribute)
                    return std::nullopt;
                aggregate = std::string(sqlFunction) + "(" + sub.alias + "." + quoteIdentifier(attribute->name) + ")";
            }
            Operand operand { "(SELECT " + aggregate + " FROM " + source + " WHERE " + link + ")", false, false };
            return compileLeaf(operand, op, constant, options);
        }
        // The modifier applies to this first to-many only; a further one inside means ANY. So ALL
        // subCategories.expenses.amount > 5 asks that each subcategory have some expense above 5.
        auto condition = compilePath(components, i + 1, op, constant, options, Predicate::Modifier::Direct, sub);
        if (!condition)
            return std::nullopt;
        // Read only after the condition is compiled, since compiling it is what adds the joins to
        // `sub`.
        std::string from = source + sub.joins;
        switch (modifier) {
        case Predicate::Modifier::All:
            // ALL holds when no linked row fails the condition, hence also when there are no rows.
            // COALESCE makes an unknown result count as a failure; without it such a row would
            // slip through.
            return "(NOT EXISTS (SELECT 1 FROM " + from + " WHERE " + link + " AND NOT COALESCE(" + *condition + ", 0)))";
        case Predicate::Modifier::None:
            return "(NOT EXISTS (SELECT 1 FROM " + from + " WHERE " + link + " AND " + *condition + "))";
        default:
            return "(EXISTS (SELECT 1 FROM " + from + " WHERE " + link + " AND " + *condition + "))";
        }
    }
    // No to-many: a plain column through to-one joins.
    auto operand = resolveToOnePath(components, start, components.size(), scope);
    if (!operand)
        return std::nullopt;
    auto leaf = compileLeaf(*operand, op, constant, options);
    // With a single value, ANY and ALL say the same as the bare comparison; only NONE changes it,
    // to its negation.
    if (leaf && modifier == Predicate::Modifier::None)
        return "(NOT COALESCE(" + *leaf + ", 0))";
    return leaf;
}

// Compares one column, or one aggregate, with a constant. Constants are folded and converted here
// once, while the column is folded per row, and only when options are set and it holds text.
std::optional<std::string> SQLQuery::compileLeaf(const Operand& operand, Op op, const Predicate::Constant& constant, unsigned options)
{
    using Kind = Predicate::Constant::Kind;
    if (op == Op::In) {
        if (constant.kind() != Kind::List) {
            // "x IN y" with a single value means equality.
            return compileLeaf(operand, Op::Equal, constant, options);
        }
        // SQLite allows some 32,000 bound values; a longer list is filtered in memory instead.
        if (constant.list().size() > 30000)
            return std::nullopt;
        std::string values;
        bool hasNull = false;
        for (const auto& element : constant.list()) {
            std::string item;
            if (element.kind() == Kind::Object) {
                if (!operand.isObject)
                    continue;
                auto id = element.objectID();
                // An object that is not saved has no row. It is bound as -1 and not as NULL, which
                // would make the IN unknown instead of false when nothing else matches.
                item = bind(ns::Value(id.isNull() || id.isTemporaryID() ? std::int64_t(-1) : id.primaryKey()));
            } else if (element.kind() == Kind::Value) {
                if (element.value().isNull()) {
                    // IN never finds a NULL, so a nil element becomes a separate test: x IN {nil,
                    // 3} gives ((x IN (?1)) OR x IS NULL).
                    hasNull = true;
                    continue;
                }
                if (operand.isObject)
                    continue;
                item = bind(ps::sqlValue(ps::folded(element.value(), options)));
            } else {
                return std::nullopt;
            }
            values += (values.empty() ? "" : ", ") + item;
        }
        std::string column = options && operand.isString ? "cd_fold(" + operand.sql + ", " + std::to_string(options) + ")" : operand.sql;
        // With no usable element the result is 0: nothing is in an empty list.
        std::string sql = values.empty() ? "0" : "(" + column + " IN (" + values + "))";
        if (hasNull)
            sql = "(" + sql + " OR " + operand.sql + " IS NULL)";
        return sql;
    }
    if (constant.kind() == Kind::List)
        return std::nullopt;

    if (operand.isObject || constant.kind() == Kind::Object) {
        // Objects compare by identity only; an object never equals a plain value.
        bool constantIsNil = constant.kind() == Kind::Value && constant.value().isNull();
        if (op != Op::Equal && op != Op::NotEqual)
            return std::string("0");
        if (constantIsNil)
            return "(" + operand.sql + (op == Op::Equal ? " IS NULL)" : " IS NOT NULL)");
        // With exactly one side an object, equality is false and inequality true, whatever the row
        // holds.
        if (!operand.isObject || constant.kind() != Kind::Object)
            return std::string(op == Op::Equal ? "0" : "1");
        auto id = constant.objectID();
        // NULL would be wrong here as well: under IS it would match the rows whose relationship is
        // nil.
        std::int64_t key = id.isNull() || id.isTemporaryID() ? -1 : id.primaryKey();
        return "(" + operand.sql + comparisonSQL(op) + bind(ns::Value(key)) + ")";
    }

    const ns::Value& value = constant.value();
    if (const char* comparison = comparisonSQL(op)) {
        if (value.isNull()) {
            // Only equality can hold against nil; an ordering is false whatever the column
            // contains.
            if (op == Op::Equal || op == Op::NotEqual)
                return "(" + operand.sql + comparison + "NULL)";
            return std::string("0");
        }
        std::string column = options && operand.isString ? "cd_fold(" + operand.sql + ", " + std::to_string(options) + ")" : operand.sql;
        return "(" + column + comparison + bind(ps::sqlValue(ps::folded(value, options))) + ")";
    }
    // String operators.
    if (!value.isString())
        return std::string("0");
    // For title CONTAINS[cd] this gives cd_match(9, 3, title column, ?n), 3 being both option
    // bits. The pattern is folded here once, and matchFunction folds only the row's text.
    return "cd_match(" + std::to_string(operatorCode(op)) + ", " + std::to_string(options) + ", " + operand.sql + ", "
        + bind(ps::folded(value, options)) + ")";
}

} // namespace cd
