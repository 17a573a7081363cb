/*
 * Turns the state of a crashing thread into text for the report: a list of addresses from
 * libunwind, a symbol line for each address, and a line for each image that can be described.
 * tf_backtrace_prepare should run before a crash, because it fills the static program headers and
 * path that describeImage uses for the main program. Symbol lookups and the image list both go
 * through forEachImage, which walks the loader's link map directly. Lines are built in fixed stack
 * buffers by append and padTo, then written to the descriptor as MessagePack raws.
 */
#include <telemetry/TFBacktrace.h>

#include <telemetry/TFMessagePackSafe.h>
#include <telemetry/TFSignalSafe.h>

#include <cstring>
#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

namespace {

constexpr std::size_t kLineCapacity = 1024;

// Learnt once outside the crash: the main program's path and program headers.
char s_executablePath[1024];
const ElfW(Phdr) * s_mainPhdr = nullptr;
std::size_t s_mainPhnum = 0;

// One loaded image as the link map and its program headers describe it.
struct Image {
    const char* path;
    // Added to a linked address (p_vaddr, st_value) to get the address in memory.
    std::uintptr_t bias;
    const ElfW(Phdr) * phdr;
    std::size_t phnum;
    const ElfW(Dyn) * dynamic;
    // Bounds over the loadable segments, with end exclusive. Gaps between segments fall inside
    // them, so membership is tested with imageHolds instead.
    std::uintptr_t start;
    std::uintptr_t end;
};

void readExecutablePath()
{
    // readlink is a plain system call, safe in the handler too.
    ssize_t n = readlink("/proc/self/exe", s_executablePath, sizeof s_executablePath - 1);
    // readlink does not terminate its result, hence the byte held back above. A failure leaves an
    // empty path, which the next caller tries to read again.
    s_executablePath[n > 0 ? n : 0] = '\0';
}

bool describeImage(const link_map* map, bool isMain, Image* out)
{
    if (isMain && !s_executablePath[0])
        readExecutablePath();
    out->bias = map->l_addr;
    out->dynamic = map->l_ld;
    out->path = map->l_name && map->l_name[0] ? map->l_name : (isMain && s_executablePath[0] ? s_executablePath : nullptr);
    // The saved headers are needed for a main program linked at fixed addresses: its bias is 0,
    // which the other branch rejects.
    if (isMain && s_mainPhdr) {
        out->phdr = s_mainPhdr;
        out->phnum = s_mainPhnum;
    } else {
        // Shared objects map their ELF header at the load bias (their first segment starts at 0).
        if (map->l_addr == 0)
            return false;
        auto* header = reinterpret_cast<const ElfW(Ehdr)*>(map->l_addr);
        if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0)
            return false;
        out->phdr = reinterpret_cast<const ElfW(Phdr)*>(map->l_addr + header->e_phoff);
        out->phnum = header->e_phnum;
    }
    if (!out->path)
        out->path = "";
    // Segments at 0x0 with size 0x800 and at 0x1000 with size 0x500 give low 0x0 and high 0x1500.
    // A high still at 0 means nothing loadable was found.
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (std::size_t i = 0; i < out->phnum; ++i) {
        const ElfW(Phdr)& ph = out->phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        low = low < ph.p_vaddr ? low : ph.p_vaddr;
        high = high > ph.p_vaddr + ph.p_memsz ? high : ph.p_vaddr + ph.p_memsz;
    }
    if (high == 0)
        return false;
    out->start = out->bias + low;
    out->end = out->bias + high;
    return true;
}

bool imageHolds(const Image& image, std::uintptr_t address)
{
    for (std::size_t i = 0; i < image.phnum; ++i) {
        const ElfW(Phdr)& ph = image.phdr[i];
        if (ph.p_type == PT_LOAD && address >= image.bias + ph.p_vaddr && address < image.bias + ph.p_vaddr + ph.p_memsz)
            return true;
    }
    return false;
}

// The callback returns true to go on and false to stop. Entries that describeImage rejects are
// passed over without a call.
template<typename Fn>
void forEachImage(Fn&& fn)
{
    // The link map starts with the main program, so the first entry alone is described as such,
    // even when describing it fails.
    bool first = true;
    for (const link_map* map = _r_debug.r_map; map; map = map->l_next) {
        Image image {};
        bool ok = describeImage(map, first, &image);
        first = false;
        if (ok && !fn(image))
            return;
    }
}

// The loader relocates most images' dynamic entries in place; the vDSO's stay offsets.
std::uintptr_t dynamicPointer(const Image& image, std::uintptr_t value) { return value < image.bias ? value + image.bias : value; }

