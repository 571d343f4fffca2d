// The floor the benchmarks set a check's cost beside: what fetching a page and taking its checksum
// costs at least on this machine. One thread, one libcurl easy handle kept between fetches (so its
// connection stays open), and the program's own CRC-32 (core/Crc32: carry-less multiplication
// where the processor has it, eight-byte tables elsewhere) folded over the body as it arrives;
// nothing else. bench_fetch runs it in its own process beside the fetch layer; check_bench runs it
// as a process of its own (bench_floor) beside the `taluvo` executable and reads both from outside.
#pragma once

#include "core/Crc32.h"

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace taluvo::bench {

class CFloorFetch {
public:
    explicit CFloorFetch(const std::string& url);
    ~CFloorFetch();
    CFloorFetch(const CFloorFetch&) = delete;
    CFloorFetch& operator=(const CFloorFetch&) = delete;

    // One fetch of the page; true when it answered 200 with expectedBytes of body.
    bool Fetch(size_t expectedBytes);
    // The checksum of the last fetch's body.
    DWORD Checksum() const { return ~m_crc.GetState(); }

    // Which form of the CRC runs on this machine, for a benchmark's output.
    static const char* CrcForm();

private:
    static size_t OnBody(char* data, size_t size, size_t count, void* self);

    CURL* m_easy = nullptr;
    CCrc32 m_crc;
    size_t m_bytes = 0;
};

} // namespace taluvo::bench
