// A stand-in for the VIIPER program in installer tests: a real x86-64 executable whose "--help" reads
// like VIIPER's, version line included. Any other use exits 2.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("viiper - virtual USB input devices over USB/IP\n\nUsage: viiper [command]\n\nVersion: 0.9.1");
        return 0;
    }
    return 2;
}
