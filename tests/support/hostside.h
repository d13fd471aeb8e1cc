#pragma once

// What a test needs from the machine it runs on beyond the program under test: the tester
// emulator and the independent readers (Python, LibreOffice, poppler) are Linux programs. A test
// of the Windows build runs under Wine, which starts those programs itself; this file is the
// only place that knows how each platform reaches them.
#include <QProcess>
#include <QString>
#include <QStringList>

// The path of a Linux program as this test starts it ("/usr/bin/python3").
QString hostProgram(const QString &linuxPath);

// A file of this test as the Linux programs see it: the same path on Linux, the Unix path
// that Wine maps a Windows path to under Wine.
QString hostPath(const QString &path);

// The tester emulator built for this machine, and the arguments that publish its port as
// COM<port> of this program ("--port N", and under Wine the prefix's dosdevices/com<N>).
QString testerProgram();
QStringList testerPortArguments(int port);

// Signals to a running emulator started with testerPortArguments(port).
enum class TesterSignal { Kill, Freeze, Thaw, PullCable, PlugCable, Terminate };
void signalTester(QProcess &process, int port, TesterSignal signal);

// A disk that takes no more than `bytes` in any one file written by this process from now on,
// standing in for a full disk (a file-size limit on Linux). Windows has no such limit: active()
// is false there and the test is left to the Linux suite.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active() const { return m_active; }

private:
    bool m_active = false;
    qint64 m_old = -1;
};

// Opens path the way Excel holds an open workbook (no sharing) until destroyed; false from
// held() where the platform has no such locks (Linux).
class FileHeldOpen {
public:
    explicit FileHeldOpen(const QString &path);
    ~FileHeldOpen();
    FileHeldOpen(const FileHeldOpen &) = delete;
    FileHeldOpen &operator=(const FileHeldOpen &) = delete;
    bool held() const { return m_handle != nullptr; }

private:
    void *m_handle = nullptr;
};

// Settings as on a machine where the program never ran: the config folder (its JSON store and port
// links) is configFolder on Linux; on Windows the store's registry keys (and the earlier
// vendor's) are removed.
void freshSettings(const QString &configFolder);

// Makes folder the user's documents folder for this process's lookups (XDG user-dirs in
// configFolder on Linux, the shell folders in the registry on Windows).
void setDocumentsFolder(const QString &configFolder, const QString &folder);
