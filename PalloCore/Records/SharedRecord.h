#pragma once

#include "PalloCore/Records/PalloRecord.h"

#include <memory>

// A PalloRecord held by reference: copies share one instance, and every holder made without a
// record shares the one empty record, so a list of profiles pays for the records it holds and not
// for a copy of the empty one per person. Read through -> and *, or as a const PalloRecord &;
// edit() gives the holder a record of its own first when the instance is shared, so an edit never
// reaches another holder (nor the shared empty record). Compared by value.
class SharedRecord {
public:
    // The shared empty record.
    SharedRecord();
    SharedRecord(PalloRecord record); // NOLINT(google-explicit-constructor): a record converts

    const PalloRecord &operator*() const { return *m_record; }
    const PalloRecord *operator->() const { return m_record.get(); }
    operator const PalloRecord &() const { return *m_record; } // NOLINT(google-explicit-constructor)

    // The record to change, this holder's alone.
    PalloRecord &edit();

    // Whether the two hold the same instance (then they are equal).
    bool isSharedWith(const SharedRecord &other) const { return m_record == other.m_record; }

    friend bool operator==(const SharedRecord &a, const SharedRecord &b)
    {
        return a.m_record == b.m_record || *a.m_record == *b.m_record;
    }
    friend bool operator==(const SharedRecord &a, const PalloRecord &b) { return *a.m_record == b; }

private:
    // Never null. An instance held by more than one holder is never written.
    std::shared_ptr<PalloRecord> m_record;
};
