#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include <foundation/Error.h>
#include <host/Forward.h>

namespace host {

// The end-to-end driver's language, run on a HeadlessHost. One command a line:
//
//   tap X Y                      touch down and up at a point (points of the shown picture)
//   drag X1 Y1 X2 Y2 SECONDS     touch down, move over SECONDS of virtual time, up
//   wheel X Y NOTCHES            turn the mouse wheel over a point (positive: toward you)
//   type TEXT                    the rest of the line, typed into the first responder (or
//                                pressing the keys of the keypad that is the input view)
//   key NAME                     return, backspace, tab, escape, left, right, up, down, delete, home, end
//   wait SECONDS                 let virtual time pass
//   settle                       run until animations, moving scroll views, wheels, switches and
//                                background work are done (moves the virtual clock)
//   drain                        wait until background work (thread pool jobs, worker threads)
//                                and the answers it posted are done; the virtual clock stays
//   rotate left|right|portrait   turn the device
//   background / foreground      the home button, and back
//   open-url URL                 hand a URL to the application
//   now YYYY-MM-DD HH:MM         set the virtual clock (Stockholm local time)
//   shot FILE.png                write the screen as a PNG (at scale 2, or the driver's --scale)
//   tree FILE                    write the view tree as text (with switch states, cell
//                                accessories, spinners, picker rows)
//   sounds FILE                  write the sounds played so far, one a line:
//                                "YYYY-MM-DD HH:MM:SS.mmm NAME" (Stockholm time, the file's name)
//   quit                         terminate the application and stop reading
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

private:
    [[nodiscard]] ns::Status execute(const std::string& command, const std::string& rest);
    [[nodiscard]] std::filesystem::path resolve(const std::string& file) const;

    HeadlessHost& m_host;
    std::filesystem::path m_base;
    bool m_quit { false };
    int m_commands { 0 };
};

} // namespace host
