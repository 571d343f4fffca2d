// The rich edit subset on a page of five megabytes: the text kept as given, searches, colouring a
// start and a stop range as the content-selection dialog does, the colours read back and shown,
// lines and scrolling, the selected text in the ANSI code page.
#include "tests/platform/ui/RichEditPage.h"
#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/AtlWin.h"
#include "platform/ui/Gdi.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <cstring>

using namespace taluvo::test::richedit;

namespace {

// Each test has a visible 500 by 300 owner holding a read-only, multi-line rich edit of 480 by 280
// with both scroll bars.
class UiRichEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        taluvo::test::EnsureUiApplication();
        RECT rect { 0, 0, 500, 300 };
        ASSERT_TRUE(owner.Create(nullptr, &rect, QStringLiteral("rich"), WS_OVERLAPPEDWINDOW | WS_VISIBLE));
        // Unwrapped: a line of the text is a line of the view.
        edit = CreateWindowEx(0, RICHEDIT_CLASS, u"",
            WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL, 0, 0, 480,
            280, owner, nullptr, nullptr, nullptr);
        ASSERT_TRUE(edit);
    }
    // Selects the one character at position, reads that selection's format, and maps automatic
    // colour to black, so results compare with the RGB values given to ColourRange. It leaves that
    // character selected.
    COLORREF ColourAt(LONG position)
    {
        CHARRANGE at { position, position + 1 };
        SendMessage(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&at));
        CHARFORMAT format;
        SendMessage(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return (format.dwEffects & CFE_AUTOCOLOR) ? RGB(0, 0, 0) : format.crTextColor;
    }
    CHolder owner;
    HWND edit = nullptr;
};

TEST_F(UiRichEdit, LargePageIsSearchedColouredAndScrolled)
{
    // MakePage, kStart, kStop and Find come from RichEditPage.h.
    const QString page = MakePage(5 * 1024 * 1024);
    ASSERT_TRUE(SetWindowText(edit, page));
    // The length counts each \r\n as two units, so nothing was converted.
    ASSERT_EQ(GetWindowTextLength(edit), page.size()) << "the text is kept as given, line ends included";

    const LONG start = Find(edit, kStart, 0);
    ASSERT_EQ(start, page.indexOf(kStart));
    // The first position after the start marker.
    const LONG afterStart = start + LONG(kStart.size());
    const LONG stop = Find(edit, kStop, afterStart);
    ASSERT_EQ(stop, page.indexOf(kStop));
    EXPECT_EQ(Find(edit, kStart.toLower(), 0), -1) << "case matters";
    EXPECT_EQ(Find(edit, kStart, afterStart), -1) << "searched from the given position on";
    // The stop text begins exactly at stop, so it does not fit within 0 to stop. stopText holds
    // the UTF-8 bytes for as long as the send needs them.
    FINDTEXTEX within;
    const QByteArray stopText = kStop.toUtf8();
    within.chrg = CHARRANGE { 0, stop };
    within.lpstrText = stopText.constData();
    EXPECT_EQ(SendMessage(edit, EM_FINDTEXTEX, FR_DOWN | FR_MATCHCASE, reinterpret_cast<LPARAM>(&within)), -1)
        << "the range's end bounds the search";

    // Colour as the dialog does: black, then the watched part blue, the start green, the stop red.
    CHARRANGE caret { 7, 7 };
    // A caret at 7 before colouring lets the test check that ColourRange restores the selection.
    SendMessage(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    // The later ranges overwrite the earlier ones: all black, then start to stop blue, then start
    // to afterStart green over the blue, then the stop marker red.
    ColourRange(edit, 0, -1, RGB(0, 0, 0));
    ColourRange(edit, start, stop, RGB(0, 0, 255));
    ColourRange(edit, start, afterStart, RGB(0, 255, 0));
    ColourRange(edit, stop, stop + LONG(kStop.size()), RGB(255, 0, 0));
    CHARRANGE kept;
    SendMessage(edit, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&kept));
    EXPECT_EQ(kept.cpMin, 7);
    EXPECT_EQ(kept.cpMax, 7) << "the selection comes back after each colouring";
    // Each boundary is checked on both sides: black before start, green through afterStart - 1,
    // blue up to stop - 1, red at stop, black after the stop marker.
    EXPECT_EQ(ColourAt(start - 1), RGB(0, 0, 0));
    EXPECT_EQ(ColourAt(start), RGB(0, 255, 0));
    EXPECT_EQ(ColourAt(afterStart - 1), RGB(0, 255, 0));
    EXPECT_EQ(ColourAt(afterStart), RGB(0, 0, 255));
    EXPECT_EQ(ColourAt(stop - 1), RGB(0, 0, 255));
    EXPECT_EQ(ColourAt(stop), RGB(255, 0, 0));
    EXPECT_EQ(ColourAt(stop + LONG(kStop.size())), RGB(0, 0, 0));

    // The start's line is scrolled to the top, and shows green.
    const LONG line = LONG(SendMessage(edit, EM_EXLINEFROMCHAR, 0, start));
    // Unwrapped, the line number is the count of \r\n before start.
    EXPECT_EQ(line, page.left(start).count(QStringLiteral("\r\n")));
    const LONG first = LONG(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    EXPECT_EQ(first, 0);
    // Scrolls by the difference, so the start's line becomes the first visible one.
    SendMessage(edit, EM_LINESCROLL, 0, line - first);
    EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), line);
    RECT area {};
    SendMessage(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    EXPECT_GT(area.bottom - area.top, 100);
    // Lets the control paint before its DC is captured.
    QCoreApplication::processEvents();
    HDC dc = GetDC(edit);
    const QImage shown = taluvo::ui::ImageOfDc(dc);
    ReleaseDC(edit, dc);
    int green = 0, blue = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb p = shown.pixel(x, y);
            // A pixel counts as green or blue only when that channel is strong and the other two
            // are weak.
            green += qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100;
            blue += qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100;
        }
    EXPECT_GT(green, 20) << "the start text shows green";
    EXPECT_GT(blue, 20) << "the watched part below it shows blue";
}

