/*
 * Declares the high layer's function, defined on top of lowValue().
 */
#pragma once

int highValue();
