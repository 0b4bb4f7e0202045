// The program's entry point.
#include "App/qw_Shell.h"

int main(int argc, char** argv) { return qw::shell_main(argc, argv); }
