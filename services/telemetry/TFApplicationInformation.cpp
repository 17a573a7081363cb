/*
 * Gathers the facts that identify the application from the Info dictionary, the running ELF image
 * and an embedded provisioning profile. bundleInformation builds its dictionary on the first call
 * and answers from that cache afterwards; setApplicationToken works before or after that moment.
 * One mutex guards the token and the cache. The build id, version and distribution method are
 * instead computed once in function-local statics, which need no lock of their own.
 */
#include <telemetry/TFApplicationInformation.h>

#include <telemetry/TFCrypto.h>
#include <telemetry/TFLogManager.h>

#include <foundation/Bundle.h>
#include <foundation/PropertyList.h>

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <link.h>
#include <mutex>
#include <sys/auxv.h>

namespace {

// Never destroyed: the telemetry queue's work may read it while exit runs the static destructors.
struct State {
    std::mutex mutex;
    std::optional<std::string> token;
    std::optional<ns::Value::Dictionary> bundleInformation;
};

State& state()
{
    static auto* s_state = new State();
    return *s_state;
}

// Treats a missing key, a value of another type and an empty string alike, so callers can fall
// back with a plain test of the optional.
std::optional<std::string> stringFor(const ns::Value::Dictionary& info, const char* key)
{
    const ns::Value* v = info.find(key);
    if (v && v->isString() && !v->asString().empty())
        return v->asString();
    return std::nullopt;
}

// The running executable's UUID: the first 16 bytes of its build id note (padded with zeros when
// the linker made a shorter one), in the upper-case 8-4-4-4-12 form the service reads.
std::optional<std::string> executableBuildID()
{
    auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    std::size_t phnum = getauxval(AT_PHNUM);
    if (!phdr)
        return std::nullopt;
    // The bias is the difference between where the headers were loaded and where they were linked:
    // headers at 0x555555554040 with a p_vaddr of 0x40 give 0x555555554000. Without a PT_PHDR
    // entry it stays 0, which suits a program loaded at its linked addresses.
    std::uintptr_t bias = 0;
    for (std::size_t i = 0; i < phnum; ++i) {
        if (phdr[i].p_type == PT_PHDR)
            bias = reinterpret_cast<std::uintptr_t>(phdr) - phdr[i].p_vaddr;
    }
    for (std::size_t i = 0; i < phnum; ++i) {
        if (phdr[i].p_type != PT_NOTE)
            continue;
        auto* p = reinterpret_cast<const std::uint8_t*>(bias + phdr[i].p_vaddr);
        const std::uint8_t* end = p + phdr[i].p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const std::uint8_t* name = p + sizeof(ElfW(Nhdr));
            const std::uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                std::uint8_t bytes[16] = {};
                // A 20-byte id loses its last 4 bytes; with an 8-byte id the other 8 stay zero.
                std::memcpy(bytes, desc, std::min<std::size_t>(note->n_descsz, sizeof bytes));
                return TFCrypto::uuidString(bytes);
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return std::nullopt;
}

// Runs with the state mutex held by bundleInformation. The mutex is not recursive, so nothing
// called from here may lock it again; bundleUUID, applicationVersion and getDistributionMethod do
// not.
ns::Value::Dictionary buildBundleInformation()
{
    const auto& info = ns::Bundle::mainBundle().infoDictionary();
    ns::Value::Dictionary d;
    if (auto id = stringFor(info, "CFBundleIdentifier"))
        d.set("bundle_identifier", ns::Value(*id));
    auto name = stringFor(info, "CFBundleDisplayName");
    if (!name)
        name = stringFor(info, "CFBundleName");
    if (!name)
        name = stringFor(info, "CFBundleExecutable");
    if (!name) {
        TFLog("TestFlight: Unable to find the application name. To resolve set CFBundleIdentifier, CFBundleName or CFBundleExecutable");
        name = "Unknown";
    }
    d.set("app_name", ns::Value(*name));
    d.set("app_version", ns::Value(TFApplicationInformation::applicationVersion(info)));
    if (state().token)
        d.set("application_token", ns::Value(*state().token));
    if (auto uuid = TFApplicationInformation::bundleUUID())
        d.set("uuid", ns::Value(*uuid));
    d.set("distribution_method", ns::Value(TFApplicationInformation::getDistributionMethod()));
    return d;
}

} // namespace

ns::Value TFApplicationInformation::bundleInformation()
{
    std::lock_guard lock(state().mutex);
    if (!state().bundleInformation)
        state().bundleInformation = buildBundleInformation();
    return ns::Value(*state().bundleInformation);
}

void TFApplicationInformation::setApplicationToken(const std::string& token)
{
    std::lock_guard lock(state().mutex);
    // Storing the token covers a dictionary built later, and the update below covers one already
    // cached.
    state().token = token;
    if (state().bundleInformation)
        state().bundleInformation->set("application_token", ns::Value(token));
}

std::optional<std::string> TFApplicationInformation::bundleUUID()
{
    // A failed search is remembered too, so the notes are walked once per process.
    static const std::optional<std::string> id = executableBuildID();
    return id;
}

std::string TFApplicationInformation::applicationVersion(const ns::Value::Dictionary& info)
{
    auto shortVersion = stringFor(info, "CFBundleShortVersionString");
    auto build = stringFor(info, "CFBundleVersion");
    if (shortVersion)
        return build ? *shortVersion + " (" + *build + ")" : *shortVersion;
    return build ? *build : std::string("unknown_version");
}

std::string TFApplicationInformation::getApplicationVersion()
{
    static const std::string version = applicationVersion(ns::Bundle::mainBundle().infoDictionary());
    return version;
}

std::string TFApplicationInformation::distributionMethodForProfile(const std::optional<std::string>& profile)
{
    if (!profile)
        return "not_encrypted";
    // The property list is cut out of the profile data around it. The search starts at offset 1,
    // so a declaration at offset 0 is not matched.
    std::size_t start = profile->size() > 1 ? profile->find("<?xml", 1) : std::string::npos;
    std::size_t end = start == std::string::npos ? std::string::npos : profile->find("</plist>", start);
    if (end == std::string::npos)
        return "unknown";
    // The 8 is the length of the closing tag, which belongs to the list: a start of 60 and a
    // closing tag at 500 give 448 characters.
    std::string text = profile->substr(start, end + 8 - start);
    auto list = ns::PropertyList::fromData(std::string_view(text));
    if (!list.ok() || !list->isDictionary())
        return "unknown";
    const ns::Value& devices = list.value()["ProvisionedDevices"];
    // A profile counts as ad hoc when it lists at least one device; a missing, empty or wrongly
    // typed list means enterprise.
    return devices.isArray() && !devices.asArray().empty() ? "ad_hoc" : "enterprise";
}

std::string TFApplicationInformation::getDistributionMethod()
{
    static const std::string method = [] {
        std::optional<std::string> profile;
        if (auto path = ns::Bundle::mainBundle().pathForResource("embedded", "mobileprovision")) {
            std::ifstream in(*path, std::ios::binary);
            profile = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        return distributionMethodForProfile(profile);
    }();
    return method;
}

bool TFApplicationInformation::methodAllowsUpdates(const std::string& method)
{
    // Of the four methods that distributionMethodForProfile returns, only "not_encrypted" is
    // refused; a profile that could not be parsed still allows updates.
    return method == "ad_hoc" || method == "enterprise" || method == "unknown";
}

bool TFApplicationInformation::allowInAppUpdate() { return methodAllowsUpdates(getDistributionMethod()); }

bool TFApplicationInformation::allowDeviceIdentifier() { return methodAllowsUpdates(getDistributionMethod()); }
