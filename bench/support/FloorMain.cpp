// The floor (FloorFetch.h) as a process of its own, for a benchmark that reads it from outside
// through /proc as it reads the program: one thread fetching the same page again and again.
//
//   bench_floor URL BYTES FETCHES
//
// It starts once a line comes on its standard input (or the input ends), so that whoever watches
// it is ready before its first fetch. Exit status 0 when every fetch brought the whole page.
#include "bench/support/FloorFetch.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_floor URL BYTES FETCHES\n");
        return 2;
    }
    const std::string url = argv[1];
    const auto bytes = static_cast<size_t>(std::strtoull(argv[2], nullptr, 10));
    const int fetches = std::atoi(argv[3]);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    int whole = 0;
    {
        taluvo::bench::CFloorFetch floor(url);
        for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) { }
        for (int i = 0; i < fetches; ++i)
            whole += floor.Fetch(bytes) ? 1 : 0;
    }
    curl_global_cleanup();
    if (whole != fetches)
        std::fprintf(stderr, "bench_floor: %d of %d fetches brought the whole page\n", whole, fetches);
    return whole == fetches ? 0 : 1;
}
