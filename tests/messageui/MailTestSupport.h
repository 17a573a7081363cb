#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mailtest {

// What Python's standard mail parser (email.parser.BytesParser with the default policy) reads
// from a message file: a list of (key, value) lines, each value as written or hex for bytes.
//   subject, from, to, cc, bcc, date, message-id, mime-version, content-type: header values
//   group: the name of each address group in from, to, cc and bcc
//   mailbox:to (and :from, :cc, :bcc): "<display name> | <address>" per mailbox read
//   defect: one line per defect the parser found
//   part: "<content type>|<filename>|<hex of the decoded bytes>" per part
//   body: the decoded text of the preferred body part (html, then plain)
using ParsedMail = std::multimap<std::string, std::string>;

inline std::string toHex(const std::string& bytes)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

inline std::string fromHex(const std::string& hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

inline ParsedMail parseWithPython(const std::string& path)
{
    static const char* kScript = R"PY(
import sys, email.policy
from email.parser import Parser
# Read as an RFC 6532 reader does: the header octets are UTF-8 (the rest is ASCII anyway); line
# ends as the text parser expects them.
text = open(sys.argv[1], 'rb').read().decode('utf-8').replace('\r\n', '\n')
msg = Parser(policy=email.policy.default).parsestr(text)
def put(key, text):
    print(key + '\t' + text.encode('utf-8').hex())
for name in ('subject', 'from', 'to', 'cc', 'bcc', 'date', 'message-id', 'mime-version', 'content-type'):
    if msg[name] is not None:
        put(name, str(msg[name]))
for name in msg.keys():
    put('header', name)
for name in ('from', 'to', 'cc', 'bcc'):
    if msg[name] is not None:
        for group in msg[name].groups:
            if group.display_name is not None:
                put('group', group.display_name)
        for address in msg[name].addresses:
            put('mailbox:' + name, address.display_name + ' | ' + address.addr_spec)
for defect in msg.defects:
    put('defect', type(defect).__name__)
for part in msg.iter_parts():
    for defect in part.defects:
        put('defect', type(defect).__name__)
    payload = part.get_payload(decode=True) or b''
    put('part', part.get_content_type() + '|' + str(part.get_filename()) + '|' + payload.hex())
body = msg.get_body(preferencelist=('html', 'plain'))
if body is not None:
    put('body', body.get_content())
)PY";
    std::string scriptPath = path + ".check.py";
    std::ofstream(scriptPath) << kScript;
    std::string command = "/usr/bin/python3 \"" + scriptPath + "\" \"" + path + "\" 2>&1";
    ParsedMail parsed;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return parsed;
    std::string output;
    std::array<char, 4096> buffer {};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    if (pclose(pipe) != 0) {
        parsed.emplace("error", output);
        return parsed;
    }
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        std::string line = output.substr(start, end - start);
        std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            parsed.emplace(line.substr(0, tab), fromHex(line.substr(tab + 1)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parsed;
}

inline std::vector<std::string> values(const ParsedMail& parsed, const std::string& key)
{
    std::vector<std::string> out;
    auto [begin, end] = parsed.equal_range(key);
    for (auto it = begin; it != end; ++it)
        out.push_back(it->second);
    return out;
}

// A fake mail program in `folder`: records its arguments ("args") and the message ("input"),
// adds a line to "delivered" when it took the message with success, and exits with `status`; a
// negative `status` is a signal that ends it once it has read the message.
inline std::string writeSendmail(const std::filesystem::path& folder, int status)
{
    std::string path = (folder / "fake-sendmail").string();
    std::string end = status < 0 ? "kill -" + std::to_string(-status) + " $$\n" : "exit " + std::to_string(status) + "\n";
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" > \"" << (folder / "args").string() << "\"\ncat > \"" << (folder / "input").string()
                        << "\"\n[ " << status << " -eq 0 ] && echo delivered >> \"" << (folder / "delivered").string() << "\"\n"
                        << end;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A fake mail program in `folder` that takes the message, says so ("started"), and waits for the
// test to let it go (a line written to the fifo "gate") before it delivers and ends.
inline std::string writeHeldSendmail(const std::filesystem::path& folder)
{
    std::string path = (folder / "held-sendmail").string();
    // The gate is open (read and write, which does not wait for a writer) before "started", so
    // that the test finds a reader there from then on.
    std::ofstream(path) << "#!/bin/sh\ncat > /dev/null\nexec 3<> \"" << (folder / "gate").string() << "\"\n: > \""
                        << (folder / "started").string() << "\"\nread go <&3\necho delivered >> \"" << (folder / "delivered").string()
                        << "\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    ::mkfifo((folder / "gate").c_str(), 0600);
    return path;
}

// Lets the held mail program go on; false when none waits at the gate (it was stopped).
inline bool openGate(const std::filesystem::path& folder)
{
    int gate = ::open((folder / "gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (gate < 0)
        return false;
    bool written = ::write(gate, "go\n", 3) == 3;
    ::close(gate);
    return written;
}

// How many times a fake mail program delivered.
inline std::size_t deliveries(const std::filesystem::path& folder)
{
    std::ifstream log(folder / "delivered");
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);)
        ++lines;
    return lines;
}

} // namespace mailtest