// The GNU hash table stores no symbol count, so it is derived from the highest symbol that a
// bucket starts at, followed along its chain to the entry whose low bit marks the end. With a
// symbolOffset of 5 and buckets 5, 0 and 8, the walk starts at chain[3]; if the end bit is first
// set in chain[4], the last symbol is 9 and the count 10.
std::size_t symbolCountFromGnuHash(const std::uint32_t* table)
{
    std::uint32_t buckets = table[0];
    std::uint32_t symbolOffset = table[1];
    std::uint32_t bloomSize = table[2];
    auto* bloom = reinterpret_cast<const ElfW(Addr)*>(table + 4);
    auto* bucket = reinterpret_cast<const std::uint32_t*>(bloom + bloomSize);
    const std::uint32_t* chain = bucket + buckets;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i)
        last = bucket[i] > last ? bucket[i] : last;
    if (last < symbolOffset)
        return symbolOffset;
    while (!(chain[last - symbolOffset] & 1))
        ++last;
    return last + 1;
}

// Picks the symbol with the highest value that is not above the address. Symbol sizes are not
// consulted, so an address in a function absent from the dynamic table is reported against the
// nearest listed symbol below it.
void findSymbol(const Image& image, tf_symbol_lookup* record)
{
    const ElfW(Sym)* symbols = nullptr;
    const char* strings = nullptr;
    std::size_t count = 0;
    for (const ElfW(Dyn)* d = image.dynamic; d && d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
        case DT_SYMTAB:
            symbols = reinterpret_cast<const ElfW(Sym)*>(dynamicPointer(image, d->d_un.d_ptr));
            break;
        case DT_STRTAB:
            strings = reinterpret_cast<const char*>(dynamicPointer(image, d->d_un.d_ptr));
            break;
        case DT_HASH:
            // The second word of this table is its chain count, which equals the number of
            // symbols. The GNU table's count wins whichever entry comes first.
            if (count == 0)
                count = reinterpret_cast<const std::uint32_t*>(dynamicPointer(image, d->d_un.d_ptr))[1];
            break;
        case DT_GNU_HASH:
            count = symbolCountFromGnuHash(reinterpret_cast<const std::uint32_t*>(dynamicPointer(image, d->d_un.d_ptr)));
            break;
        default:
            break;
        }
    }
    if (!symbols || !strings || count == 0)
        return;
    std::uintptr_t relative = record->address - image.bias;
    const ElfW(Sym)* best = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const ElfW(Sym)& s = symbols[i];
        int type = ELF64_ST_TYPE(s.st_info);
        if (s.st_shndx == SHN_UNDEF || s.st_value == 0 || (type != STT_FUNC && type != STT_GNU_IFUNC && type != STT_OBJECT))
            continue;
        if (s.st_value <= relative && (!best || s.st_value >= best->st_value))
            best = &s;
    }
    if (best) {
        record->symbolName = strings + best->st_name;
        record->distance = relative - best->st_value;
    }
}

// Expects at to be below capacity. Text that does not fit is cut, one byte stays for the
// terminator, and a null text adds nothing; the returned position is where the next piece goes.
std::size_t append(char* buffer, std::size_t at, std::size_t capacity, const char* text)
{
    while (text && *text && at + 1 < capacity)
        buffer[at++] = *text++;
    buffer[at] = '\0';
    return at;
}

std::size_t padTo(char* buffer, std::size_t at, std::size_t capacity, std::size_t column)
{
    while (at < column && at + 1 < capacity)
        buffer[at++] = ' ';
    buffer[at] = '\0';
    return at;
}

// The hexadecimal build id from the image's GNU build-id note, or an empty text.
void buildId(const Image& image, char* out, std::size_t capacity)
{
    out[0] = '\0';
    for (std::size_t i = 0; i < image.phnum; ++i) {
        const ElfW(Phdr)& ph = image.phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        auto* p = reinterpret_cast<const std::uint8_t*>(image.bias + ph.p_vaddr);
        const std::uint8_t* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const std::uint8_t* name = p + sizeof(ElfW(Nhdr));
            const std::uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                std::size_t at = 0;
                // Each byte takes two digits and the terminator needs one more: a 20-byte id
                // becomes 40 characters, and the 129-byte buffer of tf_store_loaded_images has
                // room for a 64-byte id.
                for (std::uint32_t k = 0; k < note->n_descsz && at + 2 < capacity; ++k) {
                    char digits[3];
                    tf_itox(desc[k], digits, 2);
                    out[at++] = digits[0];
                    out[at++] = digits[1];
                }
                out[at] = '\0';
                return;
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
}

} // namespace

void tf_backtrace_prepare()
{
    if (!s_mainPhdr) {
        s_mainPhdr = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
        s_mainPhnum = getauxval(AT_PHNUM);
    }
    if (!s_executablePath[0])
        readExecutablePath();
    // Let libunwind find and cache its tables now rather than while the process is dying.
    std::uintptr_t warm[4];
    testflight_thread_backtrace(nullptr, warm, 4, 0);
}

