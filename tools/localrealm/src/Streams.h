#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <vector>

class QSocketNotifier;

namespace localrealm {

// The connected sockets of one service, on an epoll set of their own. The event
// loop watches only the set's descriptor, so a wake-up costs the same with ten
// thousand clients as with ten: the kernel says which few are ready, where a
// poll over every socket would ask each of them. Bytes go straight from read()
// to the reader and from the caller to write(); only what the kernel does not
// take at once is kept, and sent when the socket can take more.
//
// Streams are known by their descriptor. Nothing here calls back from inside
// write(), abort() or add(): the reader and the closer run only from the event
// loop, so a service may write and drop freely while it handles a packet.
class Streams : public QObject {
    Q_OBJECT

  public:
    // Bytes that arrived on `fd`, in order; the pointer is valid for the call.
    using Reader = std::function<void(int fd, const char* data, qsizetype size)>;
    // The peer closed `fd` or the connection failed; the descriptor is closed already.
    using Closer = std::function<void(int fd)>;

    Streams(Reader reader, Closer closer, QObject* parent = nullptr);
    ~Streams() override; // closes every stream, quietly

    bool isValid() const { return epoll_ >= 0; }
    // Takes a connected socket; false (and the descriptor closed) when it cannot be watched.
    bool add(int fd);
    // Sends now what the socket takes and keeps the rest; the bytes still waiting.
    qint64 write(int fd, const char* data, qsizetype size);
    qint64 write(int fd, const QByteArray& bytes) {
        return write(fd, bytes.constData(), bytes.size());
    }
    qint64 pending(int fd) const;
    // Closes at once; what waits is lost, and neither the reader nor the closer hears of it.
    void abort(int fd);
    // Sends what waits, then closes; the closer is not called.
    void closeAfterWrite(int fd);
    // Closes every stream, quietly.
    void abortAll();
    int count() const { return live_; }

  private:
    struct Stream {
        bool open = false;
        bool watchingOut = false;
        bool closeWhenDrained = false;
        QByteArray out;     // what the kernel did not take yet
        qsizetype sent = 0; // of `out`
    };

    void onReady();
    void readFrom(int fd);
    void writeOut(int fd);
    void watch(int fd, bool out);
    void lost(int fd);
    void release(int fd);

    Reader reader_;
    Closer closer_;
    int epoll_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Stream> streams_; // by descriptor
    int live_ = 0;
};

} // namespace localrealm
