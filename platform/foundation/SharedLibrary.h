#pragma once

#include <cstring>
#include <string>

#include <foundation/Error.h>

namespace ns {

// A system library opened when the process first needs it rather than when it starts.
//
// Every library the executable is linked with is loaded and relocated before main() runs, with
// all the libraries it needs in turn. A large one that most starts never call (libcurl with its
// TLS, Kerberos and directory libraries; poppler with its image codecs) would cost every start
// its share of that; such a library is opened here instead, with every function looked up at
// once (RTLD_NOW), and it stays loaded for the life of the process, since its functions may be
// called until exit. The caller keeps the looked-up functions, typically in a function-local
// static made once. Any thread.
class SharedLibrary {
public:
    // Opens the library by its file name with its ABI version ("libcurl.so.4"), as the dynamic
    // loader finds it. The error names the library and says why it could not be loaded.
    [[nodiscard]] static Result<SharedLibrary> open(const std::string& fileName);

    // Looks the function up and stores it in `slot`; false, and `slot` null, when the library
    // has no such function.
    template<typename Function>
    [[nodiscard]] bool resolve(Function*& slot, const char* name) const
    {
        void* address = symbol(name);
        static_assert(sizeof slot == sizeof address);
        std::memcpy(&slot, &address, sizeof slot);
        return address != nullptr;
    }

    // The error for a function that resolve() did not find.
    [[nodiscard]] Error missingFunction(const char* name) const;

    [[nodiscard]] const std::string& fileName() const { return m_fileName; }

private:
    SharedLibrary(void* handle, std::string fileName);
    [[nodiscard]] void* symbol(const char* name) const;

    void* m_handle { nullptr };
    std::string m_fileName;
};

} // namespace ns
