#include "PalloCore/Records/SharedRecord.h"

namespace {

// The empty record every holder made without one shares. Held here as well, so it is never the
// sole holder's and edit() always copies it.
const std::shared_ptr<PalloRecord> &emptyRecord()
{
    static const std::shared_ptr<PalloRecord> empty = std::make_shared<PalloRecord>();
    return empty;
}

} // namespace

SharedRecord::SharedRecord() : m_record(emptyRecord()) {}

SharedRecord::SharedRecord(PalloRecord record) : m_record(std::make_shared<PalloRecord>(std::move(record))) {}

PalloRecord &SharedRecord::edit()
{
    if (m_record.use_count() != 1) {
        m_record = std::make_shared<PalloRecord>(std::as_const(*m_record));
    }
    return *m_record;
}
