// Icons as the drawing calls see them (a colour bitmap and a mask, the hotspot at the centre) over
// the window layer's icon registry, and image loading from files and the resource tables.
#include "platform/ui/GdiInternal.h"

#include "platform/ui/detail/Core.h"

#include <QFile>
#include <QIcon>
#include <QPixmap>

#include <mutex>
#include <unordered_map>

using namespace taluvo::ui::gdi;
namespace detail = taluvo::ui::detail;

namespace {

// Size IconImage uses in both dimensions when the icon lists no available sizes.
constexpr int kDefaultIconSize = 32;

// The icon's pixels at its own size (the first size it offers) or at the size asked for.
QImage IconImage(HICON icon, int width = 0, int height = 0)
{
    const QIcon qicon = detail::IconOf(icon);
    if (qicon.isNull())
        return QImage();
    QSize size(width, height);
    // If either dimension is zero or negative, the icon's own size is used, so width 16 with
    // height 0 still gives the first available size and not a 16-wide image.
    if (width <= 0 || height <= 0) {
        const auto sizes = qicon.availableSizes();
        size = sizes.isEmpty() ? QSize(kDefaultIconSize, kDefaultIconSize) : sizes.first();
    }
    // QIcon::pixmap may return a pixmap smaller than asked, so the result is scaled to exactly the
    // requested size; callers can then index rows and columns by that size. ARGB32 lets each pixel
    // be read as one 0xAARRGGBB word.
    QImage image = qicon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

// A null image gives no handle rather than an icon with nothing in it.
HICON IconFromImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    return detail::IconHandle(QIcon(QPixmap::fromImage(image)));
}

// Guards the id-to-path map below, which RegisterBitmapResource writes and LoadImage reads.
std::mutex g_bitmapLock;
// The map is allocated once and never freed, so it stays valid while the process exits.
std::unordered_map<WORD, QString>& BitmapResources()
{
    static auto* resources = new std::unordered_map<WORD, QString>;
    return *resources;
}

} // namespace

BOOL GetIconInfo(HICON icon, ICONINFO* info)
{
    if (!info)
        return FALSE;
    // Reads the icon at its own size; the hotspot is then placed at its centre, e.g. 16 and 16 for
    // a 32 by 32 icon.
    const QImage image = IconImage(icon);
    if (image.isNull())
        return FALSE;
    // Windows' layout: the colour bitmap black where the icon is transparent, the mask white there.
    QImage color = image;
    // The mask starts uninitialised, but the loop writes every one of its pixels.
    QImage mask(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* c = reinterpret_cast<uint32_t*>(color.scanLine(y));
        auto* m = reinterpret_cast<uint32_t*>(mask.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Only fully transparent pixels count; a half-transparent pixel keeps its colour and
            // gets a black, opaque mask pixel.
            const bool transparent = (c[x] >> 24) == 0;
            if (transparent)
                c[x] = 0;
            m[x] = transparent ? 0xFFFFFF : 0;
        }
    }
    info->fIcon = TRUE;
    info->xHotspot = DWORD(image.width() / 2);
    info->yHotspot = DWORD(image.height() / 2);
    info->hbmColor = taluvo::ui::BitmapOfImage(color);
    // The mask is created as a 1-bit bitmap and then given the ARGB mask image; if the handle is
    // not found as a bitmap, it keeps the image CreateBitmap gave it.
    HBITMAP maskBitmap = CreateBitmap(image.width(), image.height(), 1, 1, nullptr);
    if (auto bitmap = FindBitmap(maskBitmap))
        bitmap->image = mask;
    info->hbmMask = maskBitmap;
    // Returns FALSE when either handle is null, but any handle that was created is still stored in
    // info.
    return info->hbmColor && info->hbmMask ? TRUE : FALSE;
}

