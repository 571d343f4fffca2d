/*
 * Checks the exception classes. A failure is built from a text, a source location and the failed
 * expression, and its message adds "File:", optional "Error:" and "Expr.:" lines. GetShortText
 * returns only the user's text and replaces the stored message with it. The other tests cover the
 * bound on formatted messages, copying, the throw macros, and the socket and system error-text
 * lookups.
 */
#include "core/Exceptions.h"

#include "platform/base/KernelObjects.h"

#include <gtest/gtest.h>

TEST(Exceptions, FailExceptionCarriesLocationAndShortText)
{
    CFailException e(
        QStringLiteral("Unable to save pereferences."), "core/db/PrefsRow.cpp", 1744, "(1 == m_db.execDML(bufSQL))");
    const QString message = e.GetMessage();
    EXPECT_TRUE(message.startsWith(QStringLiteral("Unable to save pereferences.\nFile: ")));
    EXPECT_TRUE(message.contains(QStringLiteral("core/db/PrefsRow.cpp(1744)\n")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("\nExpr.: (1 == m_db.execDML(bufSQL))\n")));
    EXPECT_EQ(e.GetShortText(), QStringLiteral("Unable to save pereferences."));
    // The short text replaces the message: the whole text is gone afterwards.
    EXPECT_EQ(e.GetMessage(), QStringLiteral("Unable to save pereferences."));
}

TEST(Exceptions, ShortTextCutsAtCarriageReturnFirst)
{
    struct Case {
        const char16_t* message;
        const char16_t* shortText;
    };
    // "\r\n" is cut before "\nFile:", so the first case keeps only "First". Text with neither
    // marker is kept whole, and empty stays empty.
    const Case cases[] = {
        { u"First\r\nSecond\nFile: x.cpp(1)", u"First" },
        { u"Whole message\nFile: x.cpp(1)\nExpr.: e\n", u"Whole message" },
        { u"No markers at all", u"No markers at all" },
        { u"", u"" },
    };
    for (const Case& c : cases) {
        CCmnException e { QString::fromUtf16(c.message) };
        EXPECT_EQ(e.GetShortText(), QString::fromUtf16(c.shortText)) << QString::fromUtf16(c.message).toStdString();
    }
    CCmnException empty;
    // A default-constructed exception has a null short text, which is more than an empty one.
    EXPECT_TRUE(empty.GetShortText().isNull());
}

TEST(Exceptions, FormattedFailureFillsArgumentsAndIsBounded)
{
    // %hs takes the narrow char string "Bogus".
    CFailExceptionFmt e("core/prefs/Preferences.cpp", 12, "(pParam)", u"Unknown parameter \"%hs\"", "Bogus");
    EXPECT_TRUE(
        e.GetMessage().startsWith(QStringLiteral("Unknown parameter \"Bogus\"\nFile: core/prefs/Preferences.cpp(12)")));
    EXPECT_EQ(e.GetShortText(), QStringLiteral("Unknown parameter \"Bogus\""));

    const QString huge(10000, QLatin1Char('x'));
    CFailExceptionFmt big("f.cpp", 1, "e", u"%s", huge);
    // 10000 formatted characters leave a message of 4095.
    EXPECT_EQ(big.GetMessage().size(), 4095);
}

// Whatever its length, a failure's text a user is shown carries no piece of where it was raised:
// texts cut at the capacity keep the location whole behind them, and a system's error text with a
// line break after the location does not carry the location into the box.
TEST(Exceptions, TheShortTextNeverCarriesTheLocation)
{
    // The exception is taken by value, so each GetShortText call shortens a copy.
    const auto shown = [](CCmnException e) { return e.GetShortText(); };
    // Lengths 950 to 1030 and 4030 to 4100 cross the points where the two kinds cut their text.
    // Whether the cut lands before, inside or after the location, the short text must be a prefix
    // of the user's text with no line break.
    for (qsizetype length = 950; length <= 1030; ++length) {
        const QString text(length, QLatin1Char('t'));
        const QString shortText = shown(CFailException(text, "core/db/PrefsRow.cpp", 1744, "(rows == 1)"));
        EXPECT_FALSE(shortText.contains(QLatin1Char('\n'))) << length;
        EXPECT_TRUE(text.startsWith(shortText)) << length;
    }
    for (qsizetype length = 4030; length <= 4100; ++length) {
        const QString text(length, QLatin1Char('t'));
        const QString shortText = shown(CFailExceptionFmt("core/db/PrefsRow.cpp", 1744, "(rows == 1)", u"%s", text));
        EXPECT_FALSE(shortText.contains(QLatin1Char('\n'))) << length;
        EXPECT_TRUE(text.startsWith(shortText)) << length;
    }
    WSASetLastError(10061);
    CSocketException socket(QStringLiteral("Unable to connect."), "net.cpp", 7, "(connect(s) == 0)");
    // A trailing "\r\n" after the Expr line must not make the cut fall after the location.
    socket.SetMessage(socket.GetMessage() + QStringLiteral("\r\n"));
    EXPECT_EQ(shown(socket), QStringLiteral("Unable to connect."));
}