TEST_F(UiRichEdit, SelectedTextAndFormatsAreTheOriginals)
{
    const QString text = QStringLiteral("caf\u00e9 one\r\ntwo\tthree\r\n");
    SetWindowText(edit, text);
    CHARRANGE range { 2, 11 }; // "fé one\r\nt"
    SendMessage(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    char buffer[64] = {};
    // The buffer is read as UTF-8 with the returned length, so that length must cover every byte
    // of the é.
    const LRESULT length = SendMessage(edit, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(buffer));
    EXPECT_EQ(QString::fromUtf8(buffer, int(length)), text.mid(2, 9));
    // Position 10 is the "t" after "\r\n"; position 8 is the "\r" itself.
    EXPECT_EQ(SendMessage(edit, EM_EXLINEFROMCHAR, 0, 10), 1) << "after the line break";
    EXPECT_EQ(SendMessage(edit, EM_EXLINEFROMCHAR, 0, 8), 0) << "on the first line";

    PARAFORMAT tabs;
    tabs.dwMask = PFM_TABSTOPS | PFM_ALIGNMENT;
    tabs.wAlignment = PFA_LEFT;
    tabs.cTabCount = MAX_TAB_STOPS;
    for (int i = 0; i < MAX_TAB_STOPS; ++i)
        tabs.rgxTabs[i] = (i + 1) * 288;
    EXPECT_TRUE(SendMessage(edit, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&tabs)));
    CHARFORMAT font;
    font.dwMask = CFM_FACE | CFM_SIZE;
    font.yHeight = 200;
    std::strcpy(font.szFaceName, "Courier New");
    // SCF_ALL formats the whole text, so the current selection reads back the same face and size.
    EXPECT_TRUE(SendMessage(edit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&font)));
    CHARFORMAT read;
    SendMessage(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.yHeight, 200);
    EXPECT_STREQ(read.szFaceName, "Courier New");
    EXPECT_TRUE(read.dwEffects & CFE_AUTOCOLOR) << "nothing coloured yet";
    CHARFORMAT tooSmall;
    tooSmall.cbSize = 8;
    // A format whose cbSize is too small for CHARFORMAT is refused with 0.
    EXPECT_EQ(SendMessage(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&tooSmall)), 0);
}

// Without ES_AUTOHSCROLL the control wraps at its width, and its line messages count the lines as
// shown: on a page of one long line, a text far along is on a line well below the first, scrolling
// by that many lines brings it into view, and a colour laid on it shows there.
TEST_F(UiRichEdit, AOneLinePageWrapsAndItsLinesAreTheShownOnes)
{
    // The same control without ES_AUTOHSCROLL, so it wraps at its width.
    HWND wrapped = CreateWindowEx(0, RICHEDIT_CLASS, u"",
        WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL | WS_HSCROLL, 0, 0, 480, 280, owner, nullptr,
        nullptr, nullptr);
    ASSERT_TRUE(wrapped);
    QString page;
    // Items are appended until the page has at least 200,000 characters, all on one line with no
    // breaks.
    for (int item = 0; page.size() < 200000; ++item)
        page += QStringLiteral("<li class=\"item\"><a href=\"/item/%1\">Item %1</a></li>").arg(item);
    // The start marker is inserted three quarters of the way in.
    const LONG at = LONG(page.size() * 3 / 4);
    page.insert(at, kStart);
    ASSERT_TRUE(SetWindowText(wrapped, page));
    // Lets the control lay out its wrapped lines before positions are asked for.
    QCoreApplication::processEvents();

    RECT area {};
    SendMessage(wrapped, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
    POINT first {};
    // EM_POSFROMCHAR takes the POINT in wParam and the character index in lParam.
    SendMessage(wrapped, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
    POINT second {};
    SendMessage(wrapped, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second), 200);
    EXPECT_GT(second.y, first.y) << "the 200th character is on a line below the first";
    EXPECT_LT(second.x, area.right) << "nothing reaches past the view's right edge";

    const LONG line = LONG(SendMessage(wrapped, EM_EXLINEFROMCHAR, 0, at));
    EXPECT_GT(line, 1000) << "200,000 characters in a 480 pixel view make thousands of lines";
    EXPECT_EQ(SendMessage(wrapped, EM_EXLINEFROMCHAR, 0, 0), 0);
    EXPECT_EQ(SendMessage(wrapped, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    // From the first visible line, 0, scrolling by line lines brings the marker's line to the top.
    SendMessage(wrapped, EM_LINESCROLL, 0, line);
    EXPECT_EQ(SendMessage(wrapped, EM_GETFIRSTVISIBLELINE, 0, 0), line);
    POINT shown {};
    SendMessage(wrapped, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&shown), at);
    EXPECT_GE(shown.y, area.top);
    // 40 pixels allows one line of text below the top of the view.
    EXPECT_LT(shown.y, area.top + 40) << "the text's line is the first one in view";

    ColourRange(wrapped, at, at + LONG(kStart.size()), RGB(0, 255, 0));
    // Paints the new colour before the DC is captured.
    QCoreApplication::processEvents();
    HDC dc = GetDC(wrapped);
    const QImage image = taluvo::ui::ImageOfDc(dc);
    ReleaseDC(wrapped, dc);
    int green = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            green += qGreen(p) > 150 && qRed(p) < 100 && qBlue(p) < 100;
        }
    EXPECT_GT(green, 20) << "the coloured text shows where it was scrolled to";
}

} // namespace
