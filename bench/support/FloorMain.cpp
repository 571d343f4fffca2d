// The floor (FloorFetch.h) as a process of its own, for a benchmark that reads it from outside
// through /proc as it reads the program: one thread fetching the same page again and again.
//
//   bench_floor URL BYTES
//
// Each line on its standard input is a number of fetches to make; it ends when the input ends, so
// whoever watches it is ready before its first fetch and can run it in turns with what it is set
// beside. Exit status 0 when every fetch brought the whole page.
#include "bench/support/FloorFetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_floor URL BYTES\n");
        return 2;
    }
    const std::string url = argv[1];
    const auto bytes = static_cast<size_t>(std::strtoull(argv[2], nullptr, 10));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    long fetches = 0, whole = 0;
    {
        taluvo::bench::CFloorFetch floor(url);
        char line[64];
        while (std::fgets(line, sizeof line, stdin)) {
            for (long n = std::strtol(line, nullptr, 10); n > 0; --n, ++fetches)
                whole += floor.Fetch(bytes) ? 1 : 0;
        }
    }
    curl_global_cleanup();
    if (whole != fetches)
        std::fprintf(stderr, "bench_floor: %ld of %ld fetches brought the whole page\n", whole, fetches);
    return whole == fetches ? 0 : 1;
}
