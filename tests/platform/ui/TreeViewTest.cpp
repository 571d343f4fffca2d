// The tree-view control: inserting at every place, walking, item data, texts, images and the
// overlay, selection with its notifications, moves, deletion and stale handles, clicks and hit tests.
#include "tests/platform/ui/UiTestSupport.h"

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/detail/Core.h"
#include "res/resource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

struct Notice {
    UINT code;
    HTREEITEM oldItem;
    HTREEITEM newItem;
    LPARAM oldParam;
    LPARAM newParam;
};

class CTreeHost : public CWindowImpl<CTreeHost> {
public:
    std::vector<Notice> notices;
    LRESULT dblClickResult = 0;
    CTreeViewCtrl tree;

    BEGIN_MSG_MAP(CTreeHost)
    MESSAGE_HANDLER(WM_NOTIFY, OnNotify)
    END_MSG_MAP()

    LRESULT OnNotify(UINT, WPARAM wParam, LPARAM lParam, BOOL&)
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        EXPECT_EQ(wParam, 2000u);
        EXPECT_EQ(header->idFrom, 2000u);
        EXPECT_EQ(header->hwndFrom, tree.m_hWnd);
        Notice notice { header->code, nullptr, nullptr, 0, 0 };
        if (header->code == TVN_SELCHANGED) {
            const auto* info = reinterpret_cast<const NMTREEVIEW*>(lParam);
            notice.oldItem = info->itemOld.hItem;
            notice.newItem = info->itemNew.hItem;
            notice.oldParam = info->itemOld.lParam;
            notice.newParam = info->itemNew.lParam;
            // The control already reports the new selection while the parent hears of it.
            EXPECT_EQ(tree.GetSelectedItem(), info->itemNew.hItem);
        }
        notices.push_back(notice);
        return header->code == NM_DBLCLK ? dblClickResult : 0;
    }
};

