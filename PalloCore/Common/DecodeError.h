#pragma once

#include "PalloCore/Common/UserFacingError.h"

#include <QString>

// A JSON document or value that cannot be read as the expected type: malformed JSON, a missing
// required key, a value of the wrong JSON type, an unknown raw value. `path()` names where it
// happened ("interactions[2].source.kind"); `description()` says what was wrong; message() is
// "path: description", the description alone at the top level. Thrown by the codecs; the store
// decides what a failed file means.
class DecodeError : public UserFacingError {
public:
    DecodeError(QString path, QString description);

    const QString &path() const { return m_path; }
    const QString &description() const { return m_description; }

    // The same error one level further out: `component` is a key, or "[3]" for an element.
    DecodeError nested(const QString &component) const;

private:
    QString m_path;
    QString m_description;
};
