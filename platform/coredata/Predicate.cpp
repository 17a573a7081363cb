#include <coredata/Predicate.h>

#include <coredata/ManagedObject.h>
#include <coredata/PredicateSupport.h>
#include <foundation/Exception.h>

#include <cctype>
#include <charconv>
#include <cstdio>

namespace cd {

namespace ps = predicate_support;
using Op = Predicate::Operator;

// --- constants, arguments, expressions ---

Predicate::Constant::Constant(std::shared_ptr<ManagedObject> object)
{
    if (!object)
        return;
    m_kind = Kind::Object;
    m_object = std::move(object);
}

ObjectID Predicate::Constant::objectID() const { return m_object ? m_object->objectID() : m_objectID; }

std::string Predicate::Constant::description() const
{
    switch (m_kind) {
    case Kind::Object:
        return objectID().URIRepresentation();
    case Kind::List: {
        std::string out = "{";
        for (std::size_t i = 0; i < m_list.size(); ++i)
            out += (i ? ", " : "") + m_list[i].description();
        return out + "}";
    }
    case Kind::Value:
        if (m_value.isNull())
            return "nil";
        if (m_value.isString())
            return "\"" + m_value.asString() + "\"";
        if (m_value.isBool())
            return m_value.asBool() ? "YES" : "NO";
        if (m_value.isDate())
            return "CAST(" + std::to_string(m_value.asDate().timeIntervalSinceReferenceDate()) + ", \"NSDate\")";
        return m_value.description();
    }
    return {};
}

Predicate::Argument::Argument(const std::vector<ObjectID>& ids)
{
    std::vector<Constant> list;
    for (const auto& id : ids)
        list.emplace_back(id);
    m_constant = Constant(std::move(list));
}

Predicate::Argument::Argument(const ns::Value::Array& values)
{
    std::vector<Constant> list;
    for (const auto& value : values)
        list.emplace_back(value);
    m_constant = Constant(std::move(list));
}

Predicate::Expression Predicate::Expression::keyPath(std::string_view path)
{
    Expression expression;
    expression.m_kind = Kind::KeyPath;
    if (path == "SELF" || path == "self")
        return expression;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto dot = path.find('.', start);
        if (dot == std::string_view::npos)
            dot = path.size();
        expression.m_components.emplace_back(path.substr(start, dot - start));
        start = dot + 1;
    }
    return expression;
}

Predicate::Expression Predicate::Expression::constant(Constant value)
{
    Expression expression;
    expression.m_kind = Kind::Constant;
    expression.m_constant = std::move(value);
    return expression;
}

std::string Predicate::Expression::description() const
{
    if (m_kind == Kind::Constant)
        return m_constant.description();
    if (m_components.empty())
        return "SELF";
    std::string out;
    for (std::size_t i = 0; i < m_components.size(); ++i)
        out += (i ? "." : "") + m_components[i];
    return out;
}

// --- builders ---

Predicate::Pointer Predicate::andPredicate(std::vector<Pointer> subpredicates)
{
    auto predicate = std::make_shared<Predicate>();
    predicate->m_kind = Kind::And;
    predicate->m_subpredicates = std::move(subpredicates);
    return predicate;
}

Predicate::Pointer Predicate::orPredicate(std::vector<Pointer> subpredicates)
{
    auto predicate = std::make_shared<Predicate>();
    predicate->m_kind = Kind::Or;
    predicate->m_subpredicates = std::move(subpredicates);
    return predicate;
}

Predicate::Pointer Predicate::notPredicate(Pointer subpredicate)
{
    auto predicate = std::make_shared<Predicate>();
    predicate->m_kind = Kind::Not;
    predicate->m_subpredicates.push_back(std::move(subpredicate));
    return predicate;
}

Predicate::Pointer Predicate::truePredicate()
{
    auto predicate = std::make_shared<Predicate>();
    predicate->m_kind = Kind::True;
    return predicate;
}

Predicate::Pointer Predicate::falsePredicate()
{
    auto predicate = std::make_shared<Predicate>();
    predicate->m_kind = Kind::False;
    return predicate;
}

Predicate::Pointer Predicate::comparison(Expression lhs, Operator op, Expression rhs, Modifier modifier, unsigned options)
{
    auto predicate = std::make_shared<Predicate>();
    predicate->m_kind = Kind::Comparison;
    predicate->m_lhs = std::move(lhs);
    predicate->m_rhs = std::move(rhs);
    predicate->m_operator = op;
    predicate->m_modifier = modifier;
    predicate->m_options = options;
    return predicate;
}

