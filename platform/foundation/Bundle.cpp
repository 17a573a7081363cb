/*
 * Finds the application's resource folder and serves what lies in it: paths of resources, the
 * Info.plist dictionary and translated strings. The language is picked from the environment's
 * locale variables, checked against the .lproj folders that exist, and kept for the bundle's life.
 * A string lookup settles the language, loads the named .strings table on first use, parses it
 * with a small hand-written reader and answers from the cached copy. The info dictionary, language
 * and tables are all filled lazily under m_mutex, so code that holds that lock must not call a
 * method that takes it.
 */
#include <foundation/Bundle.h>

#include <foundation/FileManager.h>
#include <foundation/Log.h>
#include <foundation/PropertyList.h>
#include <foundation/StringEncoding.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ULVENKA_SOURCE_RESOURCES
#define ULVENKA_SOURCE_RESOURCES ""
#endif

namespace ns {

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder; a path that cannot be
// examined counts as absent.
bool isDirectory(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Everything that exists and is not a folder passes, not just regular files.
bool isFile(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string executableDirectory()
{
    std::string buffer(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink writes no terminating zero and returns the number of bytes it stored, so the buffer
    // is cut to that length below. Zero or a negative result means no path is known.
    if (length <= 0)
        return {};
    buffer.resize(static_cast<std::size_t>(length));
    auto slash = buffer.find_last_of('/');
    return slash == std::string::npos ? std::string() : buffer.substr(0, slash);
}

// Tries the places in order of precedence: the environment variable, the folders next to the
// installed executable, then the path compiled in.
std::string findMainResources()
{
    // An explicit setting is taken as it is, without looking for an Info.plist there; a variable
    // that is set but empty counts as unset.
    if (const char* path = std::getenv("ULVENKA_RESOURCES"); path && *path)
        return path;
    if (std::string folder = executableDirectory(); !folder.empty()) {
        // For an executable in /opt/app/bin this tries /opt/app/bin/resources, then
        // /opt/app/bin/../share/ulvenka/resources. Info.plist is the marker, so an unrelated
        // folder that happens to have the right name is passed over.
        for (const char* relative : { "/resources", "/../share/ulvenka/resources" }) {
            std::string candidate = folder + relative;
            if (isFile(candidate + "/Info.plist"))
                return candidate;
        }
    }
    return ULVENKA_SOURCE_RESOURCES;
}

// "sv_SE.UTF-8@euro" -> {"sv_SE", "sv"}; "C", "POSIX" and "" -> {}.
std::vector<std::string> languagesOf(std::string_view locale)
{
    // Without a separator, find_first_of gives npos and substr then takes the whole name.
    auto end = locale.find_first_of(".@");
    std::string name(locale.substr(0, end));
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    std::vector<std::string> result { name };
    if (auto underscore = name.find_first_of("_-"); underscore != std::string::npos)
        result.push_back(name.substr(0, underscore));
    return result;
}

// Lists the languages to try, best first. With LANGUAGE=de:fr and LANG=sv_SE.UTF-8 the result is
// de, fr, sv_SE, sv. Repeated entries may occur and only cost a second look at the same folder.
std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> result;
    auto add = [&](std::string_view locale) {
        for (auto& language : languagesOf(locale))
            result.push_back(std::move(language));
    };
    const char* localeVariable = nullptr;
    // The first variable that is not empty decides alone: LC_ALL=C hides a LANG of sv_SE, and the
    // list then ends at the default below.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        if (const char* value = std::getenv(name); value && *value) {
            localeVariable = value;
            break;
        }
    }
    // GNU's LANGUAGE list counts only when a real locale is set, as gettext has it.
    if (const char* list = std::getenv("LANGUAGE"); list && *list && localeVariable && !languagesOf(localeVariable).empty()) {
        std::string_view rest(list);
        while (!rest.empty()) {
            auto colon = rest.find(':');
            add(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (localeVariable)
        add(localeVariable);
    // Reached when no variable names a real language, such as under LANG=C.
    if (result.empty())
        result = { "sv_SE", "sv" };
    return result;
}

// A small recursive-descent reader of the strings-table format.
class StringsReader {
public:
    explicit StringsReader(std::string_view text)
        : m_text(text)
    {
        // A UTF-8 byte order mark is three bytes long; left in place it would be refused as an
        // unexpected character before the first key.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_position = 3;
    }

    // Reads pairs into `table` until the end or the first error; returns the error text.
    std::optional<std::string> read(Bundle::StringsTable& table)
    {
        for (;;) {
            if (auto error = skipSpace())
                return error;
            if (atEnd())
                return std::nullopt;
            // Declared inside the loop because token() appends to its output for quoted strings;
            // reused strings would carry over the previous pair's text.
            std::string key, value;
            if (auto error = token(key))
                return error;
            if (auto error = skipSpace())
                return error;
            // The short form "key"; stands for a pair whose value is the key itself.
            if (peek() == ';') {
                ++m_position;
                value = key;
            } else {
                if (peek() != '=')
                    return "expected \"=\" or \";\" after the key \"" + key + "\"";
                ++m_position;
                if (auto error = skipSpace())
                    return error;
                if (auto error = token(value))
                    return error;
                if (auto error = skipSpace())
                    return error;
                if (peek() != ';')
                    return "expected \";\" after the value of \"" + key + "\"";
                ++m_position;
            }
            // A key that occurs twice keeps its last value. Pairs stored before a later error stay
            // in the table.
            table[std::move(key)] = std::move(value);
        }
    }

    // Counts the newlines before the current position, starting at 1. It is meant to be asked
    // after read() has stopped, when the position marks where the error was found.
    [[nodiscard]] int line() const
    {
        int line = 1;
        for (std::size_t i = 0; i < m_position && i < m_text.size(); ++i)
            line += m_text[i] == '\n';
        return line;
    }

private:
    [[nodiscard]] bool atEnd() const { return m_position >= m_text.size(); }
    [[nodiscard]] char peek() const { return atEnd() ? '\0' : m_text[m_position]; }

    std::optional<std::string> skipSpace()
    {
        while (!atEnd()) {
            char c = m_text[m_position];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_position;
            } else if (m_text.substr(m_position).starts_with("//")) {
                auto newline = m_text.find('\n', m_position);
                m_position = newline == std::string_view::npos ? m_text.size() : newline + 1;
            } else if (m_text.substr(m_position).starts_with("/*")) {
                auto close = m_text.find("*/", m_position + 2);
                if (close == std::string_view::npos)
                    return "a comment that is not closed";
                m_position = close + 2;
            } else {
                break;
            }
        }
        return std::nullopt;
    }

    // The slash is a word character, so a comment straight after an unquoted word is read as part
    // of it: a//b is one word. At the start of a token skipSpace() has already consumed comments.
    static bool isWordCharacter(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '+' || c == '/'
            || c == ':' || c == '.' || c == '-';
    }

    // Reads one key or value, either a bare word or a quoted string with escapes. An error text is
    // returned on failure, and the position is left where line() should count to.
    std::optional<std::string> token(std::string& out)
    {
        if (peek() != '"') {
            std::size_t start = m_position;
            while (!atEnd() && isWordCharacter(m_text[m_position]))
                ++m_position;
            if (m_position == start)
                return atEnd() ? std::string("unexpected end of the table") : "unexpected character '" + std::string(1, peek()) + "'";
            out = m_text.substr(start, m_position - start);
            return std::nullopt;
        }
        std::size_t openedAt = m_position++;
        std::uint32_t highSurrogate = 0; // a pending \U of the first half of a pair, or 0
        // Called before anything else is appended: a first half not directly followed by its
        // second half becomes U+FFFD, the replacement character.
        auto flushSurrogate = [&] {
            if (highSurrogate)
                appendUTF8(out, 0xFFFD);
            highSurrogate = 0;
        };
        for (;;) {
            if (atEnd()) {
                // Going back to the opening quote makes the error name the line where the string
                // began instead of the last line of the table.
                m_position = openedAt;
                return std::string("a quoted string that is not closed");
            }
            char c = m_text[m_position++];
            if (c == '"') {
                flushSurrogate();
                return std::nullopt;
            }
            if (c != '\\') {
                flushSurrogate();
                out += c;
                continue;
            }
            if (atEnd())
                continue; // reported as unclosed on the next round
            char escape = m_text[m_position++];
            if (escape == 'U' || escape == 'u') {
                std::uint32_t unit = 0;
                int digits = 0;
                // Takes one to four digits, so \U41 is "A" while \U00e50 is "å" followed by "0".
                // The cast matters because isxdigit is undefined for negative char values.
                while (digits < 4 && !atEnd() && std::isxdigit(static_cast<unsigned char>(peek()))) {
                    char h = m_text[m_position++];
                    // Setting bit 0x20 lowers a letter's case, so "E" and "e" both give 14.
                    unit = unit * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                    ++digits;
                }
                if (digits == 0)
                    return std::string("\\U without hex digits");
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    flushSurrogate();
                    highSurrogate = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    // Joins the halves of a UTF-16 pair: for D83D and DE00, 0x10000 + (0x3D << 10)
                    // + 0x200 = 0x1F600. A second half on its own becomes U+FFFD.
                    if (highSurrogate)
                        appendUTF8(out, 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00));
                    else
                        appendUTF8(out, 0xFFFD);
                    highSurrogate = 0;
                } else {
                    flushSurrogate();
                    appendUTF8(out, unit);
                }
                continue;
            }
            flushSurrogate();
            switch (escape) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            default:
                // Up to three octal digits form one code point, which is written as UTF-8: \101 is
                // 65, the letter "A".
                if (escape >= '0' && escape <= '7') {
                    std::uint32_t value = static_cast<std::uint32_t>(escape - '0');
                    for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i)
                        value = value * 8 + static_cast<std::uint32_t>(m_text[m_position++] - '0');
                    appendUTF8(out, value);
                } else {
                    out += escape; // \" \\ \' and any other character stand for themselves
                }
            }
        }
    }

    std::string_view m_text;
    std::size_t m_position { 0 };
};

} // namespace

