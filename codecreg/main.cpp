// elevard -mp3reg
// Writes "msacm.l3acm" = "l3codecp.acm" into the machine hive's codec list. Exit code
// -1 without an argument or when the key cannot be opened for writing; 0 otherwise,
// also for any other argument, which does nothing. Prints nothing.
#include <cstring>

#include "codecreg/MachineKey.h"

int main(int argc, char** argv) {
    if (argc < 2) return -1;
    if (std::strcmp(argv[1], "-mp3reg") != 0) return 0;
    CRegistry key;
    if (key.Open("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32", false) != ERROR_SUCCESS) return -1;
    key.SetString("msacm.l3acm", "l3codecp.acm");
    return 0;
}
