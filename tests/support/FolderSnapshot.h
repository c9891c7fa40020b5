#pragma once

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

// Every file below `folder` with its bytes, by path relative to it (links are not followed), except
// files named in `ignored`: what a test compares to show that something left a folder untouched.
inline QMap<QString, QByteArray> folderSnapshot(const QString &folder, const QStringList &ignored = {})
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (ignored.contains(it.fileName())) {
            continue;
        }
        QFile file(path);
        files.insert(QDir(folder).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>"));
    }
    return files;
}
