// One line as nobody formats it: the check must fail on it.
int planted(int value) {   return value+1; }
