/*
 * Creates the Cleanlooks style, or Fusion with a one-time console notice when the plug-in cannot
 * be loaded.
 */
#include "style/cleanlooksstyle.h"

#include <atomic>
#include <cstdio>

#include <QStyle>
#include <QStyleFactory>

QStyle* CreateCleanlooksStyle()
{
    if (QStyle* style = QStyleFactory::create("cleanlooks"))
        return style;
    static std::atomic<bool> warned{false};
    // Only the first caller to flip the flag prints, even across threads.
    if (!warned.exchange(true))
    {
        printf("Cleanlooks style plug-in not found (package qt5-style-plugins): using Fusion\n");
        fflush(stdout);
    }
    return QStyleFactory::create("Fusion");
}
