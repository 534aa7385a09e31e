/*
 * Passes the requested show command to program_main and returns its exit code.
 */
#include <windows.h>

#include "app/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show_command) { return zelk::program_main(show_command); }