// --- the format parser ---

namespace {

[[noreturn]] void formatError(std::string_view format, const std::string& message)
{
    throw ns::Exception(ns::Exception::kInvalidArgumentException,
        "Unable to parse the format string \"" + std::string(format) + "\": " + message);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

class Parser {
public:
    Parser(std::string_view format, const std::vector<Predicate::Argument>& arguments)
        : m_format(format)
        , m_arguments(arguments)
    { }

    Predicate::Pointer parse()
    {
        auto predicate = parseOr();
        skipSpace();
        if (m_position != m_format.size())
            fail("unexpected text at " + std::to_string(m_position));
        if (m_nextArgument != m_arguments.size())
            fail("more arguments than specifiers");
        return predicate;
    }

private:
    [[noreturn]] void fail(const std::string& message) const { formatError(m_format, message); }

    void skipSpace()
    {
        while (m_position < m_format.size() && std::isspace(static_cast<unsigned char>(m_format[m_position])))
            ++m_position;
    }

    // Reads an identifier-like word at the cursor without moving it.
    std::string_view peekWord()
    {
        skipSpace();
        std::size_t end = m_position;
        while (end < m_format.size() && (std::isalnum(static_cast<unsigned char>(m_format[end])) || m_format[end] == '_'))
            ++end;
        return m_format.substr(m_position, end - m_position);
    }

    bool acceptKeyword(std::string_view keyword)
    {
        auto word = peekWord();
        if (!equalsIgnoringCase(word, keyword))
            return false;
        m_position += word.size();
        return true;
    }

    bool acceptSymbol(std::string_view symbol)
    {
        skipSpace();
        if (m_format.substr(m_position, symbol.size()) != symbol)
            return false;
        m_position += symbol.size();
        return true;
    }

    Predicate::Pointer parseOr()
    {
        std::vector<Predicate::Pointer> parts { parseAnd() };
        while (acceptKeyword("OR") || acceptSymbol("||"))
            parts.push_back(parseAnd());
        return parts.size() == 1 ? parts.front() : Predicate::orPredicate(std::move(parts));
    }

    Predicate::Pointer parseAnd()
    {
        std::vector<Predicate::Pointer> parts { parseNot() };
        while (acceptKeyword("AND") || acceptSymbol("&&"))
            parts.push_back(parseNot());
        return parts.size() == 1 ? parts.front() : Predicate::andPredicate(std::move(parts));
    }

    Predicate::Pointer parseNot()
    {
        skipSpace();
        if (acceptKeyword("NOT"))
            return Predicate::notPredicate(parseNot());
        if (m_position < m_format.size() && m_format[m_position] == '!' && m_format.substr(m_position, 2) != "!=") {
            ++m_position;
            return Predicate::notPredicate(parseNot());
        }
        return parsePrimary();
    }

    Predicate::Pointer parsePrimary()
    {
        if (acceptSymbol("(")) {
            auto inner = parseOr();
            if (!acceptSymbol(")"))
                fail("missing )");
            return inner;
        }
        if (acceptKeyword("TRUEPREDICATE"))
            return Predicate::truePredicate();
        if (acceptKeyword("FALSEPREDICATE"))
            return Predicate::falsePredicate();
        return parseComparison();
    }

    Predicate::Pointer parseComparison()
    {
        auto modifier = Predicate::Modifier::Direct;
        if (acceptKeyword("ANY") || acceptKeyword("SOME"))
            modifier = Predicate::Modifier::Any;
        else if (acceptKeyword("ALL"))
            modifier = Predicate::Modifier::All;
        else if (acceptKeyword("NONE"))
            modifier = Predicate::Modifier::None;
        auto lhs = parseExpression();
        auto op = parseOperator();
        unsigned options = parseOptions();
        auto rhs = parseExpression();
        return Predicate::comparison(std::move(lhs), op, std::move(rhs), modifier, options);
    }

    Op parseOperator()
    {
        skipSpace();
        static constexpr std::pair<const char*, Op> kSymbols[] = {
            { "==", Op::Equal },
            { "!=", Op::NotEqual },
            { "<>", Op::NotEqual },
            { "<=", Op::LessOrEqual },
            { "=<", Op::LessOrEqual },
            { ">=", Op::GreaterOrEqual },
            { "=>", Op::GreaterOrEqual },
            { "<", Op::Less },
            { ">", Op::Greater },
            { "=", Op::Equal },
        };
        for (const auto& [symbol, op] : kSymbols) {
            if (acceptSymbol(symbol))
                return op;
        }
        static constexpr std::pair<const char*, Op> kWords[] = {
            { "IN", Op::In },
            { "CONTAINS", Op::Contains },
            { "BEGINSWITH", Op::BeginsWith },
            { "ENDSWITH", Op::EndsWith },
            { "LIKE", Op::Like },
        };
        for (const auto& [word, op] : kWords) {
            if (acceptKeyword(word))
                return op;
        }
        fail("expected an operator at " + std::to_string(m_position));
    }

    unsigned parseOptions()
    {
        if (m_position >= m_format.size() || m_format[m_position] != '[')
            return Predicate::kNoOptions;
        auto close = m_format.find(']', m_position);
        if (close == std::string_view::npos)
            fail("missing ]");
        unsigned options = 0;
        for (char c : m_format.substr(m_position + 1, close - m_position - 1)) {
            if (c == 'c' || c == 'C')
                options |= Predicate::kCaseInsensitive;
            else if (c == 'd' || c == 'D')
                options |= Predicate::kDiacriticInsensitive;
            else if (c != 'n' && c != 'N')
                fail(std::string("unknown option ") + c);
        }
        m_position = close + 1;
        return options;
    }

    const Predicate::Argument& nextArgument()
    {
        if (m_nextArgument >= m_arguments.size())
            fail("fewer arguments than specifiers");
        return m_arguments[m_nextArgument++];
    }

    // An operand: a specifier, a quoted string, a {list}, a number, or a word (a key path or a
    // literal such as nil or YES).
    Predicate::Expression parseExpression()
    {
        skipSpace();
        if (m_position >= m_format.size())
            fail("expected an operand");
        char c = m_format[m_position];
        if (c == '%')
            return parseSpecifier();
        if (c == '"' || c == '\'')
            return parseQuoted(c);
        if (c == '{')
            return parseList();
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')
            return parseNumber();
        return parseWord();
    }

    Predicate::Expression parseSpecifier()
    {
        ++m_position;
        while (m_position < m_format.size() && (m_format[m_position] == 'l' || m_format[m_position] == 'h' || m_format[m_position] == 'q'))
            ++m_position;
        if (m_position >= m_format.size())
            fail("incomplete specifier");
        char specifier = m_format[m_position++];
        const auto& argument = nextArgument();
        switch (specifier) {
        case '@':
            return Predicate::Expression::constant(argument.constant());
        case 'd':
        case 'i':
        case 'u':
        case 'D':
        case 'U': {
            const auto& value = argument.constant().value();
            if (argument.constant().kind() != Predicate::Constant::Kind::Value || !value.isNumber())
                fail("%d needs a number");
            return Predicate::Expression::constant(Predicate::Constant(ns::Value(value.toInteger())));
        }
        case 'f':
        case 'g':
        case 'e': {
            const auto& value = argument.constant().value();
            if (argument.constant().kind() != Predicate::Constant::Kind::Value || !value.isNumber())
                fail("%f needs a number");
            return Predicate::Expression::constant(Predicate::Constant(ns::Value(value.toDouble())));
        }
        case 'K': {
            const auto& value = argument.constant().value();
            if (!value.isString())
                fail("%K needs a key path string");
            return Predicate::Expression::keyPath(value.asString());
        }
        default:
            fail(std::string("unknown specifier %") + specifier);
        }
    }

    Predicate::Expression parseQuoted(char quote)
    {
        ++m_position;
        std::string text;
        while (m_position < m_format.size() && m_format[m_position] != quote) {
            if (m_format[m_position] == '\\' && m_position + 1 < m_format.size())
                ++m_position;
            text += m_format[m_position++];
        }
        if (m_position >= m_format.size())
            fail("unterminated string");
        ++m_position;
        return Predicate::Expression::constant(Predicate::Constant(ns::Value(text)));
    }

    Predicate::Expression parseList()
    {
        ++m_position;
        std::vector<Predicate::Constant> list;
        if (!acceptSymbol("}")) {
            do {
                auto element = parseExpression();
                if (element.kind() != Predicate::Expression::Kind::Constant)
                    fail("a list holds constants only");
                list.push_back(element.constantValue());
            } while (acceptSymbol(","));
            if (!acceptSymbol("}"))
                fail("missing }");
        }
        return Predicate::Expression::constant(Predicate::Constant(std::move(list)));
    }

    Predicate::Expression parseNumber()
    {
        std::size_t end = m_position + 1;
        bool real = m_format[m_position] == '.';
        while (end < m_format.size()
            && (std::isdigit(static_cast<unsigned char>(m_format[end])) || m_format[end] == '.' || m_format[end] == 'e'
                || m_format[end] == 'E')) {
            if (m_format[end] == '.' || m_format[end] == 'e' || m_format[end] == 'E')
                real = true;
            ++end;
        }
        std::string number(m_format.substr(m_position, end - m_position));
        m_position = end;
        if (real) {
            char* parsedEnd = nullptr;
            double value = std::strtod(number.c_str(), &parsedEnd);
            if (parsedEnd != number.c_str() + number.size())
                fail("bad number " + number);
            return Predicate::Expression::constant(Predicate::Constant(ns::Value(value)));
        }
        std::int64_t value = 0;
        const char* begin = number.c_str() + (number[0] == '+' ? 1 : 0);
        auto [parsedEnd, ec] = std::from_chars(begin, number.c_str() + number.size(), value);
        if (ec != std::errc() || parsedEnd != number.c_str() + number.size())
            fail("bad number " + number);
        return Predicate::Expression::constant(Predicate::Constant(ns::Value(value)));
    }

    Predicate::Expression parseWord()
    {
        std::size_t end = m_position;
        while (end < m_format.size()
            && (std::isalnum(static_cast<unsigned char>(m_format[end])) || m_format[end] == '_' || m_format[end] == '.'
                || m_format[end] == '@' || m_format[end] == '#'))
            ++end;
        if (end == m_position)
            fail("expected an operand at " + std::to_string(m_position));
        std::string_view word = m_format.substr(m_position, end - m_position);
        m_position = end;
        if (equalsIgnoringCase(word, "nil") || equalsIgnoringCase(word, "NULL"))
            return Predicate::Expression::constant(Predicate::Constant());
        if (equalsIgnoringCase(word, "YES") || equalsIgnoringCase(word, "TRUE"))
            return Predicate::Expression::constant(Predicate::Constant(ns::Value(true)));
        if (equalsIgnoringCase(word, "NO") || equalsIgnoringCase(word, "FALSE"))
            return Predicate::Expression::constant(Predicate::Constant(ns::Value(false)));
        if (word.starts_with('#'))
            word.remove_prefix(1);
        return Predicate::Expression::keyPath(word);
    }

    std::string_view m_format;
    const std::vector<Predicate::Argument>& m_arguments;
    std::size_t m_position { 0 };
    std::size_t m_nextArgument { 0 };
};

// --- in-memory evaluation ---

using Item = ManagedObject::KeyPathItem;

bool equalItems(const Item& item, const Predicate::Constant& constant, unsigned options)
{
    using Kind = Predicate::Constant::Kind;
    if (constant.kind() == Kind::Object)
        return item.isObject && item.object == constant.objectID();
    if (constant.kind() != Kind::Value)
        return false;
    const auto& value = constant.value();
    if (value.isNull())
        return !item.isObject && item.value.isNull();
    if (item.isObject || item.value.isNull())
        return false;
    auto lhs = ps::folded(item.value, options);
    auto rhs = ps::folded(value, options);
    if (ps::rank(lhs) != ps::rank(rhs))
        return false;
    return ps::compareForSort(lhs, rhs) == 0;
}

bool compareItem(const Item& item, Op op, const Predicate::Constant& constant, unsigned options)
{
    using Kind = Predicate::Constant::Kind;
    switch (op) {
    case Op::Equal:
        return equalItems(item, constant, options);
    case Op::NotEqual:
        return !equalItems(item, constant, options);
    case Op::In: {
        if (constant.kind() != Kind::List)
            return equalItems(item, constant, options);
        for (const auto& element : constant.list()) {
            if (equalItems(item, element, options))
                return true;
        }
        return false;
    }
    case Op::Less:
    case Op::LessOrEqual:
    case Op::Greater:
    case Op::GreaterOrEqual: {
        if (item.isObject || constant.kind() != Kind::Value || item.value.isNull() || constant.value().isNull())
            return false;
        auto lhs = ps::folded(item.value, options);
        auto rhs = ps::folded(constant.value(), options);
        int c = ps::compareForSort(lhs, rhs);
        switch (op) {
        case Op::Less:
            return c < 0;
        case Op::LessOrEqual:
            return c <= 0;
        case Op::Greater:
            return c > 0;
        default:
            return c >= 0;
        }
    }
    case Op::BeginsWith:
    case Op::EndsWith:
    case Op::Contains:
    case Op::Like: {
        if (item.isObject || !item.value.isString() || constant.kind() != Kind::Value || !constant.value().isString())
            return false;
        auto text = ps::folded(item.value, options);
        auto pattern = ps::folded(constant.value(), options);
        return ps::matchString(op, text.asString(), pattern.asString());
    }
    }
    return false;
}

const char* operatorText(Op op)
{
    switch (op) {
    case Op::Equal:
        return "==";
    case Op::NotEqual:
        return "!=";
    case Op::Less:
        return "<";
    case Op::LessOrEqual:
        return "<=";
    case Op::Greater:
        return ">";
    case Op::GreaterOrEqual:
        return ">=";
    case Op::In:
        return "IN";
    case Op::BeginsWith:
        return "BEGINSWITH";
    case Op::EndsWith:
        return "ENDSWITH";
    case Op::Contains:
        return "CONTAINS";
    case Op::Like:
        return "LIKE";
    }
    return "?";
}

} // namespace

Predicate::Pointer Predicate::format(std::string_view text, const std::vector<Argument>& arguments)
{
    return Parser(text, arguments).parse();
}

bool Predicate::evaluateWithObject(const ManagedObject& object) const
{
    switch (m_kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const auto& subpredicate : m_subpredicates) {
            if (!subpredicate->evaluateWithObject(object))
                return false;
        }
        return true;
    case Kind::Or:
        for (const auto& subpredicate : m_subpredicates) {
            if (subpredicate->evaluateWithObject(object))
                return true;
        }
        return false;
    case Kind::Not:
        return !m_subpredicates.front()->evaluateWithObject(object);
    case Kind::Comparison:
        break;
    }