TEST(Exceptions, CopiesAreIndependent)
{
    CFailException original(QStringLiteral("Text"), "a.cpp", 1, "x");
    // Copying to the base class and shortening the copy leaves the original's full message with
    // its location.
    CCmnException copy = original;
    copy.GetShortText();
    EXPECT_EQ(copy.GetMessage(), QStringLiteral("Text"));
    EXPECT_TRUE(original.GetMessage().contains(QStringLiteral("\nFile: a.cpp(1)")));
}

TEST(Exceptions, ThrowMacrosKeepTheExpressionText)
{
    int rows = 0;
    try {
        // rows is 0, so the condition is false and FAIL_CHECK throws. The message ends with the
        // condition's source text.
        FAIL_CHECK((1 == rows), QStringLiteral("Unable to save."));
        FAIL() << "no throw";
    } catch (const CCmnException& e) {
        EXPECT_TRUE(e.GetMessage().endsWith(QStringLiteral("\nExpr.: (1 == rows)\n")));
    }
    EXPECT_THROW(FAIL_CHECK_FMT(rows > 0, u"Rows: %d", rows), CFailExceptionFmt);
    EXPECT_NO_THROW(FAIL_CHECK(rows == 0, QStringLiteral("never")));
}

TEST(Exceptions, SocketExceptionReadsTheLastSocketError)
{
    // The constructor reads the last socket error set here.
    WSASetLastError(10061);
    CSocketException e(QStringLiteral("Unable to connect."), "net.cpp", 7, "(connect(s) == 0)");
    EXPECT_EQ(e.GetErrorCode(), 10061);
    // The Error line sits between File and Expr and gives the text, then the code in parentheses.
    EXPECT_EQ(e.GetMessage(),
        QStringLiteral(
            "Unable to connect.\nFile: net.cpp(7)\nError: Connection refused (10061)\nExpr.: (connect(s) == 0)"));
}

TEST(ErrorTexts, SocketTable)
{
    // Code 0 and unknown codes have their own texts. Entries keep their stored punctuation: some
    // end in a period, others do not.
    EXPECT_EQ(QString::fromUtf16(GetSocketErrorText(10061)), QStringLiteral("Connection refused"));
    EXPECT_EQ(QString::fromUtf16(GetSocketErrorText(0)), QStringLiteral("No error."));
    EXPECT_EQ(QString::fromUtf16(GetSocketErrorText(12345)), QStringLiteral("Unknown error"));
    EXPECT_EQ(QString::fromUtf16(GetSocketErrorText(11001)), QStringLiteral("Host not found."));
}

TEST(ErrorTexts, DescriptionsDropTheLineBreak)
{
    EXPECT_EQ(GetErrorDescription(1223), QStringLiteral("The operation was canceled by the user."));
    // The module name is matched ignoring case.
    EXPECT_EQ(GetErrorDescription(12002, u"wininet.dll"), QStringLiteral("The operation timed out"));
    EXPECT_EQ(GetErrorDescription(12002, u"WININET.DLL"), QStringLiteral("The operation timed out"));
    // An unknown code, or a module with no table, gives the same fixed fallback text.
    EXPECT_EQ(GetErrorDescription(987654), QStringLiteral("Unable to get error description."));
    EXPECT_EQ(GetErrorDescription(1223, u"nosuch.dll"), QStringLiteral("Unable to get error description."));
}