HICON CreateIconIndirect(const ICONINFO* info)
{
    // A mask is required; a null colour bitmap instead selects the monochrome layout below.
    if (!info || !info->hbmMask)
        return nullptr;
    const QImage mask = taluvo::ui::ImageOfBitmap(info->hbmMask);
    if (mask.isNull())
        return nullptr;
    QImage color = info->hbmColor ? taluvo::ui::ImageOfBitmap(info->hbmColor) : QImage();
    if (color.isNull()) {
        // A monochrome icon: the mask's upper half is the AND mask, the lower half the image.
        const int h = mask.height() / 2;
        color = mask.copy(0, h, mask.width(), h);
        QImage andMask = mask.copy(0, 0, mask.width(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < color.width(); ++x) {
                // Any non-black AND-mask pixel makes the result transparent; every other pixel
                // takes the lower half's colour, made fully opaque.
                const bool transparent = andMask.pixel(x, y) & 0xFFFFFF;
                color.setPixel(x, y, transparent ? 0 : (color.pixel(x, y) | 0xFF000000));
            }
        return IconFromImage(color);
    }
    // A colour bitmap with any nonzero alpha is taken to carry its own transparency, and the mask
    // is then ignored.
    bool hasAlpha = false;
    for (int y = 0; y < color.height() && !hasAlpha; ++y)
        for (int x = 0; x < color.width(); ++x)
            if (color.pixel(x, y) >> 24) {
                hasAlpha = true;
                break;
            }
    for (int y = 0; y < color.height(); ++y) {
        auto* c = reinterpret_cast<uint32_t*>(color.scanLine(y));
        for (int x = 0; x < color.width(); ++x) {
            // Where the colour bitmap is larger than the mask, pixels outside the mask count as
            // opaque.
            const bool transparent = y < mask.height() && x < mask.width() && (mask.pixel(x, y) & 0xFFFFFF);
            if (!hasAlpha)
                c[x] = transparent ? 0 : (c[x] | 0xFF000000);
        }
    }
    return IconFromImage(color);
}

HICON CopyIcon(HICON icon)
{
    const QIcon qicon = detail::IconOf(icon);
    // An unknown or null icon gives null instead of a handle.
    return qicon.isNull() ? nullptr : detail::IconHandle(qicon);
}

// The step and brush arguments are ignored; width and height of 0 draw the icon at its own size.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT flags)
{
    Dc* record = FindDc(dc);
    if (!record)
        return FALSE;
    const QImage image = IconImage(icon, width, height);
    if (image.isNull())
        return FALSE;
    QImage* target = Target(*record);
    if (!target)
        return FALSE;
    // Allowed keeps only the part inside both the target and the clip, so py - y and px - x always
    // index inside the icon image.
    const QRegion allowed = Allowed(*record, *target, QRect(x, y, image.width(), image.height()));
    for (const QRect& r : allowed)
        for (int py = r.top(); py <= r.bottom(); ++py) {
            auto* row = reinterpret_cast<uint32_t*>(target->scanLine(py));
            const auto* src = reinterpret_cast<const uint32_t*>(image.constScanLine(py - y));
            for (int px = r.left(); px <= r.right(); ++px) {
                const uint32_t s = src[px - x];
                const unsigned a = s >> 24;
                // Without DI_IMAGE, only the mask is drawn: pixels with any alpha become black,
                // the others white, and all get alpha 0.
                if ((flags & DI_IMAGE) == 0) {
                    row[px] = a ? 0 : 0xFFFFFF; // the mask alone
                    continue;
                }
                uint32_t out = 0;
                // Each colour channel is blended by the source alpha, e.g. a = 128, source 255
                // over destination 0 gives 255 * 128 / 255 = 128; the written alpha is 0, as for
                // any GDI pixel.
                for (int shift = 0; shift < 24; shift += 8) {
                    const unsigned sc = (s >> shift) & 0xFF, dc2 = (row[px] >> shift) & 0xFF;
                    out |= ((sc * a + dc2 * (255 - a)) / 255) << shift;
                }
                row[px] = out;
            }
        }
    // Done lets a selected DIB section's bits see the drawn pixels.
    Done(*record);
    return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    // DI_NORMAL includes DI_IMAGE, so the icon is blended and not just its mask drawn.
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

void taluvo::ui::RegisterBitmapResource(WORD id, const QString& imagePath)
{
    std::lock_guard<std::mutex> guard(g_bitmapLock);
    // Registering an id again replaces the path it had.
    BitmapResources()[id] = imagePath;
}

HANDLE LoadImage(HINSTANCE instance, LPCWSTR name, UINT type, int width, int height, UINT flags)
{
    if (!name)
        return nullptr;
    QString path;
    if (flags & LR_LOADFROMFILE) {
        if (IS_INTRESOURCE(name))
            return nullptr;
        int length = 0;
        // The string's length is counted up to its terminator for QString::fromUtf16.
        while (name[length])
            ++length;
        path = QString::fromUtf16(name, length);
    } else if (type == IMAGE_ICON) {
        HICON icon = LoadIcon(instance, name);
        // Icon resources go through LoadIcon; when no size is asked for, its handle is returned as
        // it is.
        if (!icon || (width <= 0 && height <= 0 && !(flags & LR_DEFAULTSIZE)))
            return icon;
        // A missing dimension takes the system icon metric.
        const int cx = width > 0 ? width : GetSystemMetrics(SM_CXICON);
        const int cy = height > 0 ? height : GetSystemMetrics(SM_CYICON);
        // Shared too, one per resource and size: the popup's rows load their icon at every
        // showing, and each new icon left its pictures in Qt's pixmap cache.
        const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        // The lambda runs only the first time this id and size are asked for; later calls return
        // the same icon.
        return SharedIcon(
            SharedIconKey(id, cx, cy), [&] { return QIcon(QPixmap::fromImage(IconImage(icon, cx, cy))); });
    } else {
        // Other resource types are found only by integer id in the registered map; an unregistered
        // id gives null.
        if (!IS_INTRESOURCE(name))
            return nullptr;
        std::lock_guard<std::mutex> guard(g_bitmapLock);
        auto it = BitmapResources().find(WORD(reinterpret_cast<uintptr_t>(name)));
        if (it == BitmapResources().end())
            return nullptr;
        // The path is copied while the lock is still held.
        path = it->second;
    }
    // Reached for icons only when loading from a file, because resource icons returned above.
    if (type == IMAGE_ICON) {
        QIcon icon(path);
        // QIcon loads a file only when it is first drawn, so a missing file can still give a
        // non-null icon; the explicit existence check covers that case.
        if (icon.isNull() || (QFile::exists(path) == false))
            return nullptr;
        HICON handle = detail::IconHandle(icon);
        if (width > 0 || height > 0 || (flags & LR_DEFAULTSIZE)) {
            const int cx = width > 0 ? width : GetSystemMetrics(SM_CXICON);
            const int cy = height > 0 ? height : GetSystemMetrics(SM_CYICON);
            // The sized icon replaces the full-size handle, which is destroyed.
            HICON sized = IconFromImage(IconImage(handle, cx, cy));
            DestroyIcon(handle);
            return sized;
        }
        return handle;
    }
    if (type != IMAGE_BITMAP)
        return nullptr;
    QImage image(path);
    if (image.isNull())
        return nullptr;
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (width > 0 || height > 0)
        image = image.scaled(width > 0 ? width : image.width(), height > 0 ? height : image.height(),
            Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // A file without alpha gives GDI pixels: alpha 0.
    if (!QImage(path).hasAlphaChannel())
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] &= 0xFFFFFF;
        }
    HBITMAP handle = taluvo::ui::BitmapOfImage(image);
    // A resource drawn also at twice the density ("name@2x.png") keeps that picture beside its
    // own, for image lists shown on such screens.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    auto bitmap = FindBitmap(handle);
    // The double-density picture is only looked up for resources loaded at their own size, e.g. a
    // 16 by 16 bitmap needs a 32 by 32 "@2x" file; a missing file has width 0 and fails the check.
    if (bitmap && !(flags & LR_LOADFROMFILE) && width <= 0 && height <= 0 && dot > 0) {
        const QImage doubled(path.left(dot) + QStringLiteral("@2x") + path.mid(dot));
        if (doubled.width() == 2 * image.width() && doubled.height() == 2 * image.height()) {
            bitmap->doubled = doubled.convertToFormat(QImage::Format_ARGB32);
            bitmap->doubledFor = bitmap->image.cacheKey();
        }
    }
    return handle;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name)
{
    // Loads the registered resource at its file size with no flags.
    return static_cast<HBITMAP>(static_cast<HGDIOBJ>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR)));
}