class UiTreeView : public ::testing::Test {
protected:
    void SetUp() override
    {
        taluvo::test::EnsureUiApplication();
        taluvo::res::RegisterResources();
        RECT rect { 0, 0, 300, 400 };
        ASSERT_TRUE(host.Create(nullptr, &rect, QStringLiteral("host"), WS_OVERLAPPEDWINDOW));
        RECT inside { 0, 0, 300, 400 };
        ASSERT_TRUE(host.tree.Create(host, &inside, QString(),
            WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS,
            WS_EX_CLIENTEDGE, 2000));
        tree = host.tree;
        ASSERT_TRUE(images.Create(IDB_TREE_IMAGES, 16, 6, 0xFF00FF));
        ASSERT_TRUE(images.SetOverlayImage(24, 1));
        tree.SetImageList(images);
        host.ShowWindow(SW_SHOW);
    }
    void TearDown() override
    {
        if (host.IsWindow())
            host.DestroyWindow();
        images.Destroy();
    }
    HTREEITEM Add(const QString& text, LPARAM data, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST,
        int image = 12, int selected = 12, UINT overlay = 0)
    {
        return tree.InsertItem(TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE, text, image,
            selected, INDEXTOOVERLAYMASK(overlay), TVIS_OVERLAYMASK, data, parent, after);
    }
    QString Text(HTREEITEM item) const
    {
        QString text;
        tree.GetItemText(item, text);
        return text;
    }
    std::vector<QString> Children(HTREEITEM parent) const
    {
        std::vector<QString> texts;
        for (HTREEITEM item = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); item;
             item = tree.GetNextSiblingItem(item))
            texts.push_back(Text(item));
        return texts;
    }
    QTreeWidget* Widget() const { return static_cast<QTreeWidget*>(taluvo::ui::detail::WidgetOf(tree)); }
    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint at)
    {
        QWidget* viewport = Widget()->viewport();
        const QPoint local = viewport->mapFrom(Widget(), at);
        QMouseEvent event(type, QPointF(local), viewport->mapToGlobal(QPointF(local)), button,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    QPoint LabelPoint(HTREEITEM item) const
    {
        RECT label;
        EXPECT_TRUE(tree.GetItemRect(item, &label, TRUE));
        return QPoint((label.left + label.right) / 2, (label.top + label.bottom) / 2);
    }

    CTreeHost host;
    CTreeViewCtrl tree;
    CImageList images;
};

TEST_F(UiTreeView, InsertsAtEveryPlaceAndWalks)
{
    const HTREEITEM a = Add(QStringLiteral("A"), 0x01000001, TVI_ROOT, TVI_LAST, 0, 1);
    const HTREEITEM c = Add(QStringLiteral("C"), 0x01000003);
    const HTREEITEM first = Add(QStringLiteral("first"), 0x01000000, TVI_ROOT, TVI_FIRST);
    const HTREEITEM b = Add(QStringLiteral("B"), 0x01000002, TVI_ROOT, a); // after A
    ASSERT_TRUE(a && b && c && first);
    EXPECT_EQ(Children(nullptr), (std::vector<QString> { "first", "A", "B", "C" }));

    const HTREEITEM p2 = Add(QStringLiteral("p2"), 2, a);
    const HTREEITEM p1 = Add(QStringLiteral("p1"), 1, a, TVI_FIRST);
    const HTREEITEM p3 = Add(QStringLiteral("p3"), 3, a, p2);
    // A sibling of another parent as the place: the item goes last, as on Windows.
    const HTREEITEM p4 = Add(QStringLiteral("p4"), 4, a, c);
    EXPECT_EQ(Children(a), (std::vector<QString> { "p1", "p2", "p3", "p4" }));

    EXPECT_EQ(tree.GetParentItem(p3), a);
    EXPECT_EQ(tree.GetParentItem(a), nullptr);
    EXPECT_EQ(tree.GetPrevSiblingItem(p1), nullptr);
    EXPECT_EQ(tree.GetPrevSiblingItem(p3), p2);
    EXPECT_EQ(tree.GetNextSiblingItem(p4), nullptr);
    EXPECT_EQ(tree.GetChildItem(b), nullptr);
    EXPECT_EQ(tree.GetNextItem(nullptr, TVGN_CHILD), first); // the root's first child
    EXPECT_EQ(tree.GetCount(), 8u);
    EXPECT_EQ(tree.GetItemData(a), 0x01000001u);
    EXPECT_EQ(tree.GetItemData(p4), 4u);
    EXPECT_TRUE(tree.SetItemData(p4, 0x02000004));
    EXPECT_EQ(tree.GetItemData(p4), 0x02000004u);
    EXPECT_TRUE(tree.ItemHasChildren(a));

    // Text: the program's buffers hold 259 characters and the NUL.
    const QString longText(300, QLatin1Char('x'));
    EXPECT_TRUE(tree.SetItemText(b, longText));
    EXPECT_EQ(Text(b), QString(259, QLatin1Char('x')));
    EXPECT_TRUE(tree.SetItemText(b, QStringLiteral("B\u00e9")));
    EXPECT_EQ(Text(b), QStringLiteral("B\u00e9"));
    EXPECT_EQ(Widget()->topLevelItem(2)->text(0), QStringLiteral("B\u00e9"));

    // Expansion.
    EXPECT_TRUE(tree.Expand(a, TVE_EXPAND));
    EXPECT_TRUE(tree.GetItemState(a, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree.Expand(a, TVE_COLLAPSE));
    EXPECT_FALSE(tree.GetItemState(a, TVIS_EXPANDED) & TVIS_EXPANDED);
}

TEST_F(UiTreeView, AnItemIsOneRowWhateverItsTextHolds)
{
    // A description a page planted, with line breaks of every kind: the item keeps its text and
    // shows it on one row of the same height as a plain item.
    const QString planted = QStringLiteral("evil\r\nDescription : FAKE\r\n\u2028more\vend");
    const HTREEITEM plain = Add(QStringLiteral("plain"), 1);
    const HTREEITEM forged = Add(planted, 2);
    EXPECT_EQ(Text(forged), planted);
    const QString shown = Widget()->topLevelItem(1)->text(0);
    EXPECT_EQ(shown, QStringLiteral("evil Description : FAKE more end"));
    RECT plainRect, forgedRect;
    ASSERT_TRUE(tree.GetItemRect(plain, &plainRect, FALSE));
    ASSERT_TRUE(tree.GetItemRect(forged, &forgedRect, FALSE));
    EXPECT_EQ(forgedRect.bottom - forgedRect.top, plainRect.bottom - plainRect.top);
    EXPECT_TRUE(tree.SetItemText(plain, QStringLiteral("two\nlines")));
    EXPECT_EQ(Widget()->topLevelItem(0)->text(0), QStringLiteral("two lines"));
    // Direction controls a title planted turn nothing of the row shown; the item keeps them.
    const QString turned = QStringLiteral("RTL \u202Etxt.exe\u202C");
    EXPECT_TRUE(tree.SetItemText(plain, turned));
    EXPECT_EQ(Text(plain), turned);
    EXPECT_EQ(Widget()->topLevelItem(0)->text(0), QStringLiteral("RTL  txt.exe "));
}

TEST_F(UiTreeView, ImagesAndOverlay)
{
    const HTREEITEM group = Add(QStringLiteral("group"), 0x03000001, TVI_ROOT, TVI_LAST, 0, 1);
    const HTREEITEM page = Add(QStringLiteral("page"), 1, group, TVI_LAST, 12, 12, 1);
    int image = -1, selected = -1;
    ASSERT_TRUE(tree.GetItemImage(group, image, selected));
    EXPECT_EQ(image, 0);
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(tree.GetItemState(page, TVIS_OVERLAYMASK), INDEXTOOVERLAYMASK(1));

    // The shown icon of a page with overlay 1 carries the red cross in its lower left corner.
    const QImage shown = Widget()->topLevelItem(0)->child(0)->icon(0).pixmap(16, 16).toImage();
    const QImage plain = taluvo::ui::ImageListImage(images, 12);
    ASSERT_FALSE(shown.isNull());
    const QRgb crossPixel = shown.pixel(1, 10);
    EXPECT_GT(qRed(crossPixel), 180);
    EXPECT_LT(qGreen(crossPixel), 80);
    EXPECT_NE(plain.pixel(1, 10), crossPixel);

    // Clearing the overlay (the page enabled again) and changing the images.
    EXPECT_TRUE(tree.SetItemState(page, 0, TVIS_OVERLAYMASK));
    EXPECT_EQ(tree.GetItemState(page, TVIS_OVERLAYMASK), 0u);
    EXPECT_TRUE(tree.SetItemImage(page, 10, 10));
    ASSERT_TRUE(tree.GetItemImage(page, image, selected));
    EXPECT_EQ(image, 10);
    const QImage now = Widget()->topLevelItem(0)->child(0)->icon(0).pixmap(16, 16).toImage();
    EXPECT_EQ(now.convertToFormat(QImage::Format_ARGB32),
        taluvo::ui::ImageListImage(images, 10).convertToFormat(QImage::Format_ARGB32));
}

TEST_F(UiTreeView, SelectionReportsEveryChangeOnce)
{
    const HTREEITEM g1 = Add(QStringLiteral("g1"), 0x01000001);
    const HTREEITEM p1 = Add(QStringLiteral("p1"), 11, g1);
    const HTREEITEM p2 = Add(QStringLiteral("p2"), 12, g1);
    const HTREEITEM g2 = Add(QStringLiteral("g2"), 0x01000002);
    EXPECT_TRUE(host.notices.empty()); // inserting selects nothing

    struct Step {
        HTREEITEM select;
        HTREEITEM expectOld;
        LPARAM expectOldParam;
        LPARAM expectNewParam;
    };
    const Step steps[] = {
        { p1, nullptr, 0, 11 },
        { g2, p1, 11, 0x01000002 },
        { nullptr, g2, 0x01000002, 0 }, // selecting nothing is a change too
        { p2, nullptr, 0, 12 },
    };
    for (const Step& step : steps) {
        host.notices.clear();
        ASSERT_TRUE(tree.SelectItem(step.select));
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].code, TVN_SELCHANGED);
        EXPECT_EQ(host.notices[0].oldItem, step.expectOld);
        EXPECT_EQ(host.notices[0].newItem, step.select);
        EXPECT_EQ(host.notices[0].oldParam, step.expectOldParam);
        EXPECT_EQ(host.notices[0].newParam, step.expectNewParam);
        EXPECT_EQ(tree.GetSelectedItem(), step.select);
    }
    // Selecting a page opened its group; selecting the selected item again says nothing.
    EXPECT_TRUE(tree.GetItemState(g1, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_TRUE(tree.GetItemState(p2, TVIS_SELECTED) & TVIS_SELECTED);
    host.notices.clear();
    EXPECT_TRUE(tree.SelectItem(p2));
    EXPECT_TRUE(host.notices.empty());

    // Deleting the selected item moves the selection and says so; its handle is then stale.
    EXPECT_TRUE(tree.DeleteItem(p2));
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.back().oldItem, p2);
    EXPECT_EQ(host.notices.back().newItem, tree.GetSelectedItem());
    EXPECT_NE(tree.GetSelectedItem(), p2);

    // Emptying the control ends with nothing selected, reported once.
    ASSERT_TRUE(tree.SelectItem(g2));
    host.notices.clear();
    EXPECT_TRUE(tree.DeleteAllItems());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].oldItem, g2);
    EXPECT_EQ(host.notices[0].newItem, nullptr);
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(tree.GetRootItem(), nullptr);
    EXPECT_EQ(tree.GetCount(), 0u);
}

