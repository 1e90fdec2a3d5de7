/*
 * Reads and drives, over an xcb connection separate from Qt's, how the server and a window manager
 * place and frame a Qt window. ServerFrame climbs from the client window to the root's child to
 * get the server's window and frame rectangles. WaitUntilFramed polls until these agree with Qt's
 * geometry and frameGeometry. WaitUntilSettled first waits for the manager to answer a state
 * request that changes nothing, so that it has handled Qt's earlier requests.
 * ShowThroughAPassingPlace shows a window, moves its frame so the client sits at the root's origin
 * before it is exposed, then moves it back; the Expect functions build placement checks on these.
 */
#include "serverframe.h"

#include "qtapp.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>

#include <xcb/xcb.h>

namespace
{
template <typename T> using reply = std::unique_ptr<T, decltype(&std::free)>;

// A connection of this test's own to the server Qt uses, for questions Qt does not ask it.
xcb_connection_t* Connection()
{
    // Opened once on DISPLAY and kept open. A failed connect stays in the error state, which every
    // caller checks.
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    return connection;
}

// Bounds on a failure only.
const int kSettleBoundMs = 120000;

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
    return atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The server has handled every request this test's connection made before.
void RoundTrip(xcb_connection_t* c)
{
    // Any request with a reply serves. The server handles one client's requests in order, so the
    // reply comes after all earlier ones.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Qt's connection is Qt's own; a query that waits for the server's answer on it (the pointer's
// place) means the server has handled every request Qt made before.
void QtRoundTrip()
{
    (void)QCursor::pos();
}

// The client's ancestor just below the root: the window manager's frame, or the client itself.
xcb_window_t TopLevel(xcb_connection_t* c, xcb_window_t client)
{
    xcb_window_t top = client;
    for (;;)
    {
        reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr),
                                           &std::free);
        // Stops at the root's child. A failed query returns the window reached so far.
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return top;
        top = tree->parent;
    }
}

bool Viewable(xcb_connection_t* c, xcb_window_t window)
{
    reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

QPoint Position(xcb_connection_t* c, xcb_window_t window)
{
    reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr),
                                             &std::free);
    return geometry ? QPoint(geometry->x, geometry->y) : QPoint();
}

// Moves the window manager's frame as the manager itself would: a frame is a window of the root's
// that the manager does not let others move, so the move passes its redirection.
void MoveFrameTo(xcb_connection_t* c, xcb_window_t frame, QPoint to)
{
    uint32_t passes = 1;
    xcb_change_window_attributes(c, frame, XCB_CW_OVERRIDE_REDIRECT, &passes);
    const uint32_t values[] = {uint32_t(to.x()), uint32_t(to.y())};
    xcb_configure_window(c, frame, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    // Cleared right after the configure, so afterwards the frame is redirected to the manager
    // again.
    passes = 0;
    xcb_change_window_attributes(c, frame, XCB_CW_OVERRIDE_REDIRECT, &passes);
}

// Records whether Qt had the window at a place before the window was exposed.
class placeWatch : public QObject
{
  public:
    placeWatch(QWidget* window, QPoint place) : window(window), place(place)
    {
        window->installEventFilter(this);
    }
    ~placeWatch() override { window->removeEventFilter(this); }
    bool seen = false;

  protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QWindow* shown = window->windowHandle();
        // Counts only a Move to the place that arrives while the native window exists and is not
        // yet exposed.
        if (event->type() == QEvent::Move && window->geometry().topLeft() == place && shown &&
            !shown->isExposed())
            seen = true;
        // Never filters: the event still reaches the widget.
        return false;
    }

  private:
    QWidget* window;
    QPoint place;
};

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
    // WM_S0 is screen 0's manager selection; sizeof name - 1 leaves out the terminator.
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
    // winId gives the widget a native window if it had none.
    const xcb_window_t client = xcb_window_t(window->winId());
    // The frame is the client's ancestor just below the root.
    xcb_window_t top = client;
    for (;;)
    {
        reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr),
                                           &std::free);
        // A failed query returns the default result: not reparented, with empty rectangles.
        if (!tree)
            return shown;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
        {
            // At the root's child, the translated origin is the client's place on the root, and
            // the top window's geometry is the frame.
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
            // The border counts on both sides; for example, a frame 100 wide with border 1 gives
            // 102.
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
            // Without a manager, no reparenting is expected. With one, the window must be
            // reparented, and both rectangles must match Qt's.
            return (shown.reparented || !windowManager) && shown.frame == window->frameGeometry() &&
                   shown.window == window->geometry();
        },
        120000);
}

bool WaitUntilSettled(const QWidget* window)
{
    xcb_connection_t* c = Connection();
    // With no manager to answer the request, only the geometry wait applies.
    if (!WindowManagerRuns() || xcb_connection_has_error(c))
        return WaitUntilFramed(window);
    // Puts Qt's pending requests through the server before this connection's message, so the
    // manager receives them first.
    QtRoundTrip();
    // A state change that changes nothing, which the window manager answers by writing the
    // window's state again: it handles its requests in turn, Qt's earlier ones before this.
    const xcb_window_t client = xcb_window_t(window->winId());
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Property changes on the client reveal the manager rewriting _NET_WM_STATE.
    xcb_change_window_attributes(c, client, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = state;
    message.data.data32[0] = 1; // add, and no state named
    message.data.data32[3] = 1; // from an application
    // A request to the manager goes to the root with the substructure masks.
    xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    bool answered = false;
    QDeadlineTimer bound(kSettleBoundMs);
    while (!answered && !bound.hasExpired() && !xcb_connection_has_error(c))
    {
        pollfd connection{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&connection, 1, 100);
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
        {
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // The top bit of response_type marks events sent with SendEvent and is masked off.
            // Every other event is just freed.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && property->window == client &&
                property->atom == state)
                answered = true;
            std::free(event);
        }
    }
    const uint32_t none = 0;
    // Removing the selection stops this connection from queuing events that nobody reads.
    xcb_change_window_attributes(c, client, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c);
    return answered && WaitUntilFramed(window);
}

