#pragma once

#include <QDateTime>
#include <QString>

// The last AI briefing of a person. Current only while `contentHash` equals the profile's
// content hash and `model` the model of the provider in use. `generatedAt` is held to whole
// seconds (the constructor truncates it).
struct BriefingCache {
    QString contentHash;
    QString summary;
    QString opener;
    QDateTime generatedAt;
    QString model;
    bool leftDevice = false;
    QString providerName;

    BriefingCache() = default;
    BriefingCache(const QString &contentHash, const QString &summary, const QString &opener,
                  const QDateTime &generatedAt, const QString &model, bool leftDevice = false,
                  const QString &providerName = {});

    friend bool operator==(const BriefingCache &, const BriefingCache &) = default;
};