TEST_F(UiTreeView, DeletedItemsLeaveStaleHandles)
{
    const HTREEITEM g1 = Add(QStringLiteral("g1"), 0x01000001);
    const HTREEITEM p1 = Add(QStringLiteral("p1"), 1, g1);
    const HTREEITEM p2 = Add(QStringLiteral("p2"), 2, g1);
    const HTREEITEM g2 = Add(QStringLiteral("g2"), 0x01000002);
    const HTREEITEM q1 = Add(QStringLiteral("q1"), 3, g2);

    EXPECT_TRUE(tree.DeleteItem(p1));
    EXPECT_EQ(Children(g1), (std::vector<QString> { "p2" }));
    EXPECT_EQ(tree.GetPrevSiblingItem(p2), nullptr);
    EXPECT_TRUE(tree.DeleteItem(g1)); // with its children
    EXPECT_EQ(Children(nullptr), (std::vector<QString> { "g2" }));
    EXPECT_EQ(tree.GetCount(), 2u);

    for (HTREEITEM stale : { p1, p2, g1 }) {
        TVITEM item;
        item.hItem = stale;
        item.mask = TVIF_PARAM;
        EXPECT_FALSE(tree.GetItem(&item));
        EXPECT_FALSE(tree.SetItemText(stale, QStringLiteral("x")));
        EXPECT_EQ(tree.GetNextSiblingItem(stale), nullptr);
        EXPECT_FALSE(tree.DeleteItem(stale));
        EXPECT_FALSE(tree.SelectItem(stale));
        // Inserting under a deleted parent fails instead of landing anywhere.
        EXPECT_EQ(Add(QStringLiteral("orphan"), 9, stale), nullptr);
    }
    EXPECT_EQ(tree.GetItemData(q1), 3u);
    EXPECT_EQ(tree.GetCount(), 2u);
}

