#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <vector>

class QSocketNotifier;
struct iovec;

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

    // The socket can take more, for a stream whose owner keeps its own output (sendNow).
    using Writable = std::function<void(int fd)>;

    Streams(Reader reader, Closer closer, QObject* parent = nullptr);
    Streams(Reader reader, Closer closer, Writable writable, QObject* parent = nullptr);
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
    // For an owner that keeps what waits itself: sends the parts, in order, as far as the
    // kernel takes them and returns how many bytes it took (0 also when the connection is gone:
    // the reader's side finds that out). Nothing is kept; a stream that has bytes of write()'s
    // waiting takes nothing. watchWritable() asks for one call of the Writable once the socket
    // can take more.
    qint64 sendNow(int fd, const iovec* parts, int count);
    void watchWritable(int fd);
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
        bool ownerWaits = false; // for the Writable
        QByteArray out;          // what the kernel did not take yet
        qsizetype sent = 0;      // of `out`
    };

    void onReady();
    void readFrom(int fd);
    void writeOut(int fd);
    void watch(int fd, bool out);
    void lost(int fd);
    void release(int fd);

    Reader reader_;
    Closer closer_;
    Writable writable_;
    int epoll_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Stream> streams_; // by descriptor
    int live_ = 0;
};

} // namespace localrealm