    const Expression* path = &m_lhs;
    const Expression* constant = &m_rhs;
    Op op = m_operator;
    Modifier modifier = m_modifier;
    if (m_lhs.kind() == Expression::Kind::Constant && m_rhs.kind() == Expression::Kind::KeyPath) {
        path = &m_rhs;
        constant = &m_lhs;
        if (op == Op::In) {
            op = Op::Equal;
            modifier = Modifier::Any;
        } else {
            op = Predicate::flippedOperator(op);
        }
    }
    if (path->kind() != Expression::Kind::KeyPath || constant->kind() != Expression::Kind::Constant)
        return false;
    std::vector<ManagedObject::KeyPathItem> items;
    object.collectKeyPath(path->components(), 0, items);
    const auto& value = constant->constantValue();
    switch (modifier) {
    case Modifier::All:
        for (const auto& item : items) {
            if (!compareItem(item, op, value, m_options))
                return false;
        }
        return true;
    case Modifier::None:
        for (const auto& item : items) {
            if (compareItem(item, op, value, m_options))
                return false;
        }
        return true;
    default:
        for (const auto& item : items) {
            if (compareItem(item, op, value, m_options))
                return true;
        }
        return false;
    }
}

std::string Predicate::predicateFormat() const
{
    switch (m_kind) {
    case Kind::True:
        return "TRUEPREDICATE";
    case Kind::False:
        return "FALSEPREDICATE";
    case Kind::Not:
        return "NOT " + m_subpredicates.front()->predicateFormat();
    case Kind::And:
    case Kind::Or: {
        if (m_subpredicates.empty())
            return m_kind == Kind::And ? "TRUEPREDICATE" : "FALSEPREDICATE";
        std::string out = "(";
        for (std::size_t i = 0; i < m_subpredicates.size(); ++i)
            out += (i ? (m_kind == Kind::And ? " AND " : " OR ") : "") + m_subpredicates[i]->predicateFormat();
        return out + ")";
    }
    case Kind::Comparison: {
        std::string out;
        if (m_modifier == Modifier::Any)
            out += "ANY ";
        else if (m_modifier == Modifier::All)
            out += "ALL ";
        else if (m_modifier == Modifier::None)
            out += "NONE ";
        out += m_lhs.description() + " " + operatorText(m_operator);
        if (m_options) {
            out += "[";
            if (m_options & kCaseInsensitive)
                out += "c";
            if (m_options & kDiacriticInsensitive)
                out += "d";
            out += "]";
        }
        return out + " " + m_rhs.description();
    }
    }
    return {};
}

Predicate::Operator Predicate::flippedOperator(Operator op)
{
    switch (op) {
    case Operator::Less:
        return Operator::Greater;
    case Operator::LessOrEqual:
        return Operator::GreaterOrEqual;
    case Operator::Greater:
        return Operator::Less;
    case Operator::GreaterOrEqual:
        return Operator::LessOrEqual;
    default:
        return op;
    }
}

} // namespace cd
