#include "Component.h"

#include <QFile>
#include <QHash>
#include <QLibrary>
#include <QMetaProperty>
#include <QMutex>
#include <QMutexLocker>

#include <cxxabi.h>
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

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

QString RegisteredLibrary(const QByteArray& progId) {
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return r.servers.value(progId).path;
}

bool RegisterLibraryWithin(const QString& path, int timeoutMs, QString* thrown) {
    // dlopen directly: each open is counted by the loader on its own, so
    // closing ours never unloads a library whose objects CreateObject has
    // already made (QLibrary shares one handle per file name).
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto entry = reinterpret_cast<RegisterFn>(::dlsym(handle, kRegisterSymbol));
    if (!entry) {
        ::dlclose(handle);
        return false;
    }
    // Shared with the worker, which may outlive this call when it overruns.
    struct Outcome {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        QString thrown;
    };
    auto outcome = std::make_shared<Outcome>();
    std::thread worker;
    try {
        worker = std::thread([entry, outcome] {
            // An exception must not leave the thread: that would end the program.
            QString what;
            Guarded([entry] { entry(); }, &what);
            std::lock_guard lock(outcome->m);
            outcome->thrown = what;
            outcome->done = true;
            outcome->cv.notify_all();
        });
    } catch (...) {
        return false; // the library stays loaded
    }
    std::unique_lock lock(outcome->m);
    const bool inTime = outcome->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                             [&] { return outcome->done; });
    const QString what = outcome->thrown;
    lock.unlock();
    if (!inTime) {
        // Still running: leave it and its library alone for the rest of the run.
        worker.detach();
        return false;
    }
    worker.join();
    ::dlclose(handle);
    if (!what.isEmpty()) {
        if (thrown)
            *thrown = what;
        return false;
    }
    return true;
}

QString DescribeCurrentException() {
    // Called inside a handler: rethrowing the current exception is how its
    // type is learned. A plugin built with hidden visibility still throws
    // types whose std::exception base is the C++ library's own, so the
    // first handler catches every standard-derived exception.
    try {
        throw;
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (const char* s) {
        return QString::fromLocal8Bit(s);
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        if (!type)
            return QStringLiteral("an exception of unknown type");
        int status = -1;
        std::unique_ptr<char, void (*)(void*)> name(
            abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
        return QStringLiteral("an exception of type ") +
               QString::fromLatin1(status == 0 && name ? name.get() : type->name());
    }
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
    QObject* obj = nullptr;
    QString thrown;
    if (!Guarded([&] { obj = factory(reg.className.constData()); }, &thrown)) {
        if (error)
            *error = QStringLiteral("its factory threw: ") + thrown;
        return nullptr;
    }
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

bool Invoke(QObject* obj, const Member& member, void** argv, QString* thrown) {
    if (!obj || !member.valid())
        return false;
    bool result = true;
    void* resultSlot = argv[0];
    if (member.returnType == QMetaType::Bool && !resultSlot)
        argv[0] = &result;
    // The one place the host's stack runs into plugin code: whatever the
    // member throws stops here and becomes a failed call.
    const bool returned = Guarded(
        [&] { QMetaObject::metacall(obj, QMetaObject::InvokeMetaMethod, member.index, argv); },
        thrown);
    argv[0] = resultSlot;
    if (!returned)
        return false;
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
    QString thrown;
    if (!Invoke(obj, m, argv, &thrown)) {
        if (error)
            *error = QStringLiteral("member failed: ") + QString::fromLatin1(signature) +
                     (thrown.isEmpty() ? QString() : QStringLiteral(" (threw: ") + thrown + u')');
        return false;
    }
    return true;
}

bool PutRef(QObject* obj, const char* property, QObject* value, QString* thrown) {
    if (!obj)
        return false;
    const QMetaObject* mo = obj->metaObject();
    const int index = mo->indexOfProperty(property);
    if (index < 0)
        return false;
    bool written = false;
    if (!Guarded([&] { written = mo->property(index).write(obj, QVariant::fromValue(value)); },
                 thrown))
        return false;
    return written;
}

} // namespace qvcom
