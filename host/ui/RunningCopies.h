#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLockFile;
class QWidget;

// Two copies of the program running from two folders look the same on the
// taskbar. Each running copy holds a lock file in the user's runtime folder;
// while any other copy holds one too, the window's caption ends with the
// copy's own program folder ("Quorvil v1.0 build 0 - /home/ann/bots"), and it
// goes back to the plain caption when the other copies are gone.
class RunningCopies : public QObject {
    Q_OBJECT
  public:
    // Watches for the window's life; `caption` is its caption without the folder.
    static RunningCopies* Watch(QWidget* window, const QString& caption,
                                const QString& programFolder);
    ~RunningCopies() override;

    // Copies of the program running now, this one included.
    int count();

  private:
    RunningCopies(QWidget* window, QString caption, QString programFolder);
    void update();

    QWidget* m_window;
    QString m_caption;
    QString m_folder;
    QString m_dir;
    std::unique_ptr<QLockFile> m_own;
};
