// Puts a prepared version of an installation in use once the application has quit:
//
//   tarvex-update-helper <root> <executable> <from-version> <to-version> <pid> [<launch-limit>]
//
// It waits for process <pid> (the application that started it) to end, points `current` at the
// new version, starts the new build and waits for it to say it came up. When the new build
// exits, reports another version or stays silent too long, `current` goes back to the previous
// version and that is started again. <launch-limit> (whole seconds) may shorten the wait for the
// new build, never lengthen it. It is run from the running build, never from the
// downloaded one, so nothing new runs before the switch has been decided.
#include "updates/Installation.h"
#include "updates/UpdateFailure.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvex;

namespace {

// How long the application may take to quit, and the new build to come up, in seconds.
constexpr int quitLimit = 60;
constexpr int launchLimit = 60;

double monotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool waitForExit(pid_t pid)
{
    const double deadline = monotonicNow() + quitLimit;
    while (pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM)) {
        if (monotonicNow() > deadline)
            return false;
        ::usleep(50 * 1000);
    }
    return true;
}

// Starts the program in a session of its own; with `confirmation`, the program gets the write end
// of a pipe as descriptor 3 and its number in the environment.
pid_t launch(const QString &program, int confirmation)
{
    const QByteArray path = QFile::encodeName(program);
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    ::setsid();
    if (confirmation >= 0) {
        if (confirmation != 3) {
            ::dup2(confirmation, 3);
            ::close(confirmation);
        } else {
            ::fcntl(3, F_SETFD, 0);
        }
        ::setenv(Installation::confirmationVariable.toLatin1().constData(), "3", 1);
    } else {
        ::unsetenv(Installation::confirmationVariable.toLatin1().constData());
    }
    char *const arguments[] = {const_cast<char *>(path.constData()), nullptr};
    ::execv(path.constData(), arguments);
    ::_exit(127);
}

// Starts the new build and reads what it reports until it closes the pipe; true when it named
// `version` in time.
bool launchAndConfirm(const QString &program, const QString &version, int limit)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const pid_t child = launch(program, pipeEnds[1]);
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return false;
    }
    QByteArray reported;
    bool closed = false;
    const double deadline = monotonicNow() + limit;
    while (!closed && reported.size() < 256) {
        const double left = deadline - monotonicNow();
        if (left <= 0)
            break;
        pollfd wait{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left * 1000) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[256];
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            closed = true;
        else
            reported.append(buffer, count);
    }
    ::close(pipeEnds[0]);
    const bool confirmed = closed && QString::fromUtf8(reported).trimmed() == version;
    if (!confirmed) {
        // A build that hangs or lies is stopped before the previous one starts again.
        ::kill(-child, SIGKILL);
        ::kill(child, SIGKILL);
    }
    // Reap it when it has ended already; a confirmed build keeps running after this helper.
    ::waitpid(child, nullptr, WNOHANG);
    return confirmed;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 7) {
        std::fputs("usage: tarvex-update-helper <root> <executable> <from> <to> <pid> [<limit>]\n",
                   stderr);
        return 64;
    }
    int limit = launchLimit;
    if (argc == 7) {
        bool valid = false;
        const int asked = QByteArray(argv[6]).toInt(&valid);
        if (!valid || asked < 1)
            return 64;
        limit = std::min(asked, launchLimit);
    }
    const Installation installation(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]));
    const QString from = QString::fromUtf8(argv[3]);
    const QString to = QString::fromUtf8(argv[4]);
    const pid_t application = pid_t(QByteArray(argv[5]).toLongLong());

    if (!waitForExit(application))
        return 2; // the application is still running: nothing is changed
    try {
        installation.switchTo(to);
    } catch (const UpdateFailure &) {
        launch(installation.currentProgram(), -1);
        return 3;
    }
    if (launchAndConfirm(installation.currentProgram(), to, limit))
        return 0;
    try {
        installation.switchTo(from);
    } catch (const UpdateFailure &) {
        return 4;
    }
    launch(installation.currentProgram(), -1);
    return 1;
}
