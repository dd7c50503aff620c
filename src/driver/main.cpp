#include "driver/close_approach.h"

// The program takes no arguments and reads no environment.
int main() { return apophis::run_close_approach(); }
