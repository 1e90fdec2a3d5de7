#include "serverframe.h"

#include "qtapp.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <xcb/xcb.h>

namespace
{
template <typename T> using reply = std::unique_ptr<T, decltype(&std::free)>;

// A connection of this test's own to the server Qt uses, for questions Qt does not ask it.
xcb_connection_t* Connection()
{
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    return connection;
}

QString Text(const QRect& r)
{
    return QString("%1 x %2 at (%3, %4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}
} // namespace

bool WindowManagerRuns()
{
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c))
        return false;
    const char name[] = "WM_S0";
    reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr), &std::free);
    if (!atom)
        return false;
    reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

serverFrame ServerFrame(const QWidget* window)
{
    serverFrame shown;
    xcb_connection_t* c = Connection();
    if (xcb_connection_has_error(c))
        return shown;
    const xcb_window_t client = xcb_window_t(window->winId());
    // The frame is the client's ancestor just below the root.
    xcb_window_t top = client;
    for (;;)
    {
        reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr),
                                           &std::free);
        if (!tree)
            return shown;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
        {
            reply<xcb_translate_coordinates_reply_t> at(
                xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, client, tree->root, 0, 0),
                                                nullptr),
                &std::free);
            reply<xcb_get_geometry_reply_t> inner(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr), &std::free);
            reply<xcb_get_geometry_reply_t> outer(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, top), nullptr), &std::free);
            if (!at || !inner || !outer)
                return shown;
            shown.reparented = top != client;
            shown.window = QRect(at->dst_x, at->dst_y, inner->width, inner->height);
            const int border = outer->border_width;
            shown.frame = QRect(outer->x, outer->y, outer->width + 2 * border, outer->height + 2 * border);
            return shown;
        }
        top = tree->parent;
    }
}

bool WaitUntilFramed(const QWidget* window)
{
    const bool windowManager = WindowManagerRuns();
    return WaitFor(
        [&]()
        {
            const serverFrame shown = ServerFrame(window);
            return (shown.reparented || !windowManager) && shown.frame == window->frameGeometry() &&
                   shown.window == window->geometry();
        },
        120000);
}

QString DescribeFrame(const QWidget* window)
{
    const serverFrame shown = ServerFrame(window);
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QString(
               "frame %1 (the server's %2), window %3 (the server's %4), margins %5 %6 %7 %8 "
               "(left, top, right, bottom); available %9 of the screen's %10; window manager's frame: %11")
        .arg(Text(outer), Text(shown.frame), Text(inner), Text(shown.window))
        .arg(inner.left() - outer.left())
        .arg(inner.top() - outer.top())
        .arg(outer.right() - inner.right())
        .arg(outer.bottom() - inner.bottom())
        .arg(Text(window->screen()->availableGeometry()), Text(window->screen()->geometry()),
             shown.reparented ? "yes" : "none");
}

void ExpectFrameInsideTheAvailableArea(const QWidget* window, const QList<const QWidget*>& onScreen)
{
    ASSERT_TRUE(WaitUntilFramed(window)) << qPrintable(DescribeFrame(window));
    const QString found = DescribeFrame(window);
    std::printf("%s\n", qPrintable(found));
    std::fflush(stdout);
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry())) << qPrintable(found);
    EXPECT_TRUE(available.contains(ServerFrame(window).frame)) << qPrintable(found);
    for (const QWidget* w : onScreen)
    {
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        EXPECT_TRUE(w->isVisible() && available.contains(global))
            << qPrintable(w->objectName()) << " " << qPrintable(Text(global));
    }
}
