// The process entry: the window host runs the application with the shell's delegate.

#include <host/ApplicationEntry.h>
#include <host/ApplicationFactory.h>

int main(int argc, char** argv) { return host::runApplication(argc, argv, createApplicationDelegate); }
