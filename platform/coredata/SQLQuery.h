#pragma once

// Private to the store: turns a predicate and sort descriptors on one entity into the pieces of an
// SQL SELECT (joins, condition, order, bound values). The rules mirror Predicate's in-memory
// evaluation one for one (see Predicate.h); anything without an SQL form makes compile() fail,
// and the context then filters in memory instead.

#include <coredata/EntityDescription.h>
#include <coredata/Predicate.h>
#include <coredata/SortDescriptor.h>
#include <foundation/Value.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace cd {

class SQLQuery {
public:
    explicit SQLQuery(const EntityDescription& root);

    // Each returns false when the input has no SQL form here (the query is then unusable).
    bool setPredicate(const Predicate* predicate);
    bool setSortDescriptors(const std::vector<SortDescriptor>& descriptors);

    // Result columns of a dictionary fetch: key paths through to-one relationships or collection
    // operators over the rows ("@sum.amount", "@count"). Each returns false without an SQL form.
    bool addResultColumn(const std::string& property);
    bool setGroupBy(const std::vector<std::string>& keyPaths);

    struct ResultColumn {
        std::string name;
        std::string sql;
        bool isObject { false };
        const EntityDescription* objectEntity { nullptr };
        std::optional<AttributeType> type;
    };
    [[nodiscard]] const std::vector<ResultColumn>& resultColumns() const { return m_resultColumns; }
    [[nodiscard]] const std::string& groupBy() const { return m_groupBy; }

    [[nodiscard]] const EntityDescription& root() const { return *m_root; }
    [[nodiscard]] std::string joins() const { return m_rootScope.joins; }
    [[nodiscard]] const std::string& where() const { return m_where; }
    [[nodiscard]] const std::string& orderBy() const { return m_orderBy; }
    // The direction of the primary-key tie-break that follows orderBy() (primaryKeysAscending).
    [[nodiscard]] bool primaryKeysAscending() const { return m_primaryKeysAscending; }
    [[nodiscard]] const std::vector<ns::Value>& bindings() const { return m_bindings; }

    // The SQL functions the queries call: cd_fold(text, flags) and cd_match(op, flags, text, pattern).
    static void registerFunctions(sqlite3* db);

private:
    struct Scope {
        std::string alias;
        const EntityDescription* entity;
        std::string joins;
        std::map<std::string, std::string> joinAliases; // path prefix -> alias
    };
    struct Operand {
        std::string sql;
        bool isObject { false };
        bool isString { false };
    };

    std::optional<std::string> compile(const Predicate& predicate, Scope& scope);
    std::optional<std::string> compileComparison(const Predicate& predicate, Scope& scope);
    // Compiles `components[start...] op constant` from one scope, descending into subqueries for
    // to-many relationships.
    std::optional<std::string> compilePath(const std::vector<std::string>& components, std::size_t start, Predicate::Operator op,
        const Predicate::Constant& constant, unsigned options, Predicate::Modifier modifier, Scope& scope);
    std::optional<std::string> compileLeaf(const Operand& operand, Predicate::Operator op, const Predicate::Constant& constant,
        unsigned options);
    // Resolves a path of to-one relationships (and a final attribute or to-one) from a scope.
    std::optional<Operand> resolveToOnePath(const std::vector<std::string>& components, std::size_t start, std::size_t end, Scope& scope);
    std::string joinAlias(Scope& scope, const std::string& prefix, const RelationshipDescription& relationship,
        const std::string& parentAlias);
    std::string toManySource(const RelationshipDescription& relationship, const std::string& parentAlias, const std::string& alias,
        std::string& link);
    std::string bind(ns::Value value);
    std::string newAlias()
    {
        // Appended rather than concatenated: GCC 12 warns wrongly (-Wrestrict) on "t" + to_string().
        std::string alias = "t";
        alias += std::to_string(m_aliasCounter++);
        return alias;
    }

    const EntityDescription* m_root;
    Scope m_rootScope;
    std::string m_where;
    std::string m_orderBy;
    bool m_primaryKeysAscending { true };
    std::vector<ns::Value> m_bindings;
    std::vector<ResultColumn> m_resultColumns;
    std::string m_groupBy;
    int m_aliasCounter { 1 };
};

} // namespace cd
