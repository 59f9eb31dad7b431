#include "StartupSettings.h"

#include "ZindrelVersion.h"

#include <QApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

void applyStartupSettings()
{
    // Only the name, not a display name: Qt would append a display name to every window's
    // caption ("Options - Zindrel").
    QApplication::setApplicationName(QStringLiteral("Zindrel"));
    QApplication::setApplicationVersion(QLatin1String(Zindrel::version));
    // Lets a Wayland compositor find the desktop entry, and with it the icon, for the windows.
    QApplication::setDesktopFileName(QStringLiteral("org.example.zindrel"));
#ifdef __GLIBC__
    // The log's text lies in one large block, which the document copies whole when it compacts
    // itself after lines have left the top. A fixed threshold keeps such blocks mapped on their
    // own, so that the copy left behind goes back to the system at once; glibc would otherwise
    // raise the threshold at the first such release and keep every later copy in its heap.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
