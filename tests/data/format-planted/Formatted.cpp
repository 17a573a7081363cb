// A file as .clang-format writes it: the check must pass over it.
int formatted(int value) { return value + 1; }
