// Image operations of the drawing manager: icons and bitmaps with colour effects and shadows, soft
// shadows from a shadow image, and blending. Pixel work happens in 32-bit DIB sections.
#include "Controls/DrawManager.h"

#include <algorithm>
#include <vector>

namespace {

DWORD PixelOfColor(COLORREF c)
{
    return (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
}

// A 32-bit bottom-up DIB section of cx × cy and its pixels; null for a size that holds no pixel.
HBITMAP NewSection(HDC dc, int cx, int cy, DWORD** bits)
{
    // A width or height of zero or less gives no section, so callers need not check the size
    // first; `*bits` is written only when a section is returned.
    if (cx <= 0 || cy <= 0)
        return nullptr;
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = cx;
    // A positive height makes the section bottom-up: `bits[0]` is the bottom-left pixel, and every
    // loop over `bits` in this file keeps that row order.
    info.bmiHeader.biHeight = cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* pixels = nullptr;
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &pixels, nullptr, 0);
    // A section without a pixel pointer cannot be worked on, so it is released rather than handed
    // back.
    if (section && !pixels) {
        DeleteObject(section);
        return nullptr;
    }
    *bits = static_cast<DWORD*>(pixels);
    return section;
}

// The context the memory contexts and bitmaps below are made compatible with. A memory context
// serves: the window layer's bitmaps are all of the screen's kind, and a context of the screen
// itself costs a surface the size of the screen (a popup of 20 rows drew its icons through 20 of
// them at each paint).
class ReferenceDc {
public:
    ReferenceDc()
        : m_dc(CreateCompatibleDC(nullptr))
    {
    }
    ~ReferenceDc()
    {
        if (m_dc)
            DeleteDC(m_dc);
    }
    // Copying is refused because two copies would both delete the one context.
    ReferenceDc(const ReferenceDc&) = delete;
    ReferenceDc& operator=(const ReferenceDc&) = delete;
    operator HDC() const { return m_dc; }

private:
    HDC m_dc;
};

// A memory context holding one object for the length of a scope.
class Selected {
public:
    // `m_old` stays null when there is no context, no object, or the selection fails, so `ok()` is
    // true only when the object really sits in the context.
    Selected(HDC reference, HGDIOBJ object)
        : m_dc(CreateCompatibleDC(reference))
    {
        if (m_dc && object)
            m_old = SelectObject(m_dc, object);
    }
    // The previous object goes back in before the context is deleted, so the caller may delete or
    // return the held object once the scope ends.
    ~Selected()
    {
        if (m_dc) {
            if (m_old)
                SelectObject(m_dc, m_old);
            DeleteDC(m_dc);
        }
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    HDC dc() const { return m_dc; }
    bool ok() const { return m_dc && m_old; }

private:
    HDC m_dc;
    HGDIOBJ m_old = nullptr;
};

// The part of an image of cx × cy at (x, y) that the context can show, in the image's own
// coordinates; the whole image when the context does not say what it shows.
RECT VisiblePart(HDC dc, int x, int y, int cx, int cy)
{
    // For example, a clip box of (0, 0, 100, 50) with a 20 × 20 image at (90, 40) becomes (-90,
    // -40, 10, 10) after the offset, which leaves a part of (0, 0, 10, 10).
    RECT whole { 0, 0, cx, cy };
    RECT box;
    // `GetClipBox` returns 0 on failure; in that case, and when the box is empty, the context is
    // treated as showing everything.
    if (GetClipBox(dc, &box) == 0 || IsRectEmpty(&box))
        return whole;
    OffsetRect(&box, -x, -y);
    RECT part;
    // When nothing of the image lies in the box, the empty rectangle tells the caller that nothing
    // is to be drawn.
    if (!IntersectRect(&part, &whole, &box))
        return RECT { 0, 0, 0, 0 };
    return part;
}

bool IsWhole(const RECT& part, int cx, int cy)
{
    return part.left == 0 && part.top == 0 && part.right == cx && part.bottom == cy;
}

// Where a picture drawn with effects goes: whether it casts its shadow, its own place (moved by the
// shadow's offset when the shadow is not cast) and the part of it, there, that the context can show.
struct SEffectPlace {
    // True only when a shadow is asked for and the flags name a shadow kind to cast.
    bool castsShadow;
    // The picture's left edge: `x`, or `x` plus the shadow offset when the shadow is asked for but
    // not cast.
    int ix;
    int iy;
    // The visible part in the picture's own coordinates; `pw` and `ph` are its width and height.
    RECT part;
    bool whole;
    int pw;
    int ph;
};

SEffectPlace PlaceWithEffects(
    HDC dc, int x, int y, int cx, int cy, UINT imageFlags, BOOL shadow, int shadowDx, int shadowDy)
{
    SEffectPlace at {};
    at.castsShadow = shadow && (imageFlags & (IMAGE_SHADOW | IMAGE_BLUR_SHADOW));
    // A shadow that is asked for but not cast shifts the picture itself, so with x = 10 and
    // shadowDx = 4 the picture is drawn at 14.
    at.ix = x + (shadow && !at.castsShadow ? shadowDx : 0);
    at.iy = y + (shadow && !at.castsShadow ? shadowDy : 0);
    at.part = VisiblePart(dc, at.ix, at.iy, cx, cy);
    at.whole = IsWhole(at.part, cx, cy);
    at.pw = at.part.right - at.part.left;
    at.ph = at.part.bottom - at.part.top;
    return at;
}

// A copy of one rectangle of a bitmap.
HBITMAP Crop(HBITMAP source, const RECT& part)
{
    const int cx = part.right - part.left;
    const int cy = part.bottom - part.top;
    if (!source || cx <= 0 || cy <= 0)
        return nullptr;
    const ReferenceDc reference;
    HBITMAP copy = CreateCompatibleBitmap(reference, cx, cy);
    {
        Selected from(reference, source);
        Selected to(reference, copy);
        if (copy && from.ok() && to.ok())
            BitBlt(to.dc(), 0, 0, cx, cy, from.dc(), part.left, part.top, SRCCOPY);
    }
    return copy;
}

// Whether any pixel of the bitmap carries alpha: such a picture is blended by its alpha, however
// little of it is drawn.
bool AnyAlpha(HBITMAP bitmap, int cx, int cy)
{
    // Returns false for a bitmap it cannot read, and also when `GetDIBits` copies no rows.
    if (!bitmap || cx <= 0 || cy <= 0)
        return false;
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = cx;
    // A negative height asks for top-down rows; row order is irrelevant here because every pixel
    // is tested.
    info.bmiHeader.biHeight = -cy;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<DWORD> pixels(size_t(cx) * cy);
    const ReferenceDc reference;
    const int rows = GetDIBits(reference, bitmap, 0, UINT(cy), pixels.data(), &info, DIB_RGB_COLORS);
    // Only the top byte of each pixel is tested; the whole bitmap is read, not just the part being
    // drawn.
    return rows > 0 && std::any_of(pixels.begin(), pixels.end(), [](DWORD p) { return (p >> 24) != 0; });
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Colour functions

DWORD CDrawManager::PixelGrayscale(DWORD pixel)
{
    const int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // Luma weights, so pure red (255, 0, 0) turns into grey 76; the pixel's alpha byte is dropped.
    const DWORD grey = DWORD(0.299 * r + 0.587 * g + 0.114 * b);
    return (grey << 16) | (grey << 8) | grey;
}

DWORD CDrawManager::PixelInvert(DWORD pixel)
{
    // Only the colour bits are flipped and the alpha byte is kept, so 0x80102030 becomes
    // 0x80EFDFCF.
    return (pixel & 0xFF000000) | (~pixel & 0xFFFFFF);
}

DWORD CDrawManager::PixelDarken(DWORD pixel, double factor)
{
    // A factor outside [0, 1) returns the pixel unchanged, so a factor of 1 (or NaN) darkens
    // nothing; DarkenByMap relies on this for unshadowed pixels.
    if (!(factor >= 0 && factor < 1))
        return pixel;
    const DWORD r = DWORD(((pixel >> 16) & 0xFF) * factor), g = DWORD(((pixel >> 8) & 0xFF) * factor),
                b = DWORD((pixel & 0xFF) * factor);
    return (pixel & 0xFF000000) | (r << 16) | (g << 8) | b;
}

DWORD CDrawManager::PixelLighten(DWORD pixel, double factor)
{
    // A factor outside (0, 1] leaves the pixel as it is; each channel is scaled by 1 + factor and
    // capped at 255, so with 0.25 a value of 200 becomes 250 and 220 becomes 255.
    if (!(factor > 0 && factor <= 1))
        return pixel;
    auto up = [&](int shift) { return std::min<DWORD>(255, DWORD(((pixel >> shift) & 0xFF) * (1 + factor))) << shift; };
    return (pixel & 0xFF000000) | up(16) | up(8) | up(0);
}

DWORD CDrawManager::PixelMix(DWORD a, double p, DWORD b, double q)
{
    // The weights are not normalised, and each channel is clamped to 0–255; with p = q = 0.5,
    // channels 200 and 100 give 150. The result has no alpha byte.
    auto channel = [&](int shift) {
        const double v = ((a >> shift) & 0xFF) * p + ((b >> shift) & 0xFF) * q;
        return DWORD(std::clamp(v, 0.0, 255.0)) << shift;
    };
    return channel(16) | channel(8) | channel(0);
}

COLORREF CDrawManager::GrayColor(COLORREF color)
{
    const BYTE grey = BYTE(0.299 * GetRValue(color) + 0.587 * GetGValue(color) + 0.114 * GetBValue(color));
    return RGB(grey, grey, grey);
}

// ---------------------------------------------------------------------------------------------
// Sizes

void CDrawManager::GetIconSize(HICON icon, SIZE* out)
{
    if (!out)
        return;
    *out = SIZE {};
    ICONINFO info;
    if (!icon || !GetIconInfo(icon, &info))
        return;
    // An icon's size is taken as twice its hotspot; StretchIcon centres the hotspot so that this
    // holds for the icons it makes. The size stays 0 × 0 when the icon cannot be read.
    out->cx = LONG(2 * info.xHotspot);
    out->cy = LONG(2 * info.yHotspot);
    // `GetIconInfo` creates these bitmaps for the caller, so they are released here.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

void CDrawManager::GetBitmapSize(HBITMAP bitmap, SIZE* out)
{
    if (!out)
        return;
    *out = SIZE {};
    BITMAP bm;
    if (bitmap && GetObject(bitmap, sizeof bm, &bm)) {
        out->cx = bm.bmWidth;
        out->cy = bm.bmHeight;
    }
}

// ---------------------------------------------------------------------------------------------
// Effect bitmaps and icons

HBITMAP CDrawManager::CreateEffectBitmap(
    HBITMAP source, int cx, int cy, UINT imageFlags, BOOL useMask, COLORREF maskColor, COLORREF color)
{
    const ReferenceDc reference;
    HBITMAP section = nullptr;
    {
        Selected from(reference, source);
        DWORD* bits = nullptr;
        // The section is made only when the source bitmap could be selected; with no section, the
        // function returns null and `m_bImageAlpha` is left unchanged.
        section = from.ok() ? NewSection(from.dc(), cx, cy, &bits) : nullptr;
        if (section) {
            Selected to(reference, section);
            BitBlt(to.dc(), 0, 0, cx, cy, from.dc(), 0, 0, SRCCOPY);
            const DWORD mask = PixelOfColor(maskColor);
            const DWORD replacement = PixelOfColor(color);
            // `m_bImageAlpha` is only ever set here, never cleared, so each drawing call resets it
            // before it makes its bitmaps.
            for (size_t i = 0, n = size_t(cx) * cy; i < n; ++i) {
                DWORD pixel = bits[i];
                DWORD alpha = pixel & 0xFF000000;
                if (alpha)
                    m_bImageAlpha = true;
                // The mask names a colour: a pixel of the picture (opaque, or a GDI pixel whose
                // alpha is 0) in that colour is transparent; the alpha is not part of the colour.
                if (useMask && (alpha == 0 || alpha == 0xFF000000) && (pixel & 0xFFFFFF) == mask) {
                    pixel = 0;
                    alpha = 0; // see-through in a picture with alpha too
                } else {
                    // The effects apply in a fixed order: grey, darken by 0.75, lighten by 0.25,
                    // then replacement by `color`. Invert comes last and also applies to masked
                    // pixels.
                    pixel &= 0xFFFFFF;
                    if (imageFlags & IMAGE_GRAY)
                        pixel = PixelGrayscale(pixel);
                    if (imageFlags & IMAGE_DARKEN)
                        pixel = PixelDarken(pixel, 0.75);
                    if (imageFlags & IMAGE_LIGHTEN)
                        pixel = PixelLighten(pixel, 0.25);
                    if (imageFlags & IMAGE_COLOR)
                        pixel = replacement;
                }
                if (imageFlags & IMAGE_INVERT)
                    pixel = PixelInvert(pixel);
                // The alpha byte from the source is put back after the colour work, so no effect
                // changes a pixel's transparency.
                bits[i] = (pixel & 0xFFFFFF) | alpha;
            }
        }
    }
    return section;
}

HICON CDrawManager::StretchIcon(HICON icon, int cx, int cy)
{
    ICONINFO info;
    if (!icon || cx <= 0 || cy <= 0 || !GetIconInfo(icon, &info))
        return nullptr;
    const ReferenceDc reference;
    HBITMAP made[2] = { nullptr, nullptr };
    // Both bitmaps came from `GetIconInfo` and belong to this function; they are released at the
    // end whatever happens.
    const HBITMAP old[2] = { info.hbmColor, info.hbmMask };
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
        BITMAP bm;
        // An icon that has no colour bitmap, or a bitmap that cannot be read, ends the loop and no
        // icon is returned.
        ok = old[i] && GetObject(old[i], sizeof bm, &bm);
        if (!ok)
            break;
        // Each new bitmap copies the planes and bit depth of the one it replaces, so the mask
        // keeps its own format.
        made[i] = CreateBitmap(cx, cy, bm.bmPlanes, bm.bmBitsPixel, nullptr);
        Selected from(reference, old[i]);
        Selected to(reference, made[i]);
        ok = made[i] && from.ok() && to.ok()
            && StretchBlt(
                to.dc(), 0, 0, cx, cy, from.dc(), 0, 0, LONG(2 * info.xHotspot), LONG(2 * info.yHotspot), SRCCOPY);
    }
    HICON result = nullptr;
    if (ok) {
        ICONINFO stretched;
        stretched.fIcon = TRUE;
        // The hotspot is put at the centre so that GetIconSize reports the new size again; an odd
        // size such as 15 gives hotspot 7, which GetIconSize reads back as 14.
        stretched.xHotspot = DWORD(cx / 2);
        stretched.yHotspot = DWORD(cy / 2);
        stretched.hbmColor = made[0];
        stretched.hbmMask = made[1];
        result = CreateIconIndirect(&stretched);
    }
    // `CreateIconIndirect` makes copies of the bitmaps, so both the new and the original ones are
    // released.
    for (HBITMAP b : { made[0], made[1], old[0], old[1] })
        if (b)
            DeleteObject(b);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Drawing images

HBITMAP CDrawManager::CopyScaled(HBITMAP bitmap, int cx, int cy)
{
    SIZE size;
    // A bitmap that cannot be read gives 0 × 0 here, and the stretch then has no source area.
    GetBitmapSize(bitmap, &size);
    const ReferenceDc reference;
    HBITMAP copy = CreateCompatibleBitmap(reference, cx, cy);
    {
        Selected from(reference, bitmap);
        Selected to(reference, copy);
        if (!copy || !from.ok() || !to.ok()) {
            if (copy)
                DeleteObject(copy);
            copy = nullptr;
        } else if (size.cx == cx && size.cy == cy) {
            BitBlt(to.dc(), 0, 0, cx, cy, from.dc(), 0, 0, SRCCOPY);
        } else {
            StretchBlt(to.dc(), 0, 0, cx, cy, from.dc(), 0, 0, size.cx, size.cy, SRCCOPY);
        }
    }
    return copy;
}

void CDrawManager::ShadowOf(
    HDC dc, int x, int y, int cx, int cy, HBITMAP shape, UINT imageFlags, int depthX, int depthY)
{
    // This function owns `shape` and deletes it after drawing; a null shape, from a failed
    // CreateEffectBitmap, draws nothing.
    if (!shape)
        return;
    DrawShadow(dc, x, y, cx, cy, shape, (imageFlags & IMAGE_BLUR_SHADOW) ? TRUE : FALSE, depthX, depthY);
    DeleteObject(shape);
}

void CDrawManager::PutImage(HDC dc, int x, int y, int cx, int cy, HBITMAP image, HBITMAP mask, bool iconMask)
{
    if (!image)
        return;
    Selected withImage(dc, image);
    if (!withImage.ok())
        return;
    // A picture with alpha is blended by its own alpha and the mask is not used.
    if (m_bImageAlpha) {
        BlendRectByAlpha(dc, x, y, cx, cy, withImage.dc(), 0, 0);
        return;
    }
    Selected withMask(dc, mask);
    if (!withMask.ok())
        return;
    // A monochrome mask takes the text colour for its black pixels.
    const COLORREF text = iconMask ? SetTextColor(dc, RGB(0, 0, 0)) : 0;
    // The mask is black where the picture lies, so SRCAND clears those pixels and leaves the rest;
    // SRCPAINT then ORs in the image, which is black wherever it is transparent.
    BitBlt(dc, x, y, cx, cy, withMask.dc(), 0, 0, SRCAND);
    BitBlt(dc, x, y, cx, cy, withImage.dc(), 0, 0, SRCPAINT);
    if (iconMask)
        SetTextColor(dc, text);
}

void CDrawManager::DrawBitmapWithEffects(HDC dc, int x, int y, int cx, int cy, HBITMAP bitmap, BOOL useMask,
    COLORREF maskColor, UINT imageFlags, BOOL shadow, int shadowDx, int shadowDy, int depthX, int depthY,
    COLORREF color)
{
    // Reset here because CreateEffectBitmap only ever sets the flag.
    m_bImageAlpha = false;
    if (!bitmap || cx <= 0 || cy <= 0)
        return;
    HBITMAP copy = CopyScaled(bitmap, cx, cy);
    if (!copy)
        return;
    // Colour effects are worked out for the part of the picture the context can show.
    const auto [castsShadow, ix, iy, part, whole, pw, ph]
        = PlaceWithEffects(dc, x, y, cx, cy, imageFlags, shadow, shadowDx, shadowDy);
    HBITMAP shown = whole ? copy : Crop(copy, part);
    // The mask comes from IMAGE_INVERT with white: masked pixels turn into 0, which inverts to
    // white, and every other pixel turns white, which inverts to black. That is the
    // black-on-picture mask PutImage needs.
    HBITMAP mask
        = CreateEffectBitmap(shown, pw, ph, IMAGE_INVERT | IMAGE_COLOR, useMask, maskColor, RGB(255, 255, 255));
    HBITMAP image = CreateEffectBitmap(shown, pw, ph, imageFlags, useMask, maskColor, color);
    if (!whole)
        m_bImageAlpha = AnyAlpha(copy, cx, cy);
    // The shadow is cast from the full picture at the offset, and it is skipped only when none of
    // it can show.
    const RECT shadowPart = VisiblePart(dc, x + shadowDx, y + shadowDy, cx, cy);
    if (castsShadow && !IsRectEmpty(&shadowPart)) {
        // Making the shadow shape runs CreateEffectBitmap, which would set the alpha flag; the
        // picture's own value is saved and put back.
        const bool alpha = m_bImageAlpha;
        // The shape is in `color` where the picture lies and white elsewhere (the inverted ~color
        // gives back `color`). It is drawn before the picture, so the picture lies on top of it.
        ShadowOf(dc, x + shadowDx, y + shadowDy, cx, cy,
            CreateEffectBitmap(copy, cx, cy, IMAGE_INVERT | IMAGE_COLOR, useMask, maskColor, ~color & 0xFFFFFF),
            imageFlags, depthX, depthY);
        m_bImageAlpha = alpha;
    }
    if (mask && image)
        PutImage(dc, ix + part.left, iy + part.top, pw, ph, image, mask, false);
    for (HBITMAP b : { copy, mask, image })
        if (b)
            DeleteObject(b);
    // When the whole picture is shown, `shown` is `copy` itself and was already deleted above.
    if (!whole && shown)
        DeleteObject(shown);
}

void CDrawManager::DrawIconWithEffects(HDC dc, int x, int y, int cx, int cy, HICON icon, UINT imageFlags, BOOL shadow,
    int shadowDx, int shadowDy, int depthX, int depthY, COLORREF color)
{
    m_bImageAlpha = false;
    if (!icon || cx <= 0 || cy <= 0)
        return;
    SIZE size;
    GetIconSize(icon, &size);
    // An icon already at the asked size is copied; any other size is stretched from the size taken
    // from its hotspot.
    HICON copy = size.cx == cx && size.cy == cy ? CopyIcon(icon) : StretchIcon(icon, cx, cy);
    ICONINFO info;
    if (!copy || !GetIconInfo(copy, &info)) {
        if (copy)
            DestroyIcon(copy);
        return;
    }
    const auto [castsShadow, ix, iy, part, whole, pw, ph]
        = PlaceWithEffects(dc, x, y, cx, cy, imageFlags, shadow, shadowDx, shadowDy);
    HBITMAP shownColor = whole ? info.hbmColor : Crop(info.hbmColor, part);
    HBITMAP shownMask = whole ? info.hbmMask : Crop(info.hbmMask, part);
    // With IMAGE_COLOR the picture is made from the icon's mask: its white (transparent) pixels
    // become 0, and each other pixel is filled with `color`.
    HBITMAP image = (imageFlags & IMAGE_COLOR)
        ? CreateEffectBitmap(shownMask, pw, ph, imageFlags, TRUE, RGB(255, 255, 255), color)
        : CreateEffectBitmap(shownColor, pw, ph, imageFlags, FALSE, RGB(0, 0, 0), color);
    if (!whole)
        m_bImageAlpha = !(imageFlags & IMAGE_COLOR) && AnyAlpha(info.hbmColor, cx, cy);
    const RECT shadowPart = VisiblePart(dc, x + shadowDx, y + shadowDy, cx, cy);
    if (castsShadow && !IsRectEmpty(&shadowPart)) {
        const bool alpha = m_bImageAlpha;
        ShadowOf(dc, x + shadowDx, y + shadowDy, cx, cy,
            CreateEffectBitmap(
                info.hbmMask, cx, cy, IMAGE_INVERT | IMAGE_COLOR, TRUE, RGB(255, 255, 255), ~color & 0xFFFFFF),
            imageFlags, depthX, depthY);
        m_bImageAlpha = alpha;
    }
    if (image)
        PutImage(dc, ix + part.left, iy + part.top, pw, ph, image, shownMask, true);
    DestroyIcon(copy);
    // `GetIconInfo` made these bitmaps apart from `copy`, so destroying the icon does not release
    // them.
    for (HBITMAP b : { info.hbmColor, info.hbmMask, image })
        if (b)
            DeleteObject(b);
    if (!whole)
        for (HBITMAP b : { shownColor, shownMask })
            if (b)
                DeleteObject(b);
}

void CDrawManager::DrawImageFromStrip(HDC dc, int x, int y, int cx, int cy, HBITMAP strip, int index, int cellWidth,
    int cellHeight, BOOL useMask, COLORREF maskColor, UINT imageFlags, BOOL shadow, int shadowDx, int shadowDy,
    int depthX, int depthY, COLORREF color)
{
    if (!strip || cellWidth <= 0 || cellHeight <= 0 || index < 0)
        return;
    SIZE size;
    GetBitmapSize(strip, &size);
    // Cells are counted row by row, and any partial cell at the right or bottom edge is ignored: a
    // 100-wide strip of 16-wide cells has 6 columns.
    const int columns = size.cx / cellWidth;
    const int rows = size.cy / cellHeight;
    if (columns == 0 || rows == 0 || index >= columns * rows)
        return;
    const ReferenceDc reference;
    HBITMAP cell = CreateCompatibleBitmap(reference, cellWidth, cellHeight);
    {
        Selected from(reference, strip);
        Selected to(reference, cell);
        if (from.ok() && to.ok())
            BitBlt(to.dc(), 0, 0, cellWidth, cellHeight, from.dc(), cellWidth * (index % columns),
                cellHeight * (index / columns), SRCCOPY);
    }
    if (!cell)
        return;
    DrawBitmapWithEffects(
        dc, x, y, cx, cy, cell, useMask, maskColor, imageFlags, shadow, shadowDx, shadowDy, depthX, depthY, color);
    DeleteObject(cell);
}

// ---------------------------------------------------------------------------------------------
// Shadows and blending

void CDrawManager::MakeShadowMap(
    HDC dc, int cx, int cy, HBITMAP shadowImage, double* map, BOOL blurred, int depthX, int depthY)
{
    DWORD* a = nullptr;
    // `map` holds cx × cy factors in the section's bottom-up row order; 1 leaves a pixel as it is
    // and 0 turns it black.
    HBITMAP section = map ? NewSection(dc, cx, cy, &a) : nullptr;
    if (!section)
        return;
    {
        Selected first(dc, section);
        Selected second(dc, shadowImage);
        if (!first.ok() || !second.ok()) {
            // When a bitmap cannot be selected, every factor is set to 1, so the shadow darkens
            // nothing.
            std::fill(map, map + size_t(cx) * cy, 1.0);
        } else if (!blurred) {
            BitBlt(first.dc(), 0, 0, cx, cy, second.dc(), 0, 0, SRCCOPY);
        } else {
            // For example, a depth of 6 becomes 7 and a depth of 0 becomes 1.
            depthX = std::max(depthX, 1) | 1; // odd, so the window has a centre
            depthY = std::max(depthY, 1) | 1;
            RECT all { 0, 0, cx, cy };
            // The shape is shrunk inside a white margin of half the depth, so the blur spreads out
            // within the cx × cy area.
            FillRect(first.dc(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            StretchBlt(
                first.dc(), depthX / 2, depthY / 2, cx - depthX, cy - depthY, second.dc(), 0, 0, cx, cy, SRCCOPY);
        }
        if (!first.ok() || !second.ok()) {
            DeleteObject(section);
            return;
        }
    }
    if (!blurred) {
        for (size_t i = 0, n = size_t(cx) * cy; i < n; ++i)
            map[i] = (a[i] & 0xFF) / 255.0;
    } else {
        // A box filter by running sums: along the rows over depthX values, then down the columns.
        const int hx = depthX / 2, hy = depthY / 2;
        // Values outside the area count as white (255); this padding lets every window of depthX ×
        // depthY be complete.
        const int W = cx + depthX - 1, H = cy + depthY - 1;
        std::vector<double> padded(size_t(W) * H, 255.0);
        for (int r = 0; r < cy; ++r)
            for (int c = 0; c < cx; ++c)
                padded[size_t(r + hy) * W + c + hx] = a[size_t(r) * cx + c] & 0xFF;
        std::vector<double> rows(size_t(cx) * H);
        for (int r = 0; r < H; ++r) {
            double sum = 0;
            for (int k = 0; k < depthX; ++k)
                sum += padded[size_t(r) * W + k];
            for (int c = 0; c < cx; ++c) {
                rows[size_t(r) * cx + c] = sum;
                // The window moves right by one value only while another output follows, so the
                // sum never reads past the padded row of width W.
                if (c + 1 < cx)
                    sum += padded[size_t(r) * W + c + depthX] - padded[size_t(r) * W + c];
            }
        }
        // Each factor is the mean of its window over 255; with depth 3 × 3 the divisor is 2295.
        const double scale = double(depthX) * depthY * 255.0;
        for (int c = 0; c < cx; ++c) {
            double sum = 0;
            for (int k = 0; k < depthY; ++k)
                sum += rows[size_t(k) * cx + c];
            for (int r = 0; r < cy; ++r) {
                map[size_t(r) * cx + c] = sum / scale;
                if (r + 1 < cy)
                    sum += rows[size_t(r + depthY) * cx + c] - rows[size_t(r) * cx + c];
            }
        }
    }
    DeleteObject(section);
}

void CDrawManager::DarkenByMap(HDC dc, int x, int y, int cx, int cy, const double* map)
{
    DWORD* b = nullptr;
    HBITMAP section = map ? NewSection(dc, cx, cy, &b) : nullptr;
    if (!section)
        return;
    {
        Selected area(dc, section);
        if (area.ok()) {
            // The target area is read back, darkened pixel by pixel by its factor (0.5 halves
            // every channel), and written back in place.
            BitBlt(area.dc(), 0, 0, cx, cy, dc, x, y, SRCCOPY);
            for (size_t i = 0, n = size_t(cx) * cy; i < n; ++i)
                b[i] = PixelDarken(b[i], map[i]);
            BitBlt(dc, x, y, cx, cy, area.dc(), 0, 0, SRCCOPY);
        }
    }
    DeleteObject(section);
}

void CDrawManager::DrawShadow(
    HDC dc, int x, int y, int cx, int cy, HBITMAP shadowImage, BOOL blurred, int depthX, int depthY)
{
    if (cx <= 0 || cy <= 0 || !shadowImage)
        return;
    // The map starts at 1, so if MakeShadowMap fails the area is left as it was.
    std::vector<double> map(size_t(cx) * cy, 1.0);
    MakeShadowMap(dc, cx, cy, shadowImage, map.data(), blurred, depthX, depthY);
    DarkenByMap(dc, x, y, cx, cy, map.data());
}

namespace {

// Copies the two areas into sections, combines every pixel, and puts the result on the destination.
template <class Combine>
void BlendAreas(HDC dest, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, Combine combine)
{
    if (cx <= 0 || cy <= 0)
        return;
    DWORD* s = nullptr;
    DWORD* d = nullptr;
    // Both sections are compatible with the destination; `combine` gets the source pixel first and
    // the destination pixel second, and its result replaces the destination pixel.
    HBITMAP sourceSection = NewSection(dest, cx, cy, &s);
    HBITMAP destSection = NewSection(dest, cx, cy, &d);
    if (sourceSection && destSection) {
        Selected source(dest, sourceSection);
        Selected target(dest, destSection);
        if (source.ok() && target.ok()) {
            BitBlt(source.dc(), 0, 0, cx, cy, src, xSrc, ySrc, SRCCOPY);
            BitBlt(target.dc(), 0, 0, cx, cy, dest, x, y, SRCCOPY);
            for (size_t i = 0, n = size_t(cx) * cy; i < n; ++i)
                d[i] = combine(s[i], d[i]);
            BitBlt(dest, x, y, cx, cy, target.dc(), 0, 0, SRCCOPY);
        }
    }
    for (HBITMAP b : { sourceSection, destSection })
        if (b)
            DeleteObject(b);
}

} // namespace

void CDrawManager::BlendRect(HDC dest, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc, int percent)
{
    // At 100 or more the source simply replaces the destination.
    if (percent >= 100) {
        BitBlt(dest, x, y, cx, cy, src, xSrc, ySrc, SRCCOPY);
        return;
    }
    // A negative percent counts as 0; with 25, source 200 over destination 100 gives 125.
    const double p = std::max(percent, 0) / 100.0;
    BlendAreas(dest, x, y, cx, cy, src, xSrc, ySrc, [p](DWORD s, DWORD d) { return PixelMix(s, p, d, 1 - p); });
}

void CDrawManager::BlendRectByAlpha(HDC dest, int x, int y, int cx, int cy, HDC src, int xSrc, int ySrc)
{
    BlendAreas(dest, x, y, cx, cy, src, xSrc, ySrc, [](DWORD s, DWORD d) {
        // Colours are weighted by the source's own alpha and not treated as premultiplied: alpha
        // 128 weights the source by about 0.502.
        const double a = (s >> 24) / 255.0;
        return PixelMix(s, a, d, 1 - a);
    });
}
