#pragma once

#include <QTcpSocket>

// A TCP socket that hands what it is given straight to the kernel whenever
// nothing of its own waits to go out, and keeps only what the kernel would
// not take.
//
// QTcpSocket copies every write into a write buffer of its own and sends it
// on the next turn of the event loop; once that buffer has been used it keeps
// a 32 kB block for good. A bot writes a few hundred bytes now and then, so
// across thousands of idle bots those blocks were most of the program's
// memory. Going straight to the kernel also saves the copy and the extra
// wake-up. Order is kept: while anything waits in the socket's own buffer,
// every later write queues behind it there. An error is left to the socket's
// own write, which reports it as before. Writes that go straight out are not
// announced by bytesWritten().
class DirectWriteSocket : public QTcpSocket {
    Q_OBJECT
  public:
    using QTcpSocket::QTcpSocket;

  protected:
    qint64 writeData(const char* data, qint64 size) override;
};
