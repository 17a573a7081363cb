/*
 * Declares the low layer's function, which highValue() calls.
 */
#pragma once

int lowValue();
