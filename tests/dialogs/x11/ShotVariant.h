// The screen checks of the dialogs run three ways: as they are, with Qt scaling the program by 2
// (QT_SCALE_FACTOR=2) and with the desktop's font one and a half times as large
// (TALUVO_TEST_FONT_SCALE=1.5, or the fonts' dots per inch raised with QT_FONT_DPI); screenshots carry the way in their
// names, so the three sit side by side in the artefacts.
//
// Windows tell their places in Qt's logical pixels; screenshots hold the screen's own pixels, twice
// as many each way at 2x: Px turns the one into the other.
#pragma once

#include "tests/dialogs/x11/DialogsOnScreenSupport.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <string>

namespace taluvo::test::x11 {

inline std::string ShotVariant()
{
    const char* scale = std::getenv("QT_SCALE_FACTOR");
    const char* font = std::getenv("TALUVO_TEST_FONT_SCALE");
    if ((font && *font) || std::getenv("QT_FONT_DPI"))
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

inline QRect Px(const QRect& logical)
{
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    return QRect(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
        qRound(logical.height() * ratio));
}

inline int Px(int logical)
{
    return qRound(logical * QGuiApplication::primaryScreen()->devicePixelRatio());
}

// The area (logical pixels) with a margin of the screen around it, kept as an artefact.
inline void KeepArea(const QImage& shot, const QRect& area, const std::string& name)
{
    SaveArtefact(shot.copy(Px(area.adjusted(-30, -50, 30, 30))), name.c_str());
}

// The window is on the screen: placed where the program put it (at 1x, as xwininfo tells it), or,
// with Qt scaling, mapped and exposed.
inline bool ShownOnScreen(HWND hwnd)
{
    if (QGuiApplication::primaryScreen()->devicePixelRatio() == 1.0)
        return WaitOnScreen(hwnd);
    return PumpUntil(
        [hwnd] {
            QWidget* widget = Widget(hwnd);
            return widget && widget->window()->windowHandle() && widget->window()->windowHandle()->isExposed();
        },
        5000);
}

// RunOnScreen of a dialog class, for every way of running: act is called once the dialog is on
// the screen and active; the dialog is cancelled after act unless act ended it.
template <class Dialog, class... Args>
INT_PTR RunShown(Dialog& dlg, WORD id, const std::function<void(HWND)>& act, Args... args)
{
    bool reached = false;
    taluvo::ui::test::ScopedDialogHook hook([&](HWND dialog, WORD templateId) {
        if (templateId != id)
            return;
        reached = true;
        if (ShownOnScreen(dialog)) {
            QWidget* window = Widget(dialog)->window();
            window->activateWindow();
            if (PumpUntil([window] { return window->isActiveWindow(); }, 5000))
                act(dialog);
            else
                ADD_FAILURE() << "the dialog did not become active";
        } else {
            ADD_FAILURE() << "the dialog is not on the screen";
        }
        PumpUntil([dialog] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }, 3000);
        if (IsWindow(dialog) && IsWindowVisible(dialog))
            EndDialog(dialog, IDCANCEL);
    });
    const INT_PTR result = dlg.DoModal(nullptr, args...);
    EXPECT_TRUE(reached) << "dialog " << id;
    return result;
}

} // namespace taluvo::test::x11
