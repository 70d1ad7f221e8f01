// A plugin that throws C++ exceptions where a careless one would: in its
// registration, in its factory, in ShowDialog and in a chat member. Built
// with hidden visibility, as Lumetta is, so its exception types' own
// typeinfo never leaves the library. The host must catch each at its own
// boundary, say so once, and carry on. ThrowerCalls() lists the members
// that ran to their end.
#include <platform/Component.h>

#include <QObject>
#include <QStringList>

#include <stdexcept>

namespace {

QStringList& calls() {
    static QStringList list;
    return list;
}

// Derived from the standard type: caught as std::exception by the host.
struct DialogBroke : std::runtime_error {
    DialogBroke() : std::runtime_error("the dialog broke") {}
};

// Not derived from anything: only catch (...) can stop it.
struct TalkBroke {
    int code = 7;
};

} // namespace

class CThrower : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* Host READ Host WRITE setHost)
  public:
    QObject* Host() const { return m_host; }
    void setHost(QObject* host) { m_host = host; }

    Q_INVOKABLE bool LoadForm(qint16& BotID) { return done("LoadForm", BotID); }
    Q_INVOKABLE bool ShowDialog(qint16&) { throw DialogBroke(); }
    Q_INVOKABLE bool OnTalk(qint16&, QByteArray, int, QByteArray, int) { throw TalkBroke(); }
    Q_INVOKABLE bool OnJoin(qint16& BotID, QByteArray, int, QByteArray, int) {
        return done("OnJoin", BotID);
    }

  private:
    bool done(const char* member, qint16 botId) {
        calls() << QStringLiteral("%1|%2").arg(QLatin1String(member)).arg(botId);
        return true;
    }
    QObject* m_host = nullptr;
};

extern "C" Q_DECL_EXPORT long DllRegisterServer() {
    const void* self = reinterpret_cast<const void*>(&DllRegisterServer);
    qvcom::RegisterServer("Thrower.CThrower", "CThrower", self);
    // A second identifier whose factory throws.
    qvcom::RegisterServer("ThrowingFactory.CThrowingFactory", "CThrowingFactory", self);
    throw std::logic_error("registration broke after registering");
}

extern "C" Q_DECL_EXPORT QObject* QvCreateObject(const char* className) {
    if (qstrcmp(className, "CThrower") == 0)
        return new CThrower;
    if (qstrcmp(className, "CThrowingFactory") == 0)
        throw 42;
    return nullptr;
}

extern "C" Q_DECL_EXPORT QStringList* ThrowerCalls() {
    return &calls();
}

#include "Thrower.moc"
