#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

// The test program started again as a child with `arguments`, for a test
// that kills it; true once the child has said "ready" on its standard output.
inline bool StartChild(QProcess& child, const QStringList& arguments) {
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(arguments);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    if (!child.waitForStarted(10000))
        return false;
    while (!child.canReadLine())
        if (!child.waitForReadyRead(30000))
            return false;
    return child.readLine() == "ready\n";
}
