#include "engine/CheckHost.h"

#include "core/InternetUtils.h"

QString CheckHost(const QString& url)
{
    QString host;
    QString path;
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
    if (!CrackUrl(url, host, path, scheme, &port) || host.isEmpty())
        return url;
    if (port == 0)
        port = scheme == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    host = host.toLower();
    // An IPv6 address keeps its brackets, so its port stays apart from its own colons.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return host + QLatin1Char(':') + QString::number(port);
}
