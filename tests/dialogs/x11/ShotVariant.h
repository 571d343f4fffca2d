// The screen checks of the dialogs run three ways: as they are, with Qt scaling the program by 2
// (QT_SCALE_FACTOR=2) and with the desktop's font one and a half times as large
// (TALUVO_TEST_FONT_SCALE=1.5); screenshots carry the way in their names, so the three sit side by
// side in the artefacts.
#pragma once

#include <QApplication>
#include <QFont>

#include <cstdlib>
#include <string>

namespace taluvo::test::x11 {

inline std::string ShotVariant()
{
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const char* font = std::getenv("TALUVO_TEST_FONT_SCALE");
    if (font && *font)
        return "large-font";
    if (scale && *scale && std::string(scale) != "1")
        return std::string(scale) + "x";
    return "1x";
}

inline std::string ShotName(const char* base)
{
    return std::string(base) + "-" + ShotVariant() + ".png";
}

// The larger font, set once before the first dialog measures its units.
inline void ApplyFontScale()
{
    static bool applied = false;
    const char* font = std::getenv("TALUVO_TEST_FONT_SCALE");
    if (applied || !font || !*font)
        return;
    applied = true;
    QFont larger = QApplication::font();
    larger.setPointSizeF(larger.pointSizeF() * std::atof(font));
    QApplication::setFont(larger);
}

} // namespace taluvo::test::x11
