#include <low/Low.h>

// Planted: the lower library reaches up into one it does not link.
#include <high/High.h>

int lowValue() { return 1; }
