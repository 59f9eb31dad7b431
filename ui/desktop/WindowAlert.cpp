#include "WindowAlert.h"

#include <QApplication>
#include <QWidget>

#if defined(ZINDREL_HAVE_XCB) && QT_CONFIG(xcb)
#include <QGuiApplication>
#include <xcb/xcb.h>
#endif

namespace {

// On X11 Qt writes the window manager's _NET_WM_STATE request into the connection's buffer and
// leaves it there until something else makes it flush; a window that has nothing to paint would
// not be marked until the mouse passed over it.
void sendPendingRequests()
{
#if defined(ZINDREL_HAVE_XCB) && QT_CONFIG(xcb)
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The offscreen platform answers as X11, without a connection.
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr)
        xcb_flush(connection);
#endif
}

} // namespace

WindowAlert::WindowAlert(QWidget *window)
    : QObject(window)
    , window_(window)
{
}

void WindowAlert::request()
{
    if (window_->isActiveWindow())
        return;
    QApplication::alert(window_);
    sendPendingRequests();
    requested_ = true;
}
