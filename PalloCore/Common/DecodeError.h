#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A JSON document or value that cannot be read as the expected type: malformed JSON, a missing
// required key, a value of the wrong JSON type, an unknown raw value. `path()` names where it
// happened ("interactions[2].source.kind"); `description()` says what was wrong. Thrown by the
// codecs; the store decides what a failed file means.
class DecodeError : public std::exception {
public:
    DecodeError(QString path, QString description);

    const QString &path() const { return m_path; }
    const QString &description() const { return m_description; }
    // "path: description", or the description alone at the top level.
    QString message() const;
    const char *what() const noexcept override { return m_what.constData(); }

    // The same error one level further out: `component` is a key, or "[3]" for an element.
    DecodeError nested(const QString &component) const;

private:
    QString m_path;
    QString m_description;
    QByteArray m_what;
};
