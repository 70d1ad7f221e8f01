// A plugin that holds the host's thread in one member, the way a plugin that
// does slow work inline would. The process properties say where and how:
// "blocker.member" (a member name), "blocker.ms" (how long) and
// "blocker.loop" (wait in an event loop of its own, as a modal box does,
// instead of sleeping). Every call of every member is counted in
// BlockerCalls().
#include <platform/Component.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>

namespace {

QStringList& calls() {
    static QStringList list;
    return list;
}

bool hold(const char* member, qint16 botId) {
    calls() << QStringLiteral("%1|%2").arg(QLatin1String(member)).arg(botId);
    if (!qApp || qApp->property("blocker.member").toByteArray() != member)
        return true;
    const int ms = qApp->property("blocker.ms").toInt();
    if (qApp->property("blocker.loop").toBool()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(ulong(ms));
    }
    return true;
}

} // namespace

class CBlocker : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE bool ShowDialog(qint16& BotID) { return hold("ShowDialog", BotID); }
    Q_INVOKABLE bool LoadForm(qint16& BotID) { return hold("LoadForm", BotID); }
    Q_INVOKABLE bool OnUser(qint16& BotID, QByteArray, int, QByteArray, int) {
        return hold("OnUser", BotID);
    }
    Q_INVOKABLE bool OnJoin(qint16& BotID, QByteArray, int, QByteArray, int) {
        return hold("OnJoin", BotID);
    }
    Q_INVOKABLE bool OnLeave(qint16& BotID, QByteArray, int) { return hold("OnLeave", BotID); }
    Q_INVOKABLE bool OnTalk(qint16& BotID, QByteArray, int, QByteArray, int) {
        return hold("OnTalk", BotID);
    }
    Q_INVOKABLE bool OnChannel(qint16& BotID, QByteArray, int) { return hold("OnChannel", BotID); }
    Q_INVOKABLE bool OnInfo(qint16& BotID, QByteArray) { return hold("OnInfo", BotID); }
    Q_INVOKABLE bool OnUnknown(qint16& BotID, QByteArray) { return hold("OnUnknown", BotID); }
};

extern "C" Q_DECL_EXPORT long DllRegisterServer() {
    qvcom::RegisterServer("Blocker.CBlocker", "CBlocker",
                          reinterpret_cast<const void*>(&DllRegisterServer));
    return 0;
}

extern "C" Q_DECL_EXPORT QObject* QvCreateObject(const char* className) {
    return qstrcmp(className, "CBlocker") == 0 ? new CBlocker : nullptr;
}

extern "C" Q_DECL_EXPORT QStringList* BlockerCalls() {
    return &calls();
}

#include "Blocker.moc"
