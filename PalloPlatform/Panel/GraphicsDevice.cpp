/*
 * Detects a GPU by device node names alone, opening none, and picks the renderer purely from its
 * arguments.
 */
#include "PalloPlatform/Panel/GraphicsDevice.h"

#include <QDir>
#include <QFileInfo>

namespace GraphicsDevice {

bool present(const QString &devices)
{
    const QDir dri(devices + QStringLiteral("/dri"));
    // QDir::System is needed because device nodes are not regular files.
    if (!dri.entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty()) {
        return true;
    }
    return QFileInfo::exists(devices + QStringLiteral("/nvidiactl"));
}

bool prefersSoftwareRenderer(const QByteArray &quickBackend, const QByteArray &rhiBackend, bool gpuPresent)
{
    return quickBackend.isEmpty() && rhiBackend.isEmpty() && !gpuPresent;
}

} // namespace GraphicsDevice
