// The WinInet error number of a failed libcurl transfer.
#pragma once

#include "platform/base/WinTypes.h"

#include <curl/curl.h>

namespace taluvo::inet {

// What libcurl's code alone does not tell: where the transfer was when it failed.
struct TransferFacts {
    long osErrno = 0; // CURLINFO_OS_ERRNO
    long verifyResult = 0; // CURLINFO_SSL_VERIFYRESULT (an X509_V_ERR number)
    bool inHeaders = false; // a status line came and the headers after it had not ended
    long headerBytes = 0; // CURLINFO_HEADER_SIZE: the header bytes received, the refused line included
    bool redirecting = false; // the last response was a redirect the transfer was following
};

DWORD WinInetErrorOf(CURLcode code, const TransferFacts& facts);

} // namespace taluvo::inet
