// raw-reference: the plain-TCP limits the benchmark compares the server
// with, one measurement per run, its figures as one line of JSON.
//
//   raw-reference stream PATH SIZE WRITE_SIZE
//   raw-reference pingpong REQUEST RESPONSE COUNT
//   raw-reference synced-creates DIRECTORY COUNT SIZE
#include "bench/RawReference.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    RawReference reference;
    bool done = false;
    if (argc == 5 && std::strcmp(argv[1], "stream") == 0)
        done = reference.StreamIntoFile(argv[2], std::strtoull(argv[3], nullptr, 0),
                                        std::strtoull(argv[4], nullptr, 0));
    else if (argc == 5 && std::strcmp(argv[1], "pingpong") == 0)
        done = reference.PingPong(std::strtoull(argv[2], nullptr, 0), std::strtoull(argv[3], nullptr, 0),
                                  std::atoi(argv[4]));
    else if (argc == 5 && std::strcmp(argv[1], "synced-creates") == 0)
        done = reference.SyncedCreates(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 0));
    else {
        std::fputs("usage: raw-reference stream PATH SIZE WRITE_SIZE | pingpong REQUEST RESPONSE COUNT"
                   " | synced-creates DIRECTORY COUNT SIZE\n",
                   stderr);
        return 2;
    }
    if (!done) {
        std::fprintf(stderr, "raw-reference %s: %s\n", argv[1], reference.error().c_str());
        return 1;
    }
    return 0;
}
