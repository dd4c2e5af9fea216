/*
 * Turns the screens of the running Qt GUI application into records. It returns nullopt rather than
 * touching Qt's screen list when no QGuiApplication exists.
 */
#include "apps/station/core/config/displays.h"

#include <QGuiApplication>
#include <QScreen>

namespace KLV {

std::optional<std::vector<DisplayMonitorRecord>> screenDisplays()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return std::nullopt;
    const QScreen* primary = QGuiApplication::primaryScreen();
    std::vector<DisplayMonitorRecord> displays;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        DisplayMonitorRecord record;
        record.deviceName = screen->name().left(DisplayMonitorRecord::MaxNameLength).toStdWString();
        record.left = geometry.x();
        record.top = geometry.y();
        // Exclusive edge: a 1280-wide screen at x 0 gives right 1280.
        record.right = geometry.x() + geometry.width();
        record.bottom = geometry.y() + geometry.height();
        record.bitsPerPixel = screen->depth();
        // The primary screen is found by comparing pointers.
        record.primary = screen == primary;
        displays.push_back(std::move(record));
    }
    return displays;
}

} // namespace KLV
