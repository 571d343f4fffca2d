// Character references of HTML text (a page's title): "&amp;", "&eacute;", "&#233;", "&#xE9;".
#pragma once

#include <QString>
#include <QStringView>

// The text with each reference that names a character replaced by it: the named references of
// HTML 4 and "&apos;", decimal and hexadecimal ones. A reference without its ";", with an unknown
// name, or whose number is no character (0, a surrogate, above U+10FFFF) stays as it stands.
QString DecodeCharacterReferences(QStringView text);
