#pragma once

#include <console/MessageDoor.h>
#include <program/Core.h>

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A fresh program folder with its own Config.ini and Plugins/, and a core
// started in it, for one test.
class TestProgram {
  public:
    TestProgram();
    ~TestProgram();

    QString folder() const { return m_dir.path(); }
    void writeFile(const QString& name, const QByteArray& contents);
    QByteArray readFile(const QString& name) const;
    // Copies a library built by the tests into Plugins/ under the given file name.
    void installPlugin(const QString& builtFile, const QString& asName);
    void installRecorder() {
        installPlugin(QStringLiteral("Recorder.dll"), QStringLiteral("Recorder.dll"));
    }

    // Makes the core and runs start-up; messages go to `door`, or to the recording one.
    Core& start(MessageDoor* messages = nullptr);
    // Quorvil.ini with a short logon deadline and retry delay (in seconds).
    void setLogonTimes(double timeout, double retry);
    Core& core() { return *m_core; }
    RecordingDoor door;

    // The Recorder plugin's log of calls ("Member|BotID|arg|..."), shared by all its objects.
    static QStringList& recorderCalls();

    // "[n]" sections, each bot with the given keys.
    static QByteArray configFor(const QList<QList<QPair<QByteArray, QByteArray>>>& bots);

  private:
    QTemporaryDir m_dir;
    std::unique_ptr<Core> m_core;
};