TEST_F(UiTreeView, MovedItemsKeepTheirHandlesAndTheSelection)
{
    const HTREEITEM group = Add(QStringLiteral("group"), 0x01000001, TVI_ROOT, TVI_LAST, 0, 1);
    std::vector<HTREEITEM> items;
    items.reserve(5);
    for (int i = 0; i < 5; ++i)
        items.push_back(Add(QString(QLatin1Char('a' + i)), 100 + i, group, TVI_LAST, 10 + i % 4, 10 + i % 4, i % 2));
    ASSERT_TRUE(tree.SelectItem(items[2]));
    const HTREEITEM a = items[0], b = items[1], c = items[2], e = items[4];

    struct Step {
        HTREEITEM item;
        HTREEITEM after;
        const char* order;
    };
    const Step steps[] = {
        { c, TVI_FIRST, "cabde" }, // the selected item up, to the first place
        { c, TVI_LAST, "abdec" }, // and down to the last
        { a, e, "bdeac" }, // after a later sibling
        { e, b, "bedac" }, // after an earlier one
        { e, b, "bedac" }, // already there: after its previous sibling
        { e, e, "bedac" }, // after itself
        { b, TVI_FIRST, "bedac" }, { c, nullptr, "bedac" }, // no place is the last one
    };
    for (const Step& step : steps) {
        host.notices.clear();
        ASSERT_TRUE(tree.MoveItem(step.item, step.after));
        std::vector<QString> expected;
        for (const char* letter = step.order; *letter; ++letter)
            expected.emplace_back(QLatin1Char(*letter));
        EXPECT_EQ(Children(group), expected) << step.order;
        // What Qt shows row by row is the table's order, and each row answers for its item: a
        // click on an item's label hits that item.
        QTreeWidgetItem* rows = Widget()->topLevelItem(0);
        ASSERT_EQ(rows->childCount(), 5);
        for (int row = 0; row < 5; ++row)
            EXPECT_EQ(rows->child(row)->text(0), expected[static_cast<size_t>(row)]) << step.order;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(Text(items[i]), QString(QLatin1Char('a' + static_cast<int>(i))));
            EXPECT_EQ(tree.GetItemData(items[i]), static_cast<DWORD_PTR>(100 + i));
            EXPECT_EQ(tree.GetItemState(items[i], TVIS_OVERLAYMASK), INDEXTOOVERLAYMASK(static_cast<UINT>(i % 2)));
            TVHITTESTINFO hit;
            const QPoint at = LabelPoint(items[i]);
            hit.pt = POINT { at.x(), at.y() };
            EXPECT_EQ(tree.HitTest(&hit), items[i]) << step.order;
        }
        // The selection stayed with its item, Qt's current row too, and nothing was reported.
        EXPECT_EQ(tree.GetSelectedItem(), c);
        EXPECT_EQ(Widget()->currentItem()->text(0), QStringLiteral("c"));
        EXPECT_TRUE(Widget()->currentItem()->isSelected());
        EXPECT_TRUE(host.notices.empty()) << step.order;
    }

    // Items with subtrees: a group moves with its pages, stays open or closed, and the selection
    // inside it stays.
    const HTREEITEM second = Add(QStringLiteral("second"), 0x01000002, TVI_ROOT, TVI_LAST, 0, 1);
    const HTREEITEM inner = Add(QStringLiteral("inner"), 200, second);
    const HTREEITEM third = Add(QStringLiteral("third"), 0x01000003, TVI_ROOT, TVI_LAST, 0, 1);
    ASSERT_TRUE(tree.Expand(group, TVE_EXPAND));
    ASSERT_TRUE(tree.Expand(second, TVE_COLLAPSE));
    host.notices.clear();
    ASSERT_TRUE(tree.MoveItem(group, third));
    EXPECT_EQ(Children(nullptr), (std::vector<QString> { "second", "third", "group" }));
    EXPECT_EQ(Widget()->topLevelItem(2)->text(0), QStringLiteral("group"));
    EXPECT_EQ(Widget()->topLevelItem(2)->childCount(), 5);
    EXPECT_EQ(Children(group), (std::vector<QString> { "b", "e", "d", "a", "c" }));
    EXPECT_TRUE(tree.GetItemState(group, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(tree.GetItemState(second, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(tree.GetSelectedItem(), c);
    EXPECT_EQ(Widget()->currentItem()->text(0), QStringLiteral("c"));
    EXPECT_TRUE(host.notices.empty());
    ASSERT_TRUE(tree.MoveItem(third, TVI_FIRST));
    EXPECT_EQ(Children(nullptr), (std::vector<QString> { "third", "second", "group" }));
    EXPECT_EQ(tree.GetParentItem(inner), second);
    EXPECT_EQ(Widget()->topLevelItem(1)->child(0)->text(0), QStringLiteral("inner"));

    // Refused: a stale item, and a place that is not a sibling; nothing moves.
    EXPECT_FALSE(tree.MoveItem(a, inner));
    EXPECT_FALSE(tree.MoveItem(a, second));
    ASSERT_TRUE(tree.DeleteItem(inner));
    EXPECT_FALSE(tree.MoveItem(inner, TVI_FIRST));
    EXPECT_FALSE(tree.MoveItem(a, inner));
    EXPECT_EQ(Children(group), (std::vector<QString> { "b", "e", "d", "a", "c" }));
}

TEST_F(UiTreeView, ClicksNotifyTheParent)
{
    const HTREEITEM group = Add(QStringLiteral("group"), 0x01000001, TVI_ROOT, TVI_LAST, 0, 1);
    const HTREEITEM page = Add(QStringLiteral("page"), 1, group);
    const HTREEITEM other = Add(QStringLiteral("other"), 0x01000002, TVI_ROOT, TVI_LAST, 0, 1);
    ASSERT_TRUE(tree.Expand(group));
    ASSERT_TRUE(tree.SelectItem(page));
    host.notices.clear();

    // A right click selects nothing by itself: the parent hears NM_RCLICK and decides.
    const QPoint otherAt = LabelPoint(other);
    Mouse(QEvent::MouseButtonPress, Qt::RightButton, otherAt);
    Mouse(QEvent::MouseButtonRelease, Qt::RightButton, otherAt);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].code, NM_RCLICK);
    EXPECT_EQ(tree.GetSelectedItem(), page);

    // A left click selects, reported as TVN_SELCHANGED.
    host.notices.clear();
    Mouse(QEvent::MouseButtonPress, Qt::LeftButton, otherAt);
    Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, otherAt);
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices[0].code, TVN_SELCHANGED);
    EXPECT_EQ(host.notices[0].newItem, other);

    // A double click on a group: NM_DBLCLK, and unless the parent answers non-zero the group
    // opens or closes.
    const QPoint groupAt = LabelPoint(group);
    host.notices.clear();
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, groupAt);
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.back().code, NM_DBLCLK);
    EXPECT_FALSE(tree.GetItemState(group, TVIS_EXPANDED) & TVIS_EXPANDED);
    host.dblClickResult = 1;
    Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, groupAt);
    EXPECT_FALSE(tree.GetItemState(group, TVIS_EXPANDED) & TVIS_EXPANDED);
}