Bundle::Bundle(std::string resourcePath)
    : m_path(std::move(resourcePath))
{
    // Paths are built as m_path + "/" + name, so trailing slashes are dropped; the root folder "/"
    // keeps its only one.
    while (m_path.size() > 1 && m_path.back() == '/')
        m_path.pop_back();
}

Bundle& Bundle::mainBundle()
{
    // The search runs once, at the first call; changing the environment afterwards has no effect
    // on this bundle.
    static auto* s_mainBundle = new Bundle(findMainResources()); // lives as long as the process
    return *s_mainBundle;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(std::string resourcePath) { return std::make_shared<Bundle>(std::move(resourcePath)); }

// Looks directly in the resource folder first and in the chosen language's .lproj folder second,
// so an unlocalised resource hides a localised one of the same name. The match may be a folder.
// The name "icon" with type "png" and subdirectory "images" asks for images/icon.png in both
// places.
std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type, std::string_view subdirectory) const
{
    if (name.empty())
        return std::nullopt;
    std::string fileName(name);
    // Both "png" and ".png" are accepted as the type.
    if (type.starts_with('.'))
        type.remove_prefix(1);
    if (!type.empty())
        fileName += "." + std::string(type);
    std::string relative = subdirectory.empty() ? fileName : std::string(subdirectory) + "/" + fileName;
    std::string direct = m_path + "/" + relative;
    if (isFile(direct) || isDirectory(direct))
        return direct;
    if (std::string language = localization(); !language.empty()) {
        std::string localized = m_path + "/" + language + ".lproj/" + relative;
        if (isFile(localized) || isDirectory(localized))
            return localized;
    }
    return std::nullopt;
}

