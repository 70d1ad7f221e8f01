// Registration that never finishes: the host must give up on it in time.
#include <QtGlobal>

#include <chrono>
#include <thread>

extern "C" Q_DECL_EXPORT long DllRegisterServer() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}
