#pragma once

#include "PalloCore/Common/PalloError.h"

#include "SyncWait.h"

// The PalloError a task fails with; a recognisable error when it succeeds.
template <typename T> PalloError failureOf(QCoro::Task<T> task)
{
    try {
        syncWait(std::move(task));
    } catch (const PalloError &error) {
        return error;
    }
    return PalloError::aiUnavailable(QStringLiteral("<no failure>"));
}

template <typename T> QString failureMessage(QCoro::Task<T> task) { return failureOf(std::move(task)).message(); }
