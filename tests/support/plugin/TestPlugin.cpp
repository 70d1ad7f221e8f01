// A plugin that writes down every call it gets, so tests can see what the
// host called, in which order and with which arguments. Tests read the log
// through the exported RecorderCalls(). With the process property
// "recorder.echo" set, it answers every talk by talking back through its
// Host API object, the way a chatty plugin would. With "recorder.count" set
// (or QUORVIL_RECORDER_COUNT in the environment) when the object is made, it
// only counts calls, so benchmarks measure the host rather than the log;
// RecorderCallCount() reads the count. With "recorder.answers" (a map from a
// line to the lines that answer it) it answers those lines as scripted. A
// call that comes on any thread but the application's is written down as
// "off the window's thread" before the call itself.
#include <platform/Component.h>
#include <plugins/PluginContract.h>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariant>

namespace {

QStringList& calls() {
    static QStringList list;
    return list;
}

QString text(const QByteArray& b) {
    return QString::fromLatin1(b);
}

quint64& callCount() {
    static quint64 n = 0;
    return n;
}

bool countOnlyWanted() {
    return (qApp && qApp->property("recorder.count").toBool()) ||
           qEnvironmentVariableIsSet("QUORVIL_RECORDER_COUNT");
}

} // namespace

class CRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* Host READ host WRITE setHost)
  public:
    void setHost(QObject* host) {
        m_host = host;
        calls() << QStringLiteral("Host");
    }

    Q_INVOKABLE bool ShowDialog(qint16& BotID) { return log("ShowDialog", BotID); }
    Q_INVOKABLE bool LoadForm(qint16& BotID) { return log("LoadForm", BotID); }
    Q_INVOKABLE bool OnMeTalk(qint16& BotID, QByteArray username, QByteArray message) {
        return log("OnMeTalk", BotID, {text(username), text(message)});
    }
    // A join storm is millions of these: counted without making their texts,
    // and taken by reference (as a plugin may), so counting costs no copies;
    // the members below take theirs by value.
    Q_INVOKABLE bool OnUser(qint16& BotID, const QByteArray& u, int f, const QByteArray& m, int p) {
        if (m_countOnly)
            return log("OnUser", BotID);
        return log("OnUser", BotID, {text(u), QString::number(f), text(m), QString::number(p)});
    }
    Q_INVOKABLE bool OnJoin(qint16& BotID, const QByteArray& u, int f, const QByteArray& m, int p) {
        if (m_countOnly)
            return log("OnJoin", BotID);
        return log("OnJoin", BotID, {text(u), QString::number(f), text(m), QString::number(p)});
    }
    Q_INVOKABLE bool OnLeave(qint16& BotID, const QByteArray& u, int f) {
        if (m_countOnly)
            return log("OnLeave", BotID);
        return log("OnLeave", BotID, {text(u), QString::number(f)});
    }
    Q_INVOKABLE bool OnWhisperFrom(qint16& BotID, QByteArray u, int f, QByteArray m) {
        return log("OnWhisperFrom", BotID, {text(u), QString::number(f), text(m)});
    }
    Q_INVOKABLE bool OnTalk(qint16& BotID, const QByteArray& u, int f, const QByteArray& m, int p) {
        if (m_countOnly)
            return log("OnTalk", BotID);
        const bool ok =
            log("OnTalk", BotID, {text(u), QString::number(f), text(m), QString::number(p)});
        const QStringList answers =
            m_host ? qApp->property("recorder.answers").toMap().value(text(m)).toStringList()
                   : QStringList();
        for (const QString& line : answers) {
            QByteArray reply = line.toLatin1();
            qvcom::CallByNameWith(m_host, HostApiContract::kSignatures[HostApiContract::SendText],
                                  reply, BotID);
        }
        if (qApp->property("recorder.echo").toBool() && m_host) {
            QByteArray reply = "re: " + m;
            qvcom::CallByNameWith(m_host, HostApiContract::kSignatures[HostApiContract::SendText],
                                  reply, BotID);
            calls() << QStringLiteral("OnTalk returned");
        }
        return ok;
    }
    Q_INVOKABLE bool OnChannel(qint16& BotID, QByteArray c, int f) {
        return log("OnChannel", BotID, {text(c), QString::number(f)});
    }
    Q_INVOKABLE bool OnFlags(qint16& BotID, QByteArray u, int f, QByteArray m, int p) {
        return log("OnFlags", BotID, {text(u), QString::number(f), text(m), QString::number(p)});
    }
    Q_INVOKABLE bool OnWhisperTo(qint16& BotID, QByteArray u, int f, QByteArray m, int p) {
        return log("OnWhisperTo", BotID,
                   {text(u), QString::number(f), text(m), QString::number(p)});
    }
    Q_INVOKABLE bool OnInfo(qint16& BotID, QByteArray m) { return log("OnInfo", BotID, {text(m)}); }
    Q_INVOKABLE bool OnError(qint16& BotID, QByteArray m) {
        return log("OnError", BotID, {text(m)});
    }
    Q_INVOKABLE bool OnEmote(qint16& BotID, QByteArray u, int f, QByteArray m) {
        return log("OnEmote", BotID, {text(u), QString::number(f), text(m)});
    }
    Q_INVOKABLE bool OnUnknown(qint16& BotID, QByteArray m) {
        return log("OnUnknown", BotID, {text(m)});
    }
    Q_INVOKABLE bool OnProfile(QVariant& BotID, QVariant& age, QVariant& sex, QVariant& location,
                               QVariant& description) {
        calls() << QStringLiteral("OnProfile|%1|%2|%3|%4|%5")
                       .arg(BotID.toInt())
                       .arg(text(age.toByteArray()), text(sex.toByteArray()),
                            text(location.toByteArray()), text(description.toByteArray()));
        return true;
    }

    QObject* host() const { return m_host; }

  private:
    bool log(const char* member, qint16 botId, const QStringList& args = {}) {
        if (m_countOnly) {
            ++callCount();
            return botId != 999;
        }
        if (QThread::currentThread() != qApp->thread())
            calls() << QStringLiteral("off the window's thread");
        QStringList parts{QString::fromLatin1(member), QString::number(botId)};
        parts += args;
        calls() << parts.join(QLatin1Char('|'));
        // BotID 999 makes every member fail, to see the host carry on.
        return botId != 999;
    }
    QObject* m_host = nullptr;
    const bool m_countOnly = countOnlyWanted();
};

extern "C" Q_DECL_EXPORT long DllRegisterServer() {
    qvcom::RegisterServer("Recorder.CRecorder", "CRecorder",
                          reinterpret_cast<const void*>(&DllRegisterServer));
    return 0;
}

extern "C" Q_DECL_EXPORT QObject* QvCreateObject(const char* className) {
    if (qstrcmp(className, "CRecorder") == 0)
        return new CRecorder;
    return nullptr;
}

extern "C" Q_DECL_EXPORT QStringList* RecorderCalls() {
    return &calls();
}

extern "C" Q_DECL_EXPORT quint64 RecorderCallCount() {
    return callCount();
}

#include "TestPlugin.moc"
