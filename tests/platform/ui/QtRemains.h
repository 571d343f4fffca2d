// What Qt holds of a window and of everything in it: its widgets, and the accessibility interface
// Qt makes for each widget whose text is set (whether or not a screen reader listens). Taken while
// the window is open; once it is closed and the layer has deleted the widgets it buried, nothing of
// either may be left.
#pragma once

#include "platform/ui/UserApi.h"
#include "platform/ui/detail/Core.h"

#include <QAccessible>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace taluvo::test {

class CQtRemains {
public:
    explicit CQtRemains(HWND window)
    {
        QWidget* top = taluvo::ui::detail::WidgetOf(window);
        if (!top)
            return;
        QList<QWidget*> all = top->findChildren<QWidget*>();
        all.push_back(top);
        for (QWidget* widget : all) {
            m_widgets.emplace_back(widget);
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
                m_interfaces.push_back(QAccessible::uniqueId(iface));
        }
    }
    size_t Widgets() const { return m_widgets.size(); }
    size_t Interfaces() const { return m_interfaces.size(); }
    // What is still there of what was taken, after the widgets buried meanwhile were deleted.
    int WidgetsLeft() const
    {
        taluvo::ui::detail::DeleteBuriedWidgets();
        int left = 0;
        for (const QPointer<QWidget>& widget : m_widgets)
            left += widget ? 1 : 0;
        return left;
    }
    int InterfacesLeft() const
    {
        taluvo::ui::detail::DeleteBuriedWidgets();
        int left = 0;
        for (QAccessible::Id id : m_interfaces)
            left += QAccessible::accessibleInterface(id) ? 1 : 0;
        return left;
    }

private:
    std::vector<QPointer<QWidget>> m_widgets;
    std::vector<QAccessible::Id> m_interfaces;
};

} // namespace taluvo::test
