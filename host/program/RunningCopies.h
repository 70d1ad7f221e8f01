#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLockFile;

// Two copies of the program running from two folders look the same on the
// taskbar. Each running copy holds a lock file in the user's runtime folder;
// while any other copy holds one too, the window's caption ends with the
// copy's own program folder ("Quorvil v1.0 build 0 - /home/ann/bots"), and it
// goes back to the plain caption when the other copies are gone. The
// window shows the caption it is given.
class RunningCopies : public QObject {
    Q_OBJECT
  public:
    // `caption` is the window's caption without the folder.
    RunningCopies(QString caption, const QString& programFolder, QObject* parent = nullptr);
    ~RunningCopies() override;

    // Copies of the program running now, this one included.
    int count();
    // The caption the window shows now.
    QString caption() const { return m_shown; }

  signals:
    void captionChanged(const QString& caption);

  private:
    void update();

    QString m_caption;
    QString m_folder;
    QString m_dir;
    QString m_shown;
    std::unique_ptr<QLockFile> m_own;
};
