// What the icons add to `swcenter-catalogue --from-apt`: the median wall and
// CPU time of runs without icons (--no-icons), with icons into an empty
// program directory, and with icons again (every icon unchanged), on this
// machine's own desktop entries and AppStream cache, then on a made-up root
// (SWC_CATALOGUE_ROOT) whose AppStream cache holds an icon for many
// packages of the catalogue, as a desktop with Debian's DEP-11 icons has.
//
//   bench_catalogue_icons [repeats=7] [made-up-icons=6000] [installed-apps=100]
//   bench_catalogue_icons --make-root <dir> [made-up-icons] [installed-apps]
//       only builds the made-up root in <dir> (to profile one run by hand)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVector>

#include <sys/resource.h>

#include <algorithm>

namespace {

struct Timing
{
    double wallMs;
    double cpuMs;
};

double childCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

Timing runTool(const QString &root, const QString &programDir, bool icons)
{
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!root.isEmpty())
        environment.insert(QStringLiteral("SWC_CATALOGUE_ROOT"), root);
    tool.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("--from-apt"), programDir};
    if (!icons)
        arguments << QStringLiteral("--no-icons");
    const double cpuBefore = childCpuMs();
    QElapsedTimer timer;
    timer.start();
    tool.start(QStringLiteral(SWC_CATALOGUE_TOOL), arguments);
    if (!tool.waitForFinished(600000) || tool.exitCode() != 0)
        qFatal("swcenter-catalogue failed: %s", tool.readAllStandardError().constData());
    return {timer.nsecsElapsed() / 1e6, childCpuMs() - cpuBefore};
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A picture with some texture, so its PNG is about as large as a real icon's.
void writePicture(const QString &path, int side, int seed)
{
    QImage image(side, side, QImage::Format_ARGB32);
    quint32 noise = 2654435761u * quint32(seed + 1);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int edge = qMin(qMin(x, y), qMin(side - 1 - x, side - 1 - y));
            image.setPixel(x, y, qRgba((x * 4 + seed) & 255, (y * 4) & 255, (noise >> 24) & 63,
                                       edge < side / 16 ? 0 : 255));
        }
    }
    QDir().mkpath(QFileInfo(path).path());
    if (!image.save(path, "PNG"))
        qFatal("cannot write %s", qPrintable(path));
}

QStringList catalogueNames(const QString &programDir)
{
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("names"));
        db.setDatabaseName(programDir + QStringLiteral("/softwarecenter2.db"));
        db.open();
        QSqlQuery query(QStringLiteral("select software from isoftware order by id"), db);
        while (query.next())
            names << query.value(0).toString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("names"));
    return names;
}

// AppStream icons for `icons` packages spread over the catalogue (64x64,
// and 128x128 for every second one), and `installed` of them installed with
// a desktop entry and a hicolor icon in 48x48, 64x64 and 256x256.
void buildRoot(const QString &root, const QStringList &names, int icons, int installed)
{
    const int step = qMax(1, names.size() / qMax(1, icons));
    const QString cache = root + QStringLiteral("/var/lib/swcatalog/icons/debian-bookworm-main/");
    for (int i = 0, made = 0; i < names.size() && made < icons; i += step, ++made) {
        const QString &name = names.at(i);
        writePicture(cache + QStringLiteral("64x64/%1_%1.png").arg(name), 64, made);
        if (made % 2 == 0)
            writePicture(cache + QStringLiteral("128x128/%1_%1.png").arg(name), 128, made);
        if (made >= installed)
            continue;
        writeFile(root + QStringLiteral("/var/lib/dpkg/info/%1.list").arg(name),
                  "/.\n/usr\n/usr/share/applications\n/usr/share/applications/" + name.toUtf8() + ".desktop\n");
        writeFile(root + QStringLiteral("/usr/share/applications/%1.desktop").arg(name),
                  "[Desktop Entry]\nType=Application\nName=x\nIcon=" + name.toUtf8() + "-app\n");
        for (int side : {48, 64, 256})
            writePicture(root + QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/%2-app.png").arg(side).arg(name),
                         side, made);
    }
}

void measure(const QString &label, const QString &root, int repeats)
{
    QVector<double> wall[3], cpu[3];
    QTemporaryDir repeated;
    runTool(root, repeated.path(), true); // the icons the repeated runs find unchanged
    for (int i = 0; i < repeats; ++i) {
        QTemporaryDir plain, fresh;
        const Timing timings[3] = {runTool(root, plain.path(), false), runTool(root, fresh.path(), true),
                                   runTool(root, repeated.path(), true)};
        for (int k = 0; k < 3; ++k) {
            wall[k] << timings[k].wallMs;
            cpu[k] << timings[k].cpuMs;
        }
    }
    const int written = QDir(repeated.path() + QStringLiteral("/data/images"))
                            .entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    QTextStream out(stdout);
    out << label << ": " << written << " icons, median of " << repeats << " runs (ms)\n";
    const char *names[3] = {"--no-icons", "icons, empty folder", "icons, all unchanged"};
    for (int k = 0; k < 3; ++k) {
        out << QStringLiteral("  %1 wall %2 (+%3)  cpu %4 (+%5)\n")
                   .arg(QLatin1String(names[k]), -22)
                   .arg(median(wall[k]), 7, 'f', 0)
                   .arg(median(wall[k]) - median(wall[0]), 5, 'f', 0)
                   .arg(median(cpu[k]), 7, 'f', 0)
                   .arg(median(cpu[k]) - median(cpu[0]), 5, 'f', 0);
    }
    out.flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString keptRoot;
    if (args.size() > 2 && args.at(1) == QLatin1String("--make-root")) {
        keptRoot = args.at(2);
        args.removeAt(1);
        args[1] = QStringLiteral("0");
    }
    const int repeats = args.size() > 1 ? args.at(1).toInt() : 7;
    const int icons = args.size() > 2 ? args.at(2).toInt() : 6000;
    const int installed = args.size() > 3 ? args.at(3).toInt() : 100;

    QTemporaryDir program, root;
    runTool(QString(), program.path(), false);
    const QString rootPath = keptRoot.isEmpty() ? root.path() : keptRoot;
    buildRoot(rootPath, catalogueNames(program.path()), icons, installed);
    if (!keptRoot.isEmpty())
        return 0;
    measure(QStringLiteral("this machine"), QString(), repeats);
    measure(QStringLiteral("made-up root (%1 AppStream icons, %2 installed applications)").arg(icons).arg(installed),
            rootPath, repeats);
    return 0;
}
