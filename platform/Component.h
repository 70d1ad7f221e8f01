#pragma once

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QString>

#include <memory>

// In-process components: a plugin library's "DllRegisterServer" records which
// library serves a program identifier; creating an object by that identifier
// loads the library (kept loaded for the run) and calls its exported factory.
// Objects are QObjects whose members are Q_INVOKABLE and are called by name.
//
// Shared by the host and every plugin, so it lives in its own small library.

#if defined(QVCOMPONENT_BUILD)
#define QVCOM_EXPORT Q_DECL_EXPORT
#else
#define QVCOM_EXPORT Q_DECL_IMPORT
#endif

namespace qvcom {

// The factory every component library exports:
//   extern "C" QObject* QvCreateObject(const char* className);
inline constexpr const char kFactorySymbol[] = "QvCreateObject";
inline constexpr const char kRegisterSymbol[] = "DllRegisterServer";
using FactoryFn = QObject* (*)(const char* className);
using RegisterFn = long (*)();

// Called from a library's DllRegisterServer. `anyAddressInLibrary` lets the
// service find the library's own file.
QVCOM_EXPORT void RegisterServer(const QByteArray& progId, const QByteArray& className,
                                 const void* anyAddressInLibrary);
QVCOM_EXPORT void RegisterServerPath(const QByteArray& progId, const QByteArray& className,
                                     const QString& libraryPath);
QVCOM_EXPORT bool IsRegistered(const QByteArray& progId);

// Loads the library at `path` and runs its "DllRegisterServer" on a thread of
// its own, waiting at most `timeoutMs`; the library is unloaded afterwards.
// True when the entry point ran to its end in time. False when the file will
// not load or has no entry point, the thread cannot start, the time runs out
// (the thread and its library are then left alone for the rest of the run),
// or the entry point throws (*thrown then says what).
QVCOM_EXPORT bool RegisterLibraryWithin(const QString& path, int timeoutMs,
                                        QString* thrown = nullptr);
QVCOM_EXPORT void ClearRegistrations();

// Creates an object of a registered program identifier; nullptr with *error set
// when the identifier is unknown, the library will not load, or the factory
// declines or throws. The caller owns the object.
QVCOM_EXPORT QObject* CreateObject(const QByteArray& progId, QString* error = nullptr);

// A member resolved once by its normalized signature, e.g.
// "OnTalk(qint16&,QByteArray,int,QByteArray,int)".
struct Member {
    int index = -1;
    int returnType = QMetaType::UnknownType;
    bool valid() const { return index >= 0; }
};

// Looks the member up (cached per class and signature). A member whose name
// exists with other argument types is reported as missing: calling it would
// hand it arguments of the wrong type.
QVCOM_EXPORT Member Resolve(const QMetaObject* mo, const char* signature);

// Calls a resolved member. argv[0] receives the result (may be nullptr), argv[1..]
// point to the arguments; by-reference parameters bind to the pointed-to variables.
// Returns false when the member is invalid, reports failure by returning false,
// or throws; an exception never leaves here, and *thrown (when given) then
// says what it was.
QVCOM_EXPORT bool Invoke(QObject* obj, const Member& member, void** argv,
                         QString* thrown = nullptr);

// Resolve + Invoke in one go, for callers that call a member rarely.
QVCOM_EXPORT bool CallByName(QObject* obj, const char* signature, void** argv,
                             QString* error = nullptr);

// Typed forms of Invoke and CallByName: each argument is handed over as a
// pointer to the caller's own variable, so a by-reference parameter binds to
// it and a by-value one copies it. The argument types must be the member's
// parameter types; the ...Into forms also take the member's result.
template <typename... Args>
bool InvokeWith(QObject* obj, const Member& member, QString* thrown, Args&... args);
template <typename... Args> bool CallByNameWith(QObject* obj, const char* signature, Args&... args);
template <typename R, typename... Args>
bool CallByNameInto(QObject* obj, const char* signature, R& result, Args&... args);

// Assigns an object-valued property ("Host"). False when the property is
// missing, will not take the value or its setter throws (*thrown says what).
QVCOM_EXPORT bool PutRef(QObject* obj, const char* property, QObject* value,
                         QString* thrown = nullptr);

// Runs `fn` and tells what it threw, if anything: the one place that turns a
// plugin's C++ exception into text, so it never unwinds into the host.
// Returns true when `fn` returned normally.
template <typename Fn> bool Guarded(Fn&& fn, QString* thrown);

// The library file registered for an identifier; empty when none is.
QVCOM_EXPORT QString RegisteredLibrary(const QByteArray& progId);

// What an exception caught by catch (...) was, as text for a console line.
QVCOM_EXPORT QString DescribeCurrentException();

namespace detail {
template <typename T> void* ArgPointer(T& value) {
    // The meta-object system takes every argument as void*; by-value
    // parameters are only read through it.
    return const_cast<void*>(static_cast<const void*>(std::addressof(value)));
}
} // namespace detail

template <typename... Args>
bool InvokeWith(QObject* obj, const Member& member, QString* thrown, Args&... args) {
    void* argv[] = {nullptr, detail::ArgPointer(args)...};
    return Invoke(obj, member, argv, thrown);
}

template <typename... Args>
bool CallByNameWith(QObject* obj, const char* signature, Args&... args) {
    void* argv[] = {nullptr, detail::ArgPointer(args)...};
    return CallByName(obj, signature, argv);
}

template <typename R, typename... Args>
bool CallByNameInto(QObject* obj, const char* signature, R& result, Args&... args) {
    void* argv[] = {detail::ArgPointer(result), detail::ArgPointer(args)...};
    return CallByName(obj, signature, argv);
}

template <typename Fn> bool Guarded(Fn&& fn, QString* thrown) {
    try {
        fn();
        return true;
    } catch (...) {
        if (thrown)
            *thrown = DescribeCurrentException();
        return false;
    }
}

} // namespace qvcom
