/*
 * Gives a test its own temporary program folder and runs a core in it. Files and plugins are put
 * into the folder by name, and start() builds a core on that folder and passes it to the start-up
 * code. Starting again replaces the core but keeps the folder, so a test can see what a second run
 * finds.
 */
#include "TestProgram.h"

#include <program/Startup.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTest>

TestProgram::TestProgram() {
    QDir(m_dir.path()).mkpath(QStringLiteral("Plugins"));
}

TestProgram::~TestProgram() {
    // The core goes first, while the folder and the door it was given still exist.
    m_core.reset();
}

void TestProgram::writeFile(const QString& name, const QByteArray& contents) {
    const QString path = m_dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed check leaves only this function; the calling test goes on, marked as failed.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(contents);
}

QByteArray TestProgram::readFile(const QString& name) const {
    QFile f(m_dir.filePath(name));
    // A missing file and an empty one read the same.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestProgram::installPlugin(const QString& builtFile, const QString& asName) {
    const QString from =
        QFileInfo(builtFile).isAbsolute()
            ? builtFile
            : QStringLiteral(QUORVIL_TEST_PLUGIN_DIR) + QLatin1Char('/') + builtFile;
    QVERIFY2(QFile::exists(from), qPrintable(from));
    const QString to = m_dir.filePath(QStringLiteral("Plugins/") + asName);
    // QFile::link() does not overwrite, so an earlier plugin of that name must go first.
    QFile::remove(to);
    // A link, not a copy: the test and the host then share one loaded library.
    QVERIFY2(QFile::link(from, to), qPrintable(from));
}

Core& TestProgram::start(MessageDoor* messages) {
    // One program at a time in the folder, as in life: the last run ends first.
    m_core.reset();
    // Without the reset above, the new core would be built before the assignment destroyed the old
    // one.
    m_core = std::make_unique<Core>(m_dir.path(), messages ? messages : &door);
    Startup::Startup(*m_core);
    return *m_core;
}

void TestProgram::setLogonTimes(double timeout, double retry) {
    // Replaces the whole file, including settings a test wrote there before.
    writeFile(QStringLiteral("Quorvil.ini"),
              "[Program]\r\nBNLSPassword=qwerty\r\nLogonTimeout=" + QByteArray::number(timeout) +
                  "\r\nRetryDelay=" + QByteArray::number(retry) + "\r\n");
}

QStringList& TestProgram::recorderCalls() {
    // Resolved once per process. QLibrary does not unload when it goes out of scope, so the
    // pointer stays good; if the function cannot be found, an empty list stands in.
    static QStringList* calls = [] {
        QLibrary lib(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR) + QStringLiteral("/Recorder.dll"));
        auto fn = reinterpret_cast<QStringList* (*)()>(lib.resolve("RecorderCalls"));
        return fn ? fn() : new QStringList;
    }();
    return *calls;
}

QByteArray TestProgram::configFor(const QList<QList<QPair<QByteArray, QByteArray>>>& bots) {
    QByteArray out;
    int n = 0;
    for (const auto& keys : bots) {
        // Sections count from 1, and a bot without keys still gets its header.
        out += "[" + QByteArray::number(++n) + "]\r\n";
        for (const auto& [k, v] : keys)
            out += k + "=" + v + "\r\n";
    }
    return out;
}
