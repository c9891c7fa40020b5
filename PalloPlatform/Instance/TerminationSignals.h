#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT (what a desktop session sends at logout, and Ctrl+C in a terminal) as a Qt
// signal on the main thread, so that the application quits in order (saving what is pending)
// instead of dying mid-delay. The handler only writes the signal number to a pipe; the event loop
// reads it. One instance per process; the default dispositions return when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the pipe or the handlers could not be set up (the defaults then stay).
    bool isInstalled() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // Once per delivered signal; `signalNumber` is SIGTERM or SIGINT.
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
