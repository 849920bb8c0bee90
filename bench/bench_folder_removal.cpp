// Removing a wide folder: the update layer's removal against `rm -rf` on the same tree, a folder
// holding `count` empty folders side by side (an archive refused after unpacking thousands of
// folders leaves such a tree). The removal lists each folder once, so its time should grow with
// the count as `rm -rf` does.
//
// Usage: bench_folder_removal [count ...] [--rounds N]   (default: 1000 2000 5000, 7 rounds)
// Each round builds the tree twice, untimed, and times one removal of each, alternately; the
// ratio is taken round by round, so that a machine whose speed drifts compares like with like.
#include "updates/FolderRemoval.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

extern char **environ;

using namespace tarvex;

namespace {

void makeTree(const QByteArray &top, int count)
{
    if (::mkdir(top.constData(), 0700) != 0) {
        std::perror("mkdir");
        std::exit(1);
    }
    for (int i = 0; i < count; ++i) {
        if (::mkdir((top + "/d" + QByteArray::number(i)).constData(), 0700) != 0) {
            std::perror("mkdir");
            std::exit(1);
        }
    }
}

double removeWithFolderRemoval(const QByteArray &top)
{
    QElapsedTimer timer;
    timer.start();
    const bool removed = FolderRemoval::remove(QFile::decodeName(top));
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!removed) {
        std::fprintf(stderr, "the removal failed\n");
        std::exit(1);
    }
    return seconds;
}

double removeWithRm(const QByteArray &top)
{
    char rm[] = "rm";
    char flags[] = "-rf";
    QByteArray path = top;
    char *argv[] = {rm, flags, path.data(), nullptr};
    QElapsedTimer timer;
    timer.start();
    pid_t child = 0;
    int status = 0;
    if (::posix_spawnp(&child, "rm", nullptr, nullptr, argv, environ) != 0 ||
        ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "rm -rf failed\n");
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char *what, const QList<double> &values, const char *unit, double scale)
{
    std::printf("  %-16s min %9.3f  median %9.3f  max %9.3f %s\n", what,
                *std::min_element(values.cbegin(), values.cend()) * scale, median(values) * scale,
                *std::max_element(values.cbegin(), values.cend()) * scale, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QList<int> counts;
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            counts.append(std::max(0, std::atoi(argv[i])));
    }
    if (counts.isEmpty())
        counts = {1000, 2000, 5000};

    QTemporaryDir scratch;
    const QByteArray top = QFile::encodeName(scratch.filePath(QStringLiteral("tree")));
    for (const int count : counts) {
        QList<double> ours;
        QList<double> rm;
        QList<double> ratios;
        for (int round = 0; round < rounds; ++round) {
            makeTree(top, count);
            ours.append(removeWithFolderRemoval(top));
            makeTree(top, count);
            rm.append(removeWithRm(top));
            ratios.append(ours.last() / rm.last());
        }
        std::printf("%d empty folders side by side, %d rounds\n", count, rounds);
        report("FolderRemoval", ours, "ms", 1e3);
        report("rm -rf", rm, "ms", 1e3);
        report("ratio", ratios, "", 1);
    }
    return 0;
}