// The walk stores an address before it tests the bound, so capacity must be at least 1.
int testflight_thread_backtrace(void* signalContext, std::uintptr_t* addresses, int capacity, int skip)
{
    unw_cursor_t cursor;
    unw_context_t context;
    if (signalContext) {
        // On Linux the libunwind context is the ucontext_t that the kernel handed the handler.
        if (unw_init_local2(&cursor, static_cast<unw_context_t*>(signalContext), UNW_INIT_SIGNAL_FRAME) != 0)
            return 0;
        skip = 0;
    } else {
        if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0)
            return 0;
        skip += 1; // this function's own frame
    }
    int count = 0;
    do {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
            break;
        if (skip > 0) {
            --skip;
            // In a do-while loop this goes to the condition, so a skipped frame is still stepped
            // past.
            continue;
        }
        addresses[count++] = static_cast<std::uintptr_t>(ip);
    } while (count < capacity && unw_step(&cursor) > 0);
    return count;
}

// The record must come in with its address set and the other fields zeroed, because an address in
// no image leaves them untouched.
void tf_backtrace_symbols_process_file(tf_symbol_lookup* record)
{
    forEachImage([&](const Image& image) {
        if (!imageHolds(image, record->address))
            return true;
        record->imagePath = image.path;
        record->imageStart = image.start;
        findSymbol(image, record);
        return false;
    });
}

std::size_t tf_format_backtrace_symbol_line(char* buffer, std::size_t capacity, int index, const char* imagePath, std::uintptr_t address,
    const char* symbolName, std::uintptr_t distance)
{
    std::memset(buffer, 0, capacity);
    char number[32];
    std::size_t at = append(buffer, 0, capacity, tf_itoa(index, number));
    at = padTo(buffer, at, capacity, 4);
    std::size_t column = at + 36;
    if (imagePath && imagePath[0])
        at = append(buffer, at, capacity, tf_find_last_slash(imagePath));
    // The address normally starts at column 40 (4 + 36). A file name longer than 36 characters
    // pushes it to the right instead of being cut.
    at = padTo(buffer, at, capacity, column);
    at = append(buffer, at, capacity, "0x");
    at = append(buffer, at, capacity, tf_itox(address, number, 16));
    at = append(buffer, at, capacity, " ");
    at = append(buffer, at, capacity, symbolName && symbolName[0] ? symbolName : " ");
    at = append(buffer, at, capacity, " + ");
    at = append(buffer, at, capacity, tf_itoa(static_cast<long>(distance), number));
    return at;
}

int tf_write_backtrace_symbol_line(int fd, int index, const char* imagePath, std::uintptr_t address, const char* symbolName,
    std::uintptr_t distance)
{
    char line[kLineCapacity];
    std::size_t length = tf_format_backtrace_symbol_line(line, sizeof line, index, imagePath, address, symbolName, distance);
    return tf_pack_raw(fd, line, static_cast<std::uint32_t>(length));
}

int tf_backtrace_symbols(int fd, const std::uintptr_t* addresses, int count)
{
    int ok = tf_pack_array(fd, static_cast<std::uint32_t>(count));
    for (int i = 0; i < count; ++i) {
        // Frames above the first hold return addresses, which may point just past the end of
        // the calling function; look up the call instruction instead.
        tf_symbol_lookup record {};
        record.address = i == 0 ? addresses[i] : addresses[i] - 1;
        tf_backtrace_symbols_process_file(&record);
        // The extra 1 undoes the lookup shift. A return address of 0x1050 is looked up as 0x104f;
        // with the symbol at 0x1000 the distance is 0x4f + 1, printed as 80 beside the unshifted
        // address.
        std::uintptr_t distance = record.symbolName ? record.distance + (i == 0 ? 0 : 1) : 0;
        // A 0 from one write makes the result 0, but the remaining lines are still attempted.
        ok &= tf_write_backtrace_symbol_line(fd, i, record.imagePath, addresses[i], record.symbolName, distance);
    }
    return ok;
}

int tf_store_loaded_images(int fd)
{
    // The array header holds the number of elements and goes out first, so the images are counted
    // in a pass of their own. Both passes must accept the same images, or the header would not
    // match the lines.
    std::uint32_t count = 0;
    forEachImage([&](const Image&) {
        ++count;
        return true;
    });
    int ok = tf_pack_array(fd, count);
    forEachImage([&](const Image& image) {
        char line[kLineCapacity] = {};
        char number[32];
        char id[129];
        std::size_t at = append(line, 0, sizeof line, "0x");
        at = append(line, at, sizeof line, tf_itox(image.start, number, 16));
        at = append(line, at, sizeof line, " - 0x");
        at = append(line, at, sizeof line, tf_itox(image.end, number, 16));
        at = append(line, at, sizeof line, " ");
        at = append(line, at, sizeof line, tf_find_last_slash(image.path));
        at = append(line, at, sizeof line, " ");
        at = append(line, at, sizeof line, tf_parse_cpu_type());
        at = append(line, at, sizeof line, "  <");
        buildId(image, id, sizeof id);
        at = append(line, at, sizeof line, id);
        at = append(line, at, sizeof line, "> ");
        at = append(line, at, sizeof line, image.path);
        ok &= tf_pack_raw(fd, line, static_cast<std::uint32_t>(at));
        return true;
    });
    return ok;
}

const char* tf_parse_cpu_type()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    // The image line still writes the separators around an empty name.
    return "";
#endif
}
