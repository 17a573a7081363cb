#pragma once

#include <cstddef>
#include <cstdint>

// Stack walking, symbol lines and image lines for the crash report. Everything here runs on a
// crashing thread: it reads the process's own memory (the loader's link map, the images'
// program headers, dynamic symbol tables and build-id notes) and allocates nothing, takes no
// lock and never asks the loader (dl_iterate_phdr and dladdr would take its lock).
//
// Symbols come from each image's dynamic symbol table: executables must be linked with
// -rdynamic for their own functions to appear there. Names are written as the table holds them
// (C++ names mangled): demangling allocates.
//
// Symbol line: index in 4 columns, image file name in 36 columns, "0x" and the address in 16
// hexadecimal digits, a space, the symbol (or a space), " + ", the distance from the symbol.
// Image line: "0x<start> - 0x<end> <file name> <cpu>  <<build id>> <full path>".

// Records what cannot be learnt safely at crash time (the executable's path and program
// headers). Called when the crash handlers are installed; harmless to call again.
void tf_backtrace_prepare();

// Fills `addresses` with the return addresses of the calling thread's stack. With a signal
// context (the third argument of an SA_SIGINFO handler) the walk starts at the interrupted
// instruction; without one it starts at the caller, skipping `skip` frames. Returns the count.
int testflight_thread_backtrace(void* signalContext, std::uintptr_t* addresses, int capacity, int skip);

struct tf_symbol_lookup {
    const char* imagePath; // full path of the image holding the address, or null
    const char* symbolName; // nearest symbol at or below the address, or null
    std::uintptr_t address;
    std::uintptr_t distance; // from the symbol
    std::uintptr_t imageStart;
};

// Fills the record for record->address.
void tf_backtrace_symbols_process_file(tf_symbol_lookup* record);

// Writes one symbol line as a MessagePack raw. Returns 1 when written.
int tf_write_backtrace_symbol_line(int fd, int index, const char* imagePath, std::uintptr_t address, const char* symbolName,
    std::uintptr_t distance);
// Builds the same line into the buffer (zero-terminated). For the writer and for tests.
std::size_t tf_format_backtrace_symbol_line(char* buffer, std::size_t capacity, int index, const char* imagePath, std::uintptr_t address,
    const char* symbolName, std::uintptr_t distance);

// Writes an array of symbol lines, one per address.
int tf_backtrace_symbols(int fd, const std::uintptr_t* addresses, int count);

// Writes an array with one image line per loaded image, in the loader's order.
int tf_store_loaded_images(int fd);

// The CPU name of this build ("x86_64", "aarch64").
const char* tf_parse_cpu_type();
