#pragma once

#include <QByteArray>
#include <QString>

// Whether the machine has a graphics processor Qt Quick can draw with, and which of Qt Quick's
// renderers the windows use when the user has not chosen one.
namespace GraphicsDevice {

// True when the kernel offers a GPU to draw with: a DRM render node (dri/renderD*, Mesa's drivers)
// or NVIDIA's own driver (nvidiactl) in the device folder `devices` (/dev).
bool present(const QString &devices = QStringLiteral("/dev"));

// Whether Qt Quick should draw with its software renderer instead of OpenGL. Without a GPU, OpenGL
// is Mesa's llvmpipe: it loads LLVM and compiles its shaders when the first window is made (over
// 100 ms of a start), keeps the compiled code and its buffers in memory, and draws the whole window
// on every frame; the software renderer draws only what changed, with QPainter. False when the user
// chose a backend (`QT_QUICK_BACKEND`, `QSG_RHI_BACKEND`, given here as they are set) or a GPU is
// present.
bool prefersSoftwareRenderer(const QByteArray &quickBackend, const QByteArray &rhiBackend, bool gpuPresent);

} // namespace GraphicsDevice
