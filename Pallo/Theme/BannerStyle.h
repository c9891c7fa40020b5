#pragma once

#include <QObject>
#include <QtQmlIntegration/qqmlintegration.h>

// The look of a transient banner: the colour of its status dot.
enum class BannerStyle : quint8 { info, success, warning, error };

// The same cases for QML, whose enumeration values must begin with a capital letter:
// `BannerStyle.Info` … `BannerStyle.Error`, numerically equal to the C++ cases.
namespace BannerStyleQml {
Q_NAMESPACE
QML_NAMED_ELEMENT(BannerStyle)
enum Value {
    Info = int(BannerStyle::info),
    Success = int(BannerStyle::success),
    Warning = int(BannerStyle::warning),
    Error = int(BannerStyle::error),
};
Q_ENUM_NS(Value)
} // namespace BannerStyleQml
