/*
 * Relays another writer's changes to an object on its own thread, and reads stored QVariants as
 * one exact type. The conversions look at the type id first, because QVariant's own would turn one
 * kind into another without complaint. A value of the wrong kind gives nothing, so the caller can
 * tell it from a real false, 0 or empty string.
 */
#include "PalloCore/Records/KeyValueStore.h"

#include <QPointer>

#include <algorithm>
#include <limits>

void KeyValueStore::reloadOnChanges(QObject *receiver, const QStringList &keys, std::function<void()> reload)
{
    // The observer outlives the receiver, so it holds a QPointer, which becomes null when the
    // receiver is destroyed; after that the observer does nothing.
    observeChanges(
        [guard = QPointer<QObject>(receiver), keys, reload = std::move(reload)](const QStringList &changed) {
            const bool concerned = std::any_of(changed.cbegin(), changed.cend(),
                                               [&keys](const QString &key) { return keys.contains(key); });
            if (guard && concerned) {
                // Runs `reload` directly when this is already the receiver's thread, and otherwise
                // queues it to that thread's event loop.
                QMetaObject::invokeMethod(guard, reload, Qt::AutoConnection);
            }
        });
}

namespace StoredValue {

std::optional<bool> toBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    return std::nullopt;
}

std::optional<qint64> toInt64(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
        // At most 32 bits wide, so the largest value, 4294967295, fits.
        return qint64(value.toULongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        // 9223372036854775807 passes; one more gives nothing, where the cast would make it
        // negative. ULong is checked here too, being 64 bits wide on some platforms.
        if (unsignedValue > qulonglong(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(unsignedValue);
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> toDouble(const QVariant &value)
{
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        return value.toDouble();
    }
    return std::nullopt;
}

std::optional<QString> toString(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    return std::nullopt;
}

std::optional<QStringList> toStringList(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList();
    }
    // One element that isn't a string rejects the whole list, while an empty QVariantList gives an
    // empty list.
    if (value.typeId() == QMetaType::QVariantList) {
        QStringList list;
        const QVariantList elements = value.toList();
        list.reserve(elements.size());
        for (const QVariant &element : elements) {
            if (element.typeId() != QMetaType::QString) {
                return std::nullopt;
            }
            list.append(element.toString());
        }
        return list;
    }
    return std::nullopt;
}

std::optional<QByteArray> toData(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray) {
        return value.toByteArray();
    }
    return std::nullopt;
}

} // namespace StoredValue
