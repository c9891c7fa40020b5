#pragma once

#include "PalloCore/Common/CompactOptional.h"

#include <QSet>
#include <QString>

// Equal texts held once: a text met before is replaced by the copy met first, whose characters it
// then shares. For values kept by the ten thousand in which the same texts recur (given names,
// companies, job titles). Used by one thread at a time; the texts it handed out stay valid after it
// is gone.
class RepeatedTexts {
public:
    void share(QString &text)
    {
        if (text.isEmpty())
            return;
        const auto seen = m_texts.constFind(text);
        if (seen != m_texts.cend())
            text = *seen;
        else
            m_texts.insert(text);
    }
    void share(CompactOptional<QString> &text)
    {
        if (text)
            share(*text);
    }

private:
    QSet<QString> m_texts;
};
