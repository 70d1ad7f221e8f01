#pragma once
// What bench_realm measures a run with: this process's and the realm's
// figures, the realm processes, and the two whole runs into one channel (the
// program, and the limit client beside it).

#include <program/Core.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>

#include <utility>
#include <vector>

namespace realmbench {

long rssKiB();
long peakRssKiB();
// The heap's bytes in use, small and mapped blocks alike.
size_t heapInUse();
// Descriptors open in this process: a run that leaves sockets behind makes
// every later poll of the event loop look at them too.
int openFiles();
double cpuSeconds();
// CPU seconds a child process has used so far, from its /proc entry.
double cpuSecondsOf(qint64 pid);
// The same for each of its threads, by thread id.
QMap<qint64, double> threadCpuSecondsOf(qint64 pid);
// The most CPU any one thread took between two of those.
double busiestThread(const QMap<qint64, double>& before, const QMap<qint64, double>& after);
// CPU seconds the calling thread has used so far.
double threadCpuSeconds();
// The machine is shared: every figure is printed with its load.
QByteArray loadAverage();
double median(std::vector<double> v);
std::pair<double, double> minMax(std::vector<double> v);

// Calls the counting test plugin has had, over all its objects.
quint64 recorderCalls();

struct OneChannelRun {
    double ms = 0;
    double cpu = 0;       // seconds of this process, the realm's own apart
    double windowCpu = 0; // of that, the window's thread's
    double realmCpu = 0;  // the realm's, over the same time
    // Of that, its busiest thread's (the realm shares writing out among threads), and how
    // many threads it ran.
    double realmBusiestCpu = 0;
    int realmThreads = 0;
    // Read calls made while the storm came in.
    qint64 reads = 0;
    int inChannel = 0;
    long rssMiB = 0;
    long heapMiB = 0; // of that, the heap in use
    double worstMs = 0, medianMs = 0;
    quint64 events = 0; // plugin calls (counting plugin) or chat events (the limit client)
    long rssKiB = 0;    // the limit client's most
};

// N bots of one plugin Connect All into the realm's talking channel.
OneChannelRun connectAllIntoOneChannel(int n, const QString& address, bool lumetta);
// The same N bots' logon and channel done by bench/limit_client (one thread,
// one epoll set, no toolkit, nothing done with an event but counting it)
// against a realm started the same way: what the work costs at the least.
// perChannel 0 puts everyone in the talking channel, else that many to a
// channel of their own.
OneChannelRun limitRun(int n, const QString& address, int perChannel = 0);

// The local realm as a process of its own on `address`, quiet and without pings.
bool startRealmProcess(QProcess& realm, const QString& address, const QStringList& more = {});
void stopRealm(QProcess& realm);

} // namespace realmbench
