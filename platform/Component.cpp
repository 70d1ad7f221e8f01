#include "Component.h"

#include <QHash>
#include <QLibrary>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>

#include <dlfcn.h>

namespace qvcom {

namespace {

struct Registration {
    QString path;
    QByteArray className;
};

struct Registry {
    QMutex mutex;
    QHash<QByteArray, Registration> servers;
    QHash<QString, QLibrary*> loaded; // kept for the run: objects may outlive every caller
    QHash<QPair<const QMetaObject*, QByteArray>, Member> members;
};

Registry& registry() {
    static Registry& r = *new Registry; // never destroyed: loaded plugins outlive static teardown
    return r;
}

} // namespace

void RegisterServerPath(const QByteArray& progId, const QByteArray& className,
                        const QString& libraryPath) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.servers.insert(progId, {libraryPath, className});
}

void RegisterServer(const QByteArray& progId, const QByteArray& className,
                    const void* anyAddressInLibrary) {
    Dl_info info{};
    if (!::dladdr(anyAddressInLibrary, &info) || !info.dli_fname)
        return;
    RegisterServerPath(progId, className, QString::fromLocal8Bit(info.dli_fname));
}

bool IsRegistered(const QByteArray& progId) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.servers.contains(progId);
}

void ClearRegistrations() {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.servers.clear();
}

QObject* CreateObject(const QByteArray& progId, QString* error) {
    Registry& r = registry();
    Registration reg;
    {
        QMutexLocker lock(&r.mutex);
        auto it = r.servers.constFind(progId);
        if (it == r.servers.constEnd()) {
            if (error)
                *error = QStringLiteral("class not registered");
            return nullptr;
        }
        reg = *it;
    }
    QLibrary* lib = nullptr;
    {
        QMutexLocker lock(&r.mutex);
        lib = r.loaded.value(reg.path);
        if (!lib) {
            lib = new QLibrary(reg.path);
            if (!lib->load()) {
                if (error)
                    *error = lib->errorString();
                delete lib;
                return nullptr;
            }
            r.loaded.insert(reg.path, lib);
        }
    }
    auto factory = reinterpret_cast<FactoryFn>(lib->resolve(kFactorySymbol));
    if (!factory) {
        if (error)
            *error = QStringLiteral("no factory in ") + reg.path;
        return nullptr;
    }
    QObject* obj = factory(reg.className.constData());
    if (!obj && error)
        *error = QStringLiteral("the library does not make ") + QString::fromLatin1(reg.className);
    return obj;
}

Member Resolve(const QMetaObject* mo, const char* signature) {
    if (!mo)
        return {};
    Registry& r = registry();
    // Cached under the signature as the caller spells it: normalizing costs
    // more than the lookup, and every plugin object resolves every member.
    const auto key = qMakePair(mo, QByteArray(signature));
    {
        QMutexLocker lock(&r.mutex);
        auto it = r.members.constFind(key);
        if (it != r.members.constEnd())
            return *it;
    }
    Member m;
    const QByteArray normalized = QMetaObject::normalizedSignature(signature);
    const int index = mo->indexOfMethod(normalized.constData());
    if (index >= 0) {
        m.index = index;
        m.returnType = mo->method(index).returnType();
    }
    QMutexLocker lock(&r.mutex);
    r.members.insert(key, m);
    return m;
}

bool Invoke(QObject* obj, const Member& member, void** argv) {
    if (!obj || !member.valid())
        return false;
    bool result = true;
    void* resultSlot = argv[0];
    if (member.returnType == QMetaType::Bool && !resultSlot)
        argv[0] = &result;
    QMetaObject::metacall(obj, QMetaObject::InvokeMetaMethod, member.index, argv);
    argv[0] = resultSlot;
    if (member.returnType == QMetaType::Bool)
        return resultSlot ? *static_cast<bool*>(resultSlot) : result;
    return true;
}

bool CallByName(QObject* obj, const char* signature, void** argv, QString* error) {
    if (!obj) {
        if (error)
            *error = QStringLiteral("no object");
        return false;
    }
    const Member m = Resolve(obj->metaObject(), signature);
    if (!m.valid()) {
        if (error)
            *error = QStringLiteral("no member ") + QString::fromLatin1(signature);
        return false;
    }
    if (!Invoke(obj, m, argv)) {
        if (error)
            *error = QStringLiteral("member failed: ") + QString::fromLatin1(signature);
        return false;
    }
    return true;
}

bool PutRef(QObject* obj, const char* property, QObject* value) {
    if (!obj)
        return false;
    const QMetaObject* mo = obj->metaObject();
    const int index = mo->indexOfProperty(property);
    if (index < 0)
        return false;
    return mo->property(index).write(obj, QVariant::fromValue(value));
}

} // namespace qvcom