TEST_F(UiTreeView, HitTestTellsIconLabelAndElsewhere)
{
    const HTREEITEM group = Add(QStringLiteral("group"), 0x01000001, TVI_ROOT, TVI_LAST, 0, 1);
    const HTREEITEM page = Add(QStringLiteral("a page"), 1, group);
    ASSERT_TRUE(tree.Expand(group));
    RECT label;
    ASSERT_TRUE(tree.GetItemRect(page, &label, TRUE));
    RECT row;
    ASSERT_TRUE(tree.GetItemRect(page, &row, FALSE));
    EXPECT_GT(label.right - label.left, 10);
    EXPECT_GE(label.left, row.left);
    const int y = (label.top + label.bottom) / 2;

    struct Case {
        int x;
        UINT flags;
        HTREEITEM item;
    };
    const Case cases[] = {
        { (label.left + label.right) / 2, TVHT_ONITEMLABEL, page },
        { label.left - 10, TVHT_ONITEMICON, page }, // the 16-pixel image left of the label
        { label.right + 20, TVHT_ONITEMRIGHT, page }, { 2, TVHT_ONITEMINDENT, page }, // a child's indent
    };
    for (const Case& c : cases) {
        UINT flags = 0;
        EXPECT_EQ(tree.HitTest(POINT { c.x, y }, &flags), c.item) << c.x;
        EXPECT_EQ(flags, c.flags) << c.x;
    }
    UINT flags = 0;
    EXPECT_EQ(tree.HitTest(POINT { 50, 380 }, &flags), nullptr); // below the last item
    EXPECT_EQ(flags, TVHT_NOWHERE);
    EXPECT_EQ(tree.HitTest(POINT { 50, -5 }, &flags), nullptr);
    EXPECT_EQ(flags, TVHT_ABOVE);
}

// What Qt shows row by row under a parent (null: the top level): each row's label and icon.
struct ShownRow {
    QString text;
    QImage icon;
    bool operator==(const ShownRow& other) const { return text == other.text && icon == other.icon; }
};

std::vector<ShownRow> ShownRows(QTreeWidget* widget, int topLevelRow)
{
    std::vector<ShownRow> rows;
    QTreeWidgetItem* parent = widget->topLevelItem(topLevelRow);
    rows.reserve(static_cast<size_t>(parent->childCount()));
    for (int row = 0; row < parent->childCount(); ++row)
        rows.push_back({ parent->child(row)->text(0),
            parent->child(row)->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) });
    return rows;
}

// What the table holds for an item: text, data, images, overlay.
struct HeldItem {
    QString text;
    DWORD_PTR data;
    int image;
    int selectedImage;
    UINT overlay;
    bool operator==(const HeldItem& other) const
    {
        return text == other.text && data == other.data && image == other.image && selectedImage == other.selectedImage
            && overlay == other.overlay;
    }
};

TEST_F(UiTreeView, AGroupFilledAtOnceIsTheSameAsItemByItem)
{
    // Two groups of the same pages: one filled item by item, one in a single insertion between a
    // first and a last item inserted alone.
    const HTREEITEM byItem = Add(QStringLiteral("by item"), 0x01000001, TVI_ROOT, TVI_LAST, 0, 1);
    const HTREEITEM atOnce = Add(QStringLiteral("at once"), 0x01000002, TVI_ROOT, TVI_LAST, 0, 1);
    const HTREEITEM head = Add(QStringLiteral("head"), 1, atOnce);
    const HTREEITEM tail = Add(QStringLiteral("tail"), 2, atOnce);
    Add(QStringLiteral("head"), 1, byItem);
    constexpr int kPages = 40;
    std::vector<QString> texts;
    texts.reserve(kPages);
    std::vector<TVITEM> items(kPages);
    for (int i = 0; i < kPages; ++i)
        texts.push_back(QStringLiteral("page %1").arg(i));
    for (int i = 0; i < kPages; ++i) {
        TVITEM& item = items[static_cast<size_t>(i)];
        item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
        item.pszText = reinterpret_cast<char16_t*>(texts[static_cast<size_t>(i)].data());
        item.iImage = 9 + i % 6;
        item.iSelectedImage = 9 + i % 6;
        item.state = INDEXTOOVERLAYMASK(static_cast<UINT>(i % 2));
        item.stateMask = TVIS_OVERLAYMASK;
        item.lParam = 100 + i;
        Add(texts[static_cast<size_t>(i)], 100 + i, byItem, TVI_LAST, 9 + i % 6, 9 + i % 6, i % 2);
    }
    Add(QStringLiteral("tail"), 2, byItem);
    ASSERT_TRUE(tree.Expand(byItem, TVE_EXPAND));
    ASSERT_TRUE(tree.Expand(atOnce, TVE_EXPAND));

    int insertions = 0;
    QObject::connect(Widget()->model(), &QAbstractItemModel::rowsInserted, Widget(), [&] { ++insertions; });
    std::vector<HTREEITEM> handles;
    host.notices.clear();
    ASSERT_TRUE(tree.InsertItems(atOnce, head, items, handles));
    EXPECT_EQ(insertions, 1); // the view hears of one change
    EXPECT_TRUE(host.notices.empty());
    ASSERT_EQ(handles.size(), static_cast<size_t>(kPages));
    EXPECT_EQ(tree.GetCount(), 2u + 2 * (kPages + 2));

    // The same items in the same order, each handle naming its own item and its row.
    auto held = [&](HTREEITEM parent) {
        std::vector<HeldItem> all;
        for (HTREEITEM item = tree.GetChildItem(parent); item; item = tree.GetNextSiblingItem(item)) {
            HeldItem one { Text(item), tree.GetItemData(item), 0, 0, tree.GetItemState(item, TVIS_OVERLAYMASK) };
            EXPECT_TRUE(tree.GetItemImage(item, one.image, one.selectedImage));
            EXPECT_EQ(tree.GetParentItem(item), parent);
            all.push_back(one);
        }
        return all;
    };
    EXPECT_EQ(held(atOnce), held(byItem));
    EXPECT_EQ(ShownRows(Widget(), 1), ShownRows(Widget(), 0));
    EXPECT_EQ(tree.GetNextSiblingItem(head), handles.front());
    EXPECT_EQ(tree.GetPrevSiblingItem(tail), handles.back());
    for (size_t i = 0; i < handles.size(); i += 13) {
        EXPECT_EQ(tree.GetItemData(handles[i]), 100 + i);
        // Selecting an item of the group reports it once, and Qt's current row is its row.
        host.notices.clear();
        ASSERT_TRUE(tree.SelectItem(handles[i]));
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].newItem, handles[i]);
        EXPECT_EQ(host.notices[0].newParam, static_cast<LPARAM>(100 + i));
        EXPECT_EQ(Widget()->currentItem(), Widget()->topLevelItem(1)->child(static_cast<int>(i) + 1));
        TVHITTESTINFO hit;
        const QPoint at = LabelPoint(handles[i]);
        hit.pt = POINT { at.x(), at.y() };
        EXPECT_EQ(tree.HitTest(&hit), handles[i]);
    }

    // At the first place, at the top level; refused, with nothing inserted: a stale parent, a
    // sorted place.
    std::vector<HTREEITEM> more;
    ASSERT_TRUE(tree.InsertItems(TVI_ROOT, TVI_FIRST, { items[0], items[1] }, more));
    EXPECT_EQ(Children(nullptr), (std::vector<QString> { "page 0", "page 1", "by item", "at once" }));
    EXPECT_EQ(Widget()->topLevelItem(1)->text(0), QStringLiteral("page 1"));
    ASSERT_TRUE(tree.DeleteItem(more[0]));
    EXPECT_FALSE(tree.InsertItems(more[0], TVI_LAST, items, more));
    EXPECT_FALSE(tree.InsertItems(atOnce, TVI_SORT, items, more));
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(tree.GetCount(), 3u + 2 * (kPages + 2));
}

