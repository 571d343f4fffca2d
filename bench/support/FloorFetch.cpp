/*
 * Fetches one page over a reused libcurl easy handle, folding each body chunk into a CRC-32 and a
 * byte count as OnBody receives it. Fetch resets both, performs the transfer and accepts only a
 * 200 with the expected size.
 */
#include "bench/support/FloorFetch.h"

namespace taluvo::bench {

CFloorFetch::CFloorFetch(const std::string& url)
    : m_easy(curl_easy_init())
{
    curl_easy_setopt(m_easy, CURLOPT_URL, url.c_str());
    // No signals for libcurl's timeouts, and an empty proxy so that no proxy from the environment
    // is used.
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_PROXY, "");
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &CFloorFetch::OnBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
}

CFloorFetch::~CFloorFetch()
{
    curl_easy_cleanup(m_easy);
}

bool CFloorFetch::Fetch(size_t expectedBytes)
{
    m_crc.Reset();
    m_bytes = 0;
    if (!m_easy || curl_easy_perform(m_easy) != CURLE_OK)
        return false;
    long status = 0;
    curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
    return status == 200 && m_bytes == expectedBytes;
}

size_t CFloorFetch::OnBody(char* data, size_t size, size_t count, void* self)
{
    auto* floor = static_cast<CFloorFetch*>(self);
    floor->m_crc.Update(data, size * count);
    floor->m_bytes += size * count;
    // Takes every byte; a return short of size * count would make libcurl end the transfer with an
    // error.
    return size * count;
}

const char* CFloorFetch::CrcForm()
{
#if defined(__x86_64__)
    if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
        return "the program's CRC-32 (core/Crc32; carry-less multiplication on this processor)";
#endif
    return "the program's CRC-32 (core/Crc32; eight-byte tables on this processor)";
}

} // namespace taluvo::bench
