#include <foundation/SharedLibrary.h>

#include <dlfcn.h>

namespace ns {

namespace {

constexpr const char* kErrorDomain = "ns.SharedLibrary";

} // namespace

Result<SharedLibrary> SharedLibrary::open(const std::string& fileName)
{
    // Local: the library's symbols serve only the functions looked up here, and cannot stand in
    // for another library's of the same name.
    void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        return Error::make(kErrorDomain, 1,
            "The library " + fileName + " could not be loaded (" + (reason ? reason : "unknown reason") + ").");
    }
    return SharedLibrary(handle, fileName);
}

SharedLibrary::SharedLibrary(void* handle, std::string fileName)
    : m_handle(handle)
    , m_fileName(std::move(fileName))
{ }

void* SharedLibrary::symbol(const char* name) const { return dlsym(m_handle, name); }

Error SharedLibrary::missingFunction(const char* name) const
{
    return Error::make(kErrorDomain, 2, "The library " + m_fileName + " has no function " + name + ".");
}

} // namespace ns