TEST_F(UiTreeView, AMoveAcrossManyRowsKeepsEveryItemAndTheSelection)
{
    // A group as large as a user's, moves across most of it either way: every item keeps its
    // handle, data and row, the selection and Qt's current row stay with the selected item, and
    // the view hears of one change for each move.
    constexpr int kPages = 600;
    const HTREEITEM group = Add(QStringLiteral("group"), 0x01000001, TVI_ROOT, TVI_LAST, 0, 1);
    std::vector<HTREEITEM> pages;
    pages.reserve(kPages);
    for (int i = 0; i < kPages; ++i)
        pages.push_back(Add(QStringLiteral("p%1").arg(i), 1000 + i, group, TVI_LAST, 9 + i % 6, 9 + i % 6, i % 2));
    ASSERT_TRUE(tree.SelectItem(pages[300]));
    std::vector<HTREEITEM> order = pages;

    int changes = 0;
    QObject::connect(Widget()->model(), &QAbstractItemModel::dataChanged, Widget(), [&] { ++changes; });
    struct Step {
        int item;
        int after; // -1: first
    };
    const Step steps[] = { { 0, kPages - 1 }, { kPages - 1, -1 }, { 300, 550 }, { 300, 10 }, { 5, 299 } };
    for (const Step& step : steps) {
        const HTREEITEM item = pages[static_cast<size_t>(step.item)];
        const HTREEITEM after = step.after < 0 ? TVI_FIRST : pages[static_cast<size_t>(step.after)];
        order.erase(std::find(order.begin(), order.end(), item));
        order.insert(step.after < 0 ? order.begin() : std::find(order.begin(), order.end(), after) + 1, item);
        changes = 0;
        host.notices.clear();
        ASSERT_TRUE(tree.MoveItem(item, after));
        EXPECT_EQ(changes, 1) << step.item;
        EXPECT_TRUE(host.notices.empty()) << step.item;

        std::vector<TVCHILD> children;
        ASSERT_TRUE(tree.GetChildren(group, children));
        ASSERT_EQ(children.size(), order.size());
        QTreeWidgetItem* rows = Widget()->topLevelItem(0);
        ASSERT_EQ(rows->childCount(), kPages);
        for (size_t row = 0; row < order.size(); ++row) {
            const auto index = static_cast<int>(std::find(pages.begin(), pages.end(), order[row]) - pages.begin());
            ASSERT_EQ(children[row].hItem, order[row]) << step.item << " row " << row;
            ASSERT_EQ(children[row].lParam, 1000 + index);
            ASSERT_EQ(rows->child(static_cast<int>(row))->text(0), QStringLiteral("p%1").arg(index));
            ASSERT_EQ(Text(order[row]), QStringLiteral("p%1").arg(index));
        }
        EXPECT_EQ(
            ShownRows(Widget(), 0)[static_cast<size_t>(std::find(order.begin(), order.end(), pages[6]) - order.begin())]
                .icon,
            taluvo::ui::ImageListImage(images, 9 + 6 % 6).convertToFormat(QImage::Format_ARGB32));
        EXPECT_EQ(tree.GetSelectedItem(), pages[300]);
        EXPECT_EQ(Widget()->currentItem()->text(0), QStringLiteral("p300"));
        EXPECT_TRUE(Widget()->currentItem()->isSelected());
    }
    // A changed label or image is one change too, of the item's own row, which shows it.
    for (const bool text : { true, false }) {
        changes = 0;
        ASSERT_TRUE(text ? tree.SetItemText(pages[6], QStringLiteral("renamed")) : tree.SetItemImage(pages[6], 11, 11));
        EXPECT_EQ(changes, 1) << text;
    }
    const int row6 = static_cast<int>(std::find(order.begin(), order.end(), pages[6]) - order.begin());
    EXPECT_EQ(Widget()->topLevelItem(0)->child(row6)->text(0), QStringLiteral("renamed"));
    EXPECT_EQ(ShownRows(Widget(), 0)[static_cast<size_t>(row6)].icon,
        taluvo::ui::ImageListImage(images, 11).convertToFormat(QImage::Format_ARGB32));

    // The children of the root level, and of a stale item.
    std::vector<TVCHILD> roots;
    ASSERT_TRUE(tree.GetChildren(TVI_ROOT, roots));
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].hItem, group);
    EXPECT_EQ(roots[0].lParam, 0x01000001);
    ASSERT_TRUE(tree.DeleteItem(pages[0]));
    EXPECT_FALSE(tree.GetChildren(pages[0], roots));
}