QString ShowThroughAPassingPlace(QWidget* window)
{
    window->show();
    xcb_connection_t* c = Connection();
    if (!WindowManagerRuns() || xcb_connection_has_error(c))
        return WaitUntilFramed(window) ? QString() : "not framed: " + DescribeFrame(window);
    // Qt's map request reaches the server before the wait below.
    QtRoundTrip();
    // The manager frames and maps the window while Qt's thread, here, reads none of its events.
    const xcb_window_t client = xcb_window_t(window->winId());
    QDeadlineTimer bound(kSettleBoundMs);
    xcb_window_t frame = client;
    // Polls every millisecond for reparenting and mapping.
    while ((frame == client || !Viewable(c, client)) && !bound.hasExpired())
    {
        QThread::msleep(1);
        frame = TopLevel(c, client);
    }
    if (frame == client)
        return "the window manager did not frame the window";
    // The frame position the manager chose, restored after the passing move.
    const QPoint chosen = Position(c, frame);
    const serverFrame shown = ServerFrame(window);
    // The frame offset that puts the client's top-left at the root's origin; for example, frame
    // (300, 50) and client (305, 80) give (-5, -30).
    const QPoint passing = shown.frame.topLeft() - shown.window.topLeft();
    MoveFrameTo(c, frame, passing);
    RoundTrip(c);
    // Installed only after the move has reached the server, and before Qt's event loop runs again.
    placeWatch watch(window, QPoint(0, 0));
    if (!WaitFor([&]() { return window->windowHandle()->isExposed(); }, kSettleBoundMs))
        return "not exposed";
    // Back where the manager chose, unless someone moved the frame meanwhile, and said to the
    // window as a manager says a move of its frame.
    xcb_grab_server(c);
    // The grab keeps anyone else from moving the frame between this check and the move back.
    if (Position(c, frame) == passing)
    {
        MoveFrameTo(c, frame, chosen);
        // A synthetic ConfigureNotify with the client's earlier root coordinates, so Qt learns the
        // restored place.
        xcb_configure_notify_event_t moved;
        std::memset(&moved, 0, sizeof moved);
        moved.response_type = XCB_CONFIGURE_NOTIFY;
        moved.event = client;
        moved.window = client;
        moved.x = int16_t(shown.window.x());
        moved.y = int16_t(shown.window.y());
        moved.width = uint16_t(shown.window.width());
        moved.height = uint16_t(shown.window.height());
        xcb_send_event(c, 0, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&moved));
    }
    xcb_ungrab_server(c);
    // The move back and the event reach the server before the watch is read.
    RoundTrip(c);
    // If Qt never had the window at the root's origin before exposure, the show is reported as a
    // failure.
    if (!watch.seen)
        return "Qt never had the window at the passing place";
    return WaitUntilSettled(window) ? QString() : "not settled: " + DescribeFrame(window);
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
    // On failure, shows the frame and ends the check here.
    ASSERT_TRUE(WaitUntilFramed(window)) << qPrintable(DescribeFrame(window));
    const QString found = DescribeFrame(window);
    std::printf("%s\n", qPrintable(found));
    std::fflush(stdout);
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry())) << qPrintable(found);
    EXPECT_TRUE(available.contains(ServerFrame(window).frame)) << qPrintable(found);
    for (const QWidget* w : onScreen)
    {
        // Each listed widget must be visible, with its global rectangle inside the available area.
        const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
        EXPECT_TRUE(w->isVisible() && available.contains(global))
            << qPrintable(w->objectName()) << " " << qPrintable(Text(global));
    }
}

void ExpectEveryStartOpensWhereItWasClosed(std::unique_ptr<QWidget> window,
                                           const std::function<std::unique_ptr<QWidget>()>& start)
{
    ASSERT_TRUE(WaitUntilSettled(window.get()));
    const QRect available = window->screen()->availableGeometry();
    // At least 800 x 600, grown to the window's minimum size where that is larger.
    window->resize(QSize(800, 600).expandedTo(window->minimumSize()));
    window->move(available.topLeft() + QPoint(300, 50));
    ASSERT_TRUE(WaitUntilSettled(window.get()));
    const QRect left = window->frameGeometry();
    std::printf("closed at: %s\n", qPrintable(DescribeFrame(window.get())));
    // The manager must place the frame exactly where it was moved.
    ASSERT_EQ(left.topLeft(), available.topLeft() + QPoint(300, 50));
    ASSERT_TRUE(available.contains(left));
    ASSERT_TRUE(window->close());

    // Each of three starts, shown through the passing place, must open at the frame the closed
    // window had.
    for (int n = 1; n <= 3; ++n)
    {
        // As a restart: the last window and its engine are gone before the next one starts.
        window.reset();
        window = start();
        ASSERT_EQ(ShowThroughAPassingPlace(window.get()).toStdString(), "");
        std::printf("start %d: %s\n", n, qPrintable(DescribeFrame(window.get())));
        EXPECT_EQ(window->frameGeometry(), left) << "start " << n;
        EXPECT_EQ(ServerFrame(window.get()).frame, left) << "start " << n;
        ASSERT_TRUE(window->close());
    }
    std::fflush(stdout);
}
