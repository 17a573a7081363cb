/*
 * Builds on the low layer: lowValue() is 1, giving 2.
 */
#include <high/High.h>

#include <low/Low.h>

int highValue() { return lowValue() + 1; }
