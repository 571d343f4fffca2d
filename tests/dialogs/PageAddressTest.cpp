#include "dialogs/PageAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(PageAddress, OnlySchemeAndHostAreLowerCasedAndAPortOfItsOwnIsKept)
{
    struct Case {
        const char16_t* typed;
        const char16_t* accepted;
    };
    const Case cases[] = {
        { u"  HTTP://Example.COM/Path/Index.HTML?Q=A  ", u"http://example.com/Path/Index.HTML?Q=A" },
        { u"Example.COM/Path", u"http://example.com/Path" },
        { u"hTTpS://Secure.Example.com/", u"https://secure.example.com/" },
        // A port other than the scheme's own is where the page is; the scheme's own is dropped.
        { u"https://example.com:8443/a", u"https://example.com:8443/a" },
        { u"http://example.com:80/a", u"http://example.com/a" },
        { u"https://example.com:443/", u"https://example.com/" },
        { u"http://example.com:443/", u"http://example.com:443/" },
        // User information is not carried into the address.
        { u"http://User:Secret@Example.com/x", u"http://example.com/x" },
        // Another scheme is no web address: "http://" goes in front before the parts are taken.
        { u"ftp://files.example.com/a", u"http://ftp//files.example.com/a" },
        // "http" only as the start of the scheme text counts, not inside the address.
        { u"example.com/?next=http://other", u"http://example.com/?next=http://other" },
        { u"", u"" },
        { u"   ", u"" },
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        EXPECT_EQ(NormalizePageUrl(typed).toStdString(), QString::fromUtf16(c.accepted).toStdString())
            << typed.toStdString();
    }
}

TEST(PageAddress, AGivenAddressIsShownTrimmedWithItsPathAsWritten)
{
    struct Case {
        const char16_t* given;
        const char16_t* shown;
    };
    const Case cases[] = {
        { u"  HTTP://WWW.Example.COM/Some/PATH  ", u"http://www.example.com/Some/PATH" },
        { u"WWW.Example.COM:8080/A?B=C#D", u"www.example.com:8080/A?B=C#D" },
        { u"http://User@Host.COM/P", u"http://User@host.com/P" },
        { u"http://Host.COM?Q=X", u"http://host.com?Q=X" },
        { u"", u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LowerSchemeAndHost(QString::fromUtf16(c.given)), QString::fromUtf16(c.shown));
}

} // namespace