std::optional<URL> Bundle::URLForResource(std::string_view name, std::string_view type, std::string_view subdirectory) const
{
    auto path = pathForResource(name, type, subdirectory);
    if (!path)
        return std::nullopt;
    return URL::fileURLWithPath(*path, isDirectory(*path));
}

const Value::Dictionary& Bundle::infoDictionary() const
{
    std::lock_guard lock(m_mutex);
    if (!m_info) {
        std::string path = m_path + "/Info.plist";
        auto value = PropertyList::read(path);
        if (value && value->isDictionary()) {
            m_info = value->asDictionary();
        } else {
            logMessage("Bundle: could not read " + path + ": "
                + (value ? std::string("the root is not a dictionary") : value.error().localizedDescription()));
            // An empty dictionary is stored after a failure too, so the file is not read, nor the
            // message logged, at every lookup.
            m_info = Value::Dictionary {};
        }
    }
    return *m_info;
}

const Value& Bundle::objectForInfoDictionaryKey(std::string_view key) const { return infoDictionary()[key]; }

std::string Bundle::bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue().value_or(""); }

// Takes the first preferred language that has an .lproj folder, then the bundle's development
// region. An empty result means there is neither, and tables are then read from the resource
// folder itself.
std::string Bundle::chooseLocalization() const
{
    for (const auto& language : preferredLanguages()) {
        if (isDirectory(m_path + "/" + language + ".lproj"))
            return language;
    }
    if (auto region = objectForInfoDictionaryKey("CFBundleDevelopmentRegion").stringValue()) {
        if (isDirectory(m_path + "/" + *region + ".lproj"))
            return *region;
    }
    return {};
}

