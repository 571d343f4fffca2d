// The content codings a server may send a body in whether asked or not (gzip and deflate),
// undone as the body arrives. Internal to platform/inet.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

namespace taluvo::inet::detail {

struct Header;

class BodyInflater {
public:
    enum class Coding { Gzip, Deflate };

    // The inflater the response's Content-Encoding asks for; none for a body to be taken as sent:
    // no coding, identity, or a coding this layer does not know (servers send "UTF-8" and the like
    // there, which browsers take as sent too).
    static std::unique_ptr<BodyInflater> ForHeaders(const std::vector<Header>& headers);

    explicit BodyInflater(Coding coding);
    ~BodyInflater();
    BodyInflater(const BodyInflater&) = delete;
    BodyInflater& operator=(const BodyInflater&) = delete;

    // Appends the inflated form of the next bytes to out; false when they do not inflate, or would
    // inflate into more than a reader could ever take in one go.
    bool Inflate(QByteArrayView bytes, QByteArray& out);
    // True when the body ended where its coding ends (or nothing came): a stream cut short did not
    // decode.
    bool Ended() const;

private:
    bool Start(bool raw);
    // The body does not decode, now and for good: false.
    bool Fail();

    struct Stream;
    std::unique_ptr<Stream> m_stream;
    Coding m_coding;
    // Bytes held until the next piece tells what they start: the first byte of a deflate body (its
    // wrapping), or a lone 0x1F after a gzip member (the next member's magic, or junk).
    QByteArray m_head;
    bool m_started = false;
    bool m_ended = false;
    bool m_trailing = false; // what follows the last member is not gzip: left out to the end
    bool m_failed = false;
};

} // namespace taluvo::inet::detail
