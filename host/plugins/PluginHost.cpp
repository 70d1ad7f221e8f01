/*
 * Finds plugin libraries in the program's Plugins folder, runs each one's registration entry, and
 * makes a bot's plugin object from its plugin name. The file name without its suffix ties the
 * steps together: it is what the list shows and what the program identifier is built from.
 */
#include "PluginHost.h"

#include "API.h"
#include "PluginObject.h"

#include "registry/Core.h"

#include <platform/Component.h>

#include <QDir>
#include <QFile>
#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace PluginHost {

// "Seen" gives "Seen.CSeen", which must equal the identifier the library registered for itself.
QByteArray ProgramIdentifier(const QByteArray& pluginName) {
    return pluginName + ".C" + pluginName;
}

void ListPlugins(Core& core) {
    core.pluginList.names.clear();
    QDir dir(core.programFolder + QStringLiteral("/Plugins"));
    if (!dir.exists())
        return;
    // Directory order, as the platform returns it.
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& file : files) {
        if (!file.endsWith(QLatin1String(".dll"), Qt::CaseSensitive) &&
            !file.endsWith(QLatin1String(".qvp"), Qt::CaseSensitive))
            continue;
        // Both suffixes are four characters long, so "Seen.dll" and "Seen.qvp" both give "Seen".
        const QByteArray name = QFile::encodeName(file.left(file.size() - 4));
        core.pluginList.names.append(name);
        core.pluginList.text = name;
        // The result is dropped, so a library that fails to register still stays in the list.
        RegisterLibrary(dir.filePath(file));
    }
}

bool RegisterLibrary(const QString& path, int timeoutMs) {
    // dlopen directly: each open is counted by the loader on its own, so
    // closing ours never unloads a library whose objects the component
    // service has already made (QLibrary shares one handle per file name).
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    auto entry = reinterpret_cast<qvcom::RegisterFn>(::dlsym(handle, qvcom::kRegisterSymbol));
    if (!entry) {
        ::dlclose(handle);
        return false;
    }
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    // Owned jointly with the worker, so one that outlasts the wait still finds a live mutex and
    // flag after this function has returned.
    auto shared = std::make_shared<Shared>();
    std::thread worker;
    try {
        worker = std::thread([entry, shared] {
            entry();
            std::lock_guard lock(shared->m);
            shared->done = true;
            shared->cv.notify_all();
        });
    } catch (...) {
        return false; // the library stays loaded
    }
    std::unique_lock lock(shared->m);
    // The predicate covers a worker that finished before the wait began, and keeps a spurious
    // wakeup from counting as done.
    const bool inTime = shared->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                            [&] { return shared->done; });
    lock.unlock();
    if (!inTime) {
        // Still running: leave it and its library alone for the rest of the run.
        worker.detach();
        return false;
    }
    // `done` is set before the thread has ended; joining first means the worker is gone when the
    // handle is closed.
    worker.join();
    ::dlclose(handle);
    return true;
}

bool CreatePluginFor(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    if (botId >= int(core.Plugins.size()))
        core.Plugins.resize(botId + 1);
    // Dropped before the new object is made, so a failure below leaves the slot empty.
    core.Plugins[botId].reset();
    QString error;
    QObject* obj = qvcom::CreateObject(ProgramIdentifier(b.Plugin), &error);
    if (!obj) {
        core.console.ConsolePrint(core.nameOf(botId).isEmpty() ? b.Username : core.nameOf(botId),
                                  Colors::Red,
                                  "'s plugin \"" + b.Plugin + "\" could not be created (" +
                                      error.toUtf8() + ").",
                                  Colors::Red);
        return false;
    }
    Core* c = &core;
    auto reporter = [c](const QByteArray& plugin, const char* member, bool missing) {
        c->console.ConsolePrint("Plugin " + plugin + (missing ? " has no member " : " failed in ") +
                                    member + (missing ? " (or it takes other arguments)." : "."),
                                Colors::Red);
    };
    auto p = std::make_shared<PluginObject>(obj, b.Plugin, reporter);
    auto* api = new API(core);
    api->setParent(&core);
    // The host object is set before LoadForm, so the plugin can already use it there.
    p->setHost(api);
    PluginObject* raw = p.get();
    // Stored before LoadForm runs, so code reached from it finds the plugin in its slot; `p` is
    // empty afterwards, hence `raw`.
    core.Plugins[botId] = std::move(p);
    qint16 id = qint16(botId);
    raw->LoadForm(id);
    return true;
}

} // namespace PluginHost