std::string Bundle::localization() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_localization)
            return *m_localization;
    }
    // Chosen without the lock, because chooseLocalization() can reach infoDictionary(), which
    // locks m_mutex itself. Two threads may both get here; the check below keeps the first answer,
    // so both return the same language.
    std::string chosen = chooseLocalization();
    std::lock_guard lock(m_mutex);
    if (!m_localization)
        m_localization = std::move(chosen);
    return *m_localization;
}

std::vector<std::string> Bundle::localizations() const
{
    std::vector<std::string> languages;
    auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(m_path);
    if (!names.ok())
        return languages;
    constexpr std::string_view kSuffix = ".lproj";
    for (const auto& name : names.value()) {
        // The length test leaves out a folder named just ".lproj", which would give an empty
        // language.
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix) && isDirectory(m_path + "/" + name))
            languages.push_back(name.substr(0, name.size() - kSuffix.size()));
    }
    std::sort(languages.begin(), languages.end());
    return languages;
}

const Bundle::StringsTable& Bundle::table(const std::string& name) const
{
    // Must come before the lock is taken, since localization() locks the same mutex.
    std::string language = localization();
    std::lock_guard lock(m_mutex);
    if (auto found = m_tables.find(name); found != m_tables.end())
        return *found->second;
    std::string path = m_path + "/" + (language.empty() ? std::string() : language + ".lproj/") + name + ".strings";
    auto table = std::make_unique<StringsTable>();
    auto text = FileManager::defaultManager().stringContentsAtPath(path);
    if (text) {
        // On a parse error the table still receives the pairs read before the damage, so those
        // strings remain translated.
        auto parsed = parseStringsTable(*text, table.get());
        if (!parsed)
            logMessage("Bundle: the localisation table " + path + " is damaged: " + parsed.error().localizedDescription());
    } else {
        logMessage("Bundle: no localisation table " + path);
    }
    // A missing or damaged table is cached as well, so it is reported once. The map holds
    // pointers, so the returned reference does not depend on where the map keeps its entries.
    auto& stored = m_tables[name];
    stored = std::move(table);
    return *stored;
}

std::string Bundle::localizedString(std::string_view key, std::string_view value, std::string_view tableName) const
{
    const auto& strings = table(tableName.empty() ? std::string("Localizable") : std::string(tableName));
    if (auto found = strings.find(std::string(key)); found != strings.end())
        return found->second;
    // Without a translation the caller's default is shown, or the key itself when the default is
    // empty. A translation that is present but empty is returned as it is, above.
    return std::string(value.empty() ? key : value);
}

Result<Bundle::StringsTable> Bundle::parseStringsTable(std::string_view text, StringsTable* partial)
{
    StringsTable table;
    StringsReader reader(text);
    auto error = reader.read(table);
    // Filled before the error check, because a failed result carries no table and this is how the
    // caller gets the pairs that were read.
    if (partial)
        *partial = table;
    if (error) {
        return Error::make(kCocoaErrorDomain, PropertyList::kReadCorruptError, *error + " (line " + std::to_string(reader.line()) + ")",
            Value::Dictionary { { PropertyList::kLineKey, Value(static_cast<std::int64_t>(reader.line())) } });
    }
    return table;
}

std::string localized(std::string_view key) { return Bundle::mainBundle().localizedString(key); }

} // namespace ns
