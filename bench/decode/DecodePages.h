// The page both decode benchmarks read, in each of its forms.
#pragma once

#include <cstddef>
#include <string>

namespace taluvo::bench {

inline constexpr size_t kDecodePageBytes = size_t { 100 } * 1024;

// A page of about kDecodePageBytes of UTF-8 text, with "é", "ü" and "ß" every few words.
inline std::string Utf8Page()
{
    std::string body = "<html><head><title>A watched page</title></head><body>\n";
    for (int line = 0; body.size() < kDecodePageBytes - 64; ++line)
        body += "<p>Gr\xC3\xBC\xC3\x9F"
                "e aus K\xC3\xB6ln, caf\xC3\xA9 number "
            + std::to_string(line) + " of a watched page</p>\n";
    return body + "</body></html>\n";
}

// UTF-8 of the Latin-1 range into UTF-16LE with its mark, or into 8-bit bytes.
inline std::string Widened(const std::string& utf8, bool wide)
{
    std::string out = wide ? std::string("\xFF\xFE", 2) : std::string();
    for (size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c == 0xC3)
            c = static_cast<unsigned char>(0xC0 | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        out += static_cast<char>(c);
        if (wide)
            out += '\0';
    }
    return out;
}

} // namespace taluvo::bench
