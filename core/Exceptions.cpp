#include "core/Exceptions.h"

#include "platform/base/ErrorTexts.h"
#include "platform/base/KernelObjects.h"

#include <algorithm>

namespace {

constexpr qsizetype kWorkingBuffer = 1024;

// The text, cut where the whole would pass the capacity, then the location whole: a cut inside the
// location would leave a piece of it ("\nFil") in the short text a user is shown.
QString WithLocation(const QString& text, const QString& location, qsizetype capacity)
{
    return (text.left(std::max<qsizetype>(0, capacity - location.size())) + location).left(capacity);
}

} // namespace

const QString& CCmnException::GetShortText()
{
    if (m_szMessage.isNull())
        return m_szMessage;
    // Whichever comes first: a line break of the text's own, or where the location begins (a
    // text of a system's error may bring a carriage return after it).
    const qsizetype cr = m_szMessage.indexOf(QLatin1Char('\r'));
    const qsizetype location = m_szMessage.indexOf(QLatin1String("\nFile: "));
    const qsizetype cut = cr < 0 ? location : location < 0 ? cr : std::min(cr, location);
    if (cut >= 0)
        m_szMessage.truncate(cut);
    return m_szMessage;
}

CFailException::CFailException(const QString& text, const char* file, int line, const char* expression)
    : CCmnException(WithLocation(
        text, taluvo::Format(u"\nFile: %hs(%d)\nExpr.: %hs\n", file, line, expression), kWorkingBuffer - 1))
{
}

void CFailExceptionFmt::Build(const char* file, int line, const char* expression, const QString& text)
{
    m_szMessage
        = WithLocation(text, taluvo::Format(u"\nFile: %hs(%d)\nExpr.: %hs\n", file, line, expression), kCapacity - 1);
}

CSocketException::CSocketException(const QString& text, const char* file, int line, const char* expression)
    : m_nError(WSAGetLastError())
{
    m_szMessage = taluvo::FormatN(kWorkingBuffer, u"%s\nFile: %hs(%d)\nError: %s (%d)\nExpr.: %hs", text, file, line,
        GetSocketErrorText(m_nError), m_nError, expression);
}

QString GetErrorDescription(DWORD code, const char16_t* moduleName)
{
    std::optional<QString> message = moduleName ? taluvo::ModuleErrorMessage(QString::fromUtf16(moduleName), code)
                                                : taluvo::SystemErrorMessage(code);
    QString text = message && !message->isEmpty() ? *message : QStringLiteral("Unable to get error description.");
    const qsizetype cr = text.lastIndexOf(QLatin1Char('\r'));
    if (cr >= 0)
        text.truncate(cr);
    return text;
}

const char16_t* GetSocketErrorText(int code)
{
    return taluvo::SocketErrorText(code);
}
