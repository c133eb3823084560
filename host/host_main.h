#pragma once

// The desktop host's whole run: the program's identity from the build, the display check, the window it asks the
// application for, and the application's exit code. main() calls it; the host tests drive it in their own process.
int seftaHostMain(int argc, char **argv);