// A group's children set anew, as a re-sort does: the children named keep their handles and take
// their new texts, images and data; new items come in, the others go; Qt's rows show the new
// order with the view told once; the selection stays with its item and nothing is reported.
TEST_F(UiTreeView, ChildrenSetAnewKeepTheirHandlesAndTheSelection)
{
    const HTREEITEM group = Add(QStringLiteral("group"), 0x01000001, TVI_ROOT, TVI_LAST, 0, 1);
    std::vector<HTREEITEM> letters; // a to e
    letters.reserve(5);
    for (int i = 0; i < 5; ++i)
        letters.push_back(Add(QString(QLatin1Char('a' + i)), 100 + i, group, TVI_LAST, 10, 10, 0));
    const HTREEITEM after = Add(QStringLiteral("after"), 0x01000002, TVI_ROOT, TVI_LAST, 0, 1);
    ASSERT_TRUE(tree.Expand(group, TVE_EXPAND));
    ASSERT_TRUE(tree.SelectItem(letters[2]));
    const HTREEITEM a = letters[0], b = letters[1], c = letters[2], d = letters[3], e = letters[4];

    // e as it was, c renamed with other images and data, a new x, a with its overlay: b and d go.
    QString renamed = QStringLiteral("C!");
    QString fresh = QStringLiteral("x");
    auto item = [](HTREEITEM handle, QString& text, int image, UINT overlay, LPARAM data) {
        TVITEM one;
        one.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
        one.hItem = handle;
        one.pszText = reinterpret_cast<char16_t*>(text.data());
        one.iImage = image;
        one.iSelectedImage = image;
        one.state = INDEXTOOVERLAYMASK(overlay);
        one.stateMask = TVIS_OVERLAYMASK;
        one.lParam = data;
        return one;
    };
    QString eText = QStringLiteral("e"), aText = QStringLiteral("a");
    const std::vector<TVITEM> items = { item(e, eText, 10, 0, 104), item(c, renamed, 12, 0, 202),
        item(nullptr, fresh, 11, 0, 300), item(a, aText, 10, 1, 100) };
    int changes = 0;
    QObject::connect(Widget()->model(), &QAbstractItemModel::dataChanged, Widget(), [&] { ++changes; });
    host.notices.clear();
    std::vector<HTREEITEM> handles;
    ASSERT_TRUE(tree.SetChildren(group, items, handles));
    ASSERT_EQ(handles.size(), 4u);
    EXPECT_EQ(handles[0], e);
    EXPECT_EQ(handles[1], c);
    EXPECT_EQ(handles[3], a);
    const HTREEITEM x = handles[2];
    EXPECT_TRUE(x != nullptr && x != b && x != d);
    EXPECT_EQ(changes, 1); // the kept rows, in one notice
    EXPECT_TRUE(host.notices.empty());

    EXPECT_EQ(Children(group), (std::vector<QString> { "e", "C!", "x", "a" }));
    std::vector<TVCHILD> children;
    ASSERT_TRUE(tree.GetChildren(group, children));
    ASSERT_EQ(children.size(), 4u);
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i].hItem, handles[i]);
        EXPECT_EQ(children[i].lParam, items[i].lParam);
        EXPECT_EQ(tree.GetParentItem(handles[i]), group);
    }
    EXPECT_EQ(tree.GetPrevSiblingItem(e), nullptr);
    EXPECT_EQ(tree.GetNextSiblingItem(a), nullptr);
    EXPECT_EQ(tree.GetNextSiblingItem(group), after);
    EXPECT_EQ(tree.GetItemState(a, TVIS_OVERLAYMASK), INDEXTOOVERLAYMASK(1u));
    EXPECT_EQ(tree.GetCount(), 2u + 4u);
    for (HTREEITEM gone : { b, d }) {
        TVITEM stale;
        stale.hItem = gone;
        stale.mask = TVIF_PARAM;
        EXPECT_FALSE(tree.GetItem(&stale));
    }
    // Each of Qt's rows shows its item, label and icon, and a click on it hits that item.
    const std::vector<ShownRow> shown = ShownRows(Widget(), 0);
    ASSERT_EQ(shown.size(), 4u);
    const int imageOf[] = { 10, 12, 11, 10 };
    for (size_t row = 0; row < shown.size(); ++row) {
        EXPECT_EQ(shown[row].text, Text(handles[row]));
        if (row != 3) { // a carries an overlay
            EXPECT_EQ(shown[row].icon,
                taluvo::ui::ImageListImage(images, imageOf[row]).convertToFormat(QImage::Format_ARGB32));
        }
        TVHITTESTINFO hit;
        const QPoint at = LabelPoint(handles[row]);
        hit.pt = POINT { at.x(), at.y() };
        EXPECT_EQ(tree.HitTest(&hit), handles[row]);
    }
    EXPECT_EQ(tree.GetSelectedItem(), c);
    EXPECT_EQ(Widget()->currentItem()->text(0), QStringLiteral("C!"));
    EXPECT_TRUE(Widget()->currentItem()->isSelected());

    // Refused, with nothing changed: a stale parent, an item of another parent, one named twice.
    std::vector<HTREEITEM> refused;
    EXPECT_FALSE(tree.SetChildren(b, items, refused));
    EXPECT_FALSE(tree.SetChildren(group, { item(after, fresh, 0, 0, 1) }, refused));
    EXPECT_FALSE(tree.SetChildren(group, { item(a, aText, 0, 0, 1), item(a, aText, 0, 0, 1) }, refused));
    EXPECT_TRUE(refused.empty());
    EXPECT_EQ(Children(group), (std::vector<QString> { "e", "C!", "x", "a" }));

    // The selected item left out: it goes, and the new selection is reported once.
    host.notices.clear();
    ASSERT_TRUE(tree.SetChildren(group, { item(a, aText, 10, 0, 100), item(e, eText, 10, 0, 104) }, handles));
    EXPECT_EQ(Children(group), (std::vector<QString> { "a", "e" }));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].code, TVN_SELCHANGED);
    EXPECT_EQ(host.notices[0].oldItem, c);
    EXPECT_EQ(host.notices[0].newItem, tree.GetSelectedItem());
    ASSERT_NE(tree.GetSelectedItem(), nullptr);
    EXPECT_EQ(Widget()->currentItem()->text(0), Text(tree.GetSelectedItem()));

    // Items with subtrees at the top level: each takes its subtree along, open or closed as it
    // was, and the selection inside stays.
    const HTREEITEM inner = Add(QStringLiteral("inner"), 200, after);
    ASSERT_TRUE(tree.Expand(group, TVE_EXPAND));
    ASSERT_TRUE(tree.Expand(after, TVE_COLLAPSE));
    ASSERT_TRUE(tree.SelectItem(e));
    host.notices.clear();
    QString groupText = QStringLiteral("group"), afterText = QStringLiteral("after");
    ASSERT_TRUE(tree.SetChildren(
        TVI_ROOT, { item(after, afterText, 0, 0, 0x01000002), item(group, groupText, 0, 0, 0x01000001) }, handles));
    EXPECT_EQ(Children(nullptr), (std::vector<QString> { "after", "group" }));
    EXPECT_EQ(Widget()->topLevelItem(1)->childCount(), 2);
    EXPECT_EQ(Widget()->topLevelItem(0)->child(0)->text(0), QStringLiteral("inner"));
    EXPECT_EQ(tree.GetParentItem(inner), after);
    EXPECT_TRUE(tree.GetItemState(group, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_FALSE(tree.GetItemState(after, TVIS_EXPANDED) & TVIS_EXPANDED);
    EXPECT_EQ(tree.GetSelectedItem(), e);
    EXPECT_EQ(Widget()->currentItem()->text(0), QStringLiteral("e"));
    EXPECT_TRUE(host.notices.empty());

    // No items: every child goes.
    ASSERT_TRUE(tree.SetChildren(group, {}, handles));
    EXPECT_TRUE(Children(group).empty());
    EXPECT_EQ(Widget()->topLevelItem(1)->childCount(), 0);
}

TEST_F(UiTreeView, TenThousandItemsInsertedAndWalked)
{
    constexpr int kGroups = 100;
    constexpr int kPagesPerGroup = 99; // 100 groups + 9,900 pages
    const auto start = std::chrono::steady_clock::now();
    for (int g = 0; g < kGroups; ++g) {
        const HTREEITEM group = Add(QStringLiteral("Group %1").arg(g), 0x03000000 | g, TVI_ROOT, TVI_LAST, 0, 1);
        ASSERT_NE(group, nullptr);
        for (int p = 0; p < kPagesPerGroup; ++p)
            ASSERT_NE(
                Add(QStringLiteral("Page %1").arg(p), (g << 8) | p, group, TVI_LAST, 10 + p % 4, 10 + p % 4, p % 2),
                nullptr);
        tree.Expand(group);
    }
    const auto inserted = std::chrono::steady_clock::now();
    int items = 0;
    long long sum = 0;
    for (HTREEITEM group = tree.GetRootItem(); group; group = tree.GetNextSiblingItem(group)) {
        ++items;
        for (HTREEITEM page = tree.GetChildItem(group); page; page = tree.GetNextSiblingItem(page)) {
            ++items;
            sum += static_cast<long long>(tree.GetItemData(page));
            ASSERT_EQ(tree.GetParentItem(page), group);
        }
    }
    const auto walked = std::chrono::steady_clock::now();
    EXPECT_EQ(items, 10000);
    long long expected = 0;
    for (int g = 0; g < kGroups; ++g)
        for (int p = 0; p < kPagesPerGroup; ++p)
            expected += (g << 8) | p;
    EXPECT_EQ(sum, expected);
    EXPECT_EQ(tree.GetCount(), 10000u);
    using ms = std::chrono::duration<double, std::milli>;
    std::printf("tree: 10000 items inserted in %.1f ms, walked in %.1f ms\n", ms(inserted - start).count(),
        ms(walked - inserted).count());
    RecordProperty("insert_ms", static_cast<int>(ms(inserted - start).count()));
    RecordProperty("walk_ms", static_cast<int>(ms(walked - inserted).count()));
}

} // namespace
