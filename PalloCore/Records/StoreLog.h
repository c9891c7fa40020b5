#pragma once

#include <QLoggingCategory>

// Log of the records store and of the files it keeps beside the records file.
Q_DECLARE_LOGGING_CATEGORY(lcStore)
