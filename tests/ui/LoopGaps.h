#pragma once
// Measures how well the thread's event loop keeps turning (a chain of 0-ms timers: the longest time
// between two turns) and how much memory the test process took at its peak (VmHWM, set back to the
// memory in use when the measure starts).

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>

namespace LoopGaps {

// The value of a "Name:   1234 kB" line of /proc/self/status, in KiB; -1 when there is none.
inline qint64 statusKiB(const char* name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(name) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets the peak (VmHWM) back to the memory now in use; false where the system does not allow it.
inline bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

class Watch : public QObject
{
public:
    Watch()
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, this, [this]() {
            longest = qMax(longest, sinceTurn.restart());
        });
        resetPeak();
        startKiB = statusKiB("VmRSS");
        sinceTurn.start();
        timer.start();
    }
    // Measures the gaps from now on only (after a known wait of the thread, such as building a window).
    void restartGaps()
    {
        longest = 0;
        sinceTurn.restart();
    }
    // The longest time between two turns, up to now, in ms.
    qint64 longestGapMs() const { return qMax(longest, sinceTurn.elapsed()); }
    // How much more memory than at the start the process had at its peak, in KiB.
    qint64 peakGrowthKiB() const { return statusKiB("VmHWM") - startKiB; }

private:
    QTimer timer;
    QElapsedTimer sinceTurn;
    qint64 longest = 0;
    qint64 startKiB = 0;
};

} // namespace LoopGaps
