/* Preloaded (LD_PRELOAD) into the window test program: every XSendEvent the process makes is
   written, as its destination window's number, to the file named by ULVENKA_TEST_SENDEVENT_LOG,
   then made. An event sent to the program's own window can reach the X server after the window
   is gone (the requests of two connections are not ordered), and a BadWindow error then ends the
   process through Xlib's error handler. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

typedef Status (*SendEventFunction)(Display*, Window, Bool, long, XEvent*);

Status XSendEvent(Display* display, Window window, Bool propagate, long mask, XEvent* event)
{
    SendEventFunction real = (SendEventFunction)dlsym(RTLD_NEXT, "XSendEvent");
    const char* path = getenv("ULVENKA_TEST_SENDEVENT_LOG");
    if (path) {
        FILE* file = fopen(path, "a");
        if (file) {
            fprintf(file, "%lu\n", (unsigned long)window);
            fclose(file);
        }
    }
    return real ? real(display, window, propagate, mask, event) : 0;
}
