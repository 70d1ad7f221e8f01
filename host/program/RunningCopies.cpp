#include "RunningCopies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemWatcher>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

namespace {

// A copy killed outright leaves its lock behind; its stale lock is taken
// away at the next count, which a timer makes now and then.
constexpr int kRecountMs = 5000;

QString CopiesFolder() {
    // The session's runtime folder; without one, a folder of the user's own
    // in the temporary folder (asking Qt for a runtime folder then only warns).
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) +
               QStringLiteral("/quorvil-copies");
    return QDir::tempPath() + QStringLiteral("/quorvil-copies-%1").arg(::getuid());
}

} // namespace

RunningCopies::RunningCopies(QString caption, const QString& programFolder, QObject* parent)
    : QObject(parent), m_caption(std::move(caption)),
      m_folder(QDir::toNativeSeparators(programFolder)), m_dir(CopiesFolder()), m_shown(m_caption) {
    if (!QDir().mkpath(m_dir))
        return; // no runtime folder: the caption stays plain
    QFile::setPermissions(m_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_own = std::make_unique<QLockFile>(
        m_dir + QStringLiteral("/%1.lock").arg(QCoreApplication::applicationPid()));
    // Held for the whole run; a later copy sees it as a live lock.
    m_own->setStaleLockTime(0);
    if (!m_own->tryLock(0)) {
        m_own.reset();
        return;
    }
    auto* watcher = new QFileSystemWatcher({m_dir}, this);
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &RunningCopies::update);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &RunningCopies::update);
    timer->start(kRecountMs);
    update();
}

RunningCopies::~RunningCopies() = default;

int RunningCopies::count() {
    int live = 0;
    const QDir dir(m_dir);
    for (const QString& name : dir.entryList({QStringLiteral("*.lock")}, QDir::Files)) {
        const QString path = dir.filePath(name);
        if (m_own && path == m_own->fileName()) {
            ++live;
            continue;
        }
        // Taking another copy's lock fails while that copy runs; a lock whose
        // owner is gone is stale and is taken, then given up and removed.
        QLockFile other(path);
        other.setStaleLockTime(0);
        if (other.tryLock(0))
            other.unlock();
        else if (other.error() == QLockFile::LockFailedError)
            ++live;
    }
    return live;
}

void RunningCopies::update() {
    const QString caption = count() > 1 ? m_caption + QStringLiteral(" - ") + m_folder : m_caption;
    if (caption == m_shown)
        return;
    m_shown = caption;
    emit captionChanged(caption);
}
