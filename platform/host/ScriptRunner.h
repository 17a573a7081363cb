#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include <foundation/Error.h>
#include <host/Forward.h>

namespace host {

// The end-to-end driver's language, run on a HeadlessHost: one command a line, its name and then
// its arguments ("tap 120 200", "now 2027-03-01 09:30"). The commands, their arguments and what
// they do are one table in ScriptRunner.cpp, which help() and markdownTable() print.
//
// Blank lines and lines starting with "#" are skipped. Relative files are taken from the base
// folder (by default the current one). The first error stops the script; its description
// reads "<script name>:<line>: <what>". Main thread.
class ScriptRunner {
public:
    explicit ScriptRunner(HeadlessHost& host, std::filesystem::path baseFolder = {});

    // Runs every line of the stream (until quit or the first error).
    [[nodiscard]] ns::Status run(std::istream& input, const std::string& scriptName = "script");
    // Runs one line; lineNumber and scriptName only name it in an error.
    [[nodiscard]] ns::Status runLine(std::string_view line, int lineNumber = 1, const std::string& scriptName = "script");

    [[nodiscard]] bool hasQuit() const { return m_quit; }
    // Lines that ran (commands, not comments), for the driver's summary.
    [[nodiscard]] int commandCount() const { return m_commands; }

    // Every command with its arguments and what it does, as the driver's --help shows them.
    [[nodiscard]] static std::string help();
    // The same as a Markdown table, as the README shows it.
    [[nodiscard]] static std::string markdownTable();

private:
    [[nodiscard]] ns::Status execute(const std::string& name, const std::string& rest);

    HeadlessHost& m_host;
    std::filesystem::path m_base;
    bool m_quit { false };
    int m_commands { 0 };
};

} // namespace host
