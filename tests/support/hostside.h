#pragma once

// What a test needs from the machine it runs on beyond the program under test: the tester
// emulator and the independent readers (Python, LibreOffice, poppler) are Linux programs. A test
// of the Windows build runs under Wine, which starts those programs itself; this file is the
// only place that knows how each platform reaches them.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The path of a Linux program as this test starts it ("/usr/bin/python3").
QString hostProgram(const QString &linuxPath);

// A file of this test as the Linux programs see it: the same path on Linux, the Unix path
// that Wine maps a Windows path to under Wine.
QString hostPath(const QString &path);

// The tester emulator built for this machine as a child of the test, publishing its port as
// COM<port> of this program. Its standard output (one line per command and reply, "ready ..."
// first) reaches onOutput as it comes.
enum class TesterSignal { Kill, Freeze, Thaw, PullCable, PlugCable, Terminate };
class TesterProcess {
public:
    TesterProcess();
    ~TesterProcess();
    TesterProcess(const TesterProcess &) = delete;
    TesterProcess &operator=(const TesterProcess &) = delete;

    void onOutput(std::function<void(const QByteArray &)> handler) { m_handler = std::move(handler); }
    // Starts it with --port (and what publishes the port here) plus args; false when it did not start.
    bool start(int port, const QStringList &args);
    // Freeze stops it answering (its port stays), Thaw brings it back, PullCable and PlugCable
    // take its port away and give it back, Kill and Terminate end it.
    void signal(TesterSignal s);
    // Ends it and waits at most ms for it to be gone.
    void stop(int ms = 3000);
    bool running() const;
    // Waits at most ms for it to end by itself (or after a signal); true when it has.
    bool waitGone(int ms);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::function<void(const QByteArray &)> m_handler;
    int m_port = 0;
};

// A Linux program run to its end (the independent readers: Python with xlrd, LibreOffice,
// poppler), with input on its standard input; exitCode -1 when it did not end normally within
// timeoutMs. File paths among the arguments must be hostPath()s.
struct HostRun {
    int exitCode = -1;
    QByteArray out, err;
};
HostRun hostRun(const QString &linuxProgram, const QStringList &args, const QByteArray &input = {},
                int timeoutMs = 120000);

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

// Settings as on a machine where the program never ran: on Linux the config folder (its JSON
// store and port links) is configFolder, its JSON store removed; on Windows the store's registry
// keys (and the earlier vendor's) are removed.
void freshSettings(const QString &configFolder);

// Makes folder the user's documents folder for this process's lookups (XDG user-dirs in
// configFolder on Linux, the shell folders in the registry on Windows).
void setDocumentsFolder(const QString &configFolder, const QString &folder);

// Makes the per-user cache folder of this process (where the register keeps its index) lie
// under base: XDG_CACHE_HOME on Linux, the local application data folder in the registry on
// Windows. Returns the cache folder the program will use there.
QString setCacheBase(const QString &base);

// A file held open as Excel holds a workbook it shows: other programs may read it, but not
// write it, replace it or delete it. Windows only (share modes); Linux has no such lock, and
// held() is false there.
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
