// The page contract: the names a page can reach on the window objects `QT`
// and `Orb`. Pages are written against these names; a slot that disappears
// or is renamed breaks a page without any compile error, and a slot that
// appears unannounced widens what a page may ask of the program. The
// expected names are kept in page_contract.txt beside this test. Signals
// and what every widget brings along are not part of it.
#include "BridgeFixture.h"

#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMap>
#include <QMetaMethod>
#include <QMetaObject>
#include <QSet>
#include <QTextStream>
#include <QtTest>

#include "bridge/JSCallQT.h"
#include "ui/MainWindow.h"
#include "bridge/Orb.h"

namespace {

// Every name a page's script sees on a window object, as "Object.name".
// QtWebKit lists a QObject's slots and signals (by signature) and its
// properties.
const char kListNames[] = R"JS(
(function () {
    var names = [];
    ['QT', 'Orb'].forEach(function (object) {
        var target = window[object];
        if (!target) {
            names.push(object + ' (missing)');
            return;
        }
        for (var name in target)
            names.push(object + '.' + name);
    });
    return names.join('\n');
})()
)JS";

// What every widget brings along (close(), setStyleSheet(), geometry, ...):
// reachable today because the window object is a widget, but no page's
// business, so not part of the contract.
bool isToolkitMember(const QString &member)
{
    const QMetaObject &widget = QMainWindow::staticMetaObject;
    if (member.startsWith(QLatin1String("_q_")) || widget.indexOfProperty(member.toLatin1().constData()) >= 0)
        return true;
    const QByteArray signature = QMetaObject::normalizedSignature(member.toLatin1().constData());
    return signature.contains('(') && widget.indexOfMethod(signature.constData()) >= 0;
}

// Signals are the program's news to whoever listens; the contract is what
// a page can ask: slots and invokable methods.
bool isSignal(const QObject *object, const QString &member)
{
    const QByteArray signature = QMetaObject::normalizedSignature(member.toLatin1().constData());
    const int index = object->metaObject()->indexOfMethod(signature.constData());
    return index >= 0 && object->metaObject()->method(index).methodType() == QMetaMethod::Signal;
}

QStringList contractNames(const QString &listed, const QMap<QString, const QObject *> &objects)
{
    QStringList names;
    for (const QString &name : listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString member = name.section(QLatin1Char('.'), 1);
        const QObject *object = objects.value(name.section(QLatin1Char('.'), 0, 0));
        if (!isToolkitMember(member) && !(object && isSignal(object, member)))
            names << name;
    }
    names.sort();
    return names;
}

// The names as this run found them, for whoever has to update the list.
void keepForReview(const QStringList &names)
{
    const QString folder = qEnvironmentVariable("SWC_TEST_ARTIFACTS");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QFile file(folder + QStringLiteral("/page_contract-reached.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        file.write(names.join(QLatin1Char('\n')).toUtf8() + '\n');
}

QStringList expectedNames()
{
    QFile file(QStringLiteral(SWC_PAGE_CONTRACT));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            names << line;
    }
    names.sort();
    return names;
}

QString difference(const QStringList &from, const QStringList &to)
{
    QStringList missing = (QSet<QString>(from.begin(), from.end())
                           - QSet<QString>(to.begin(), to.end())).values();
    missing.sort();
    return missing.join(QLatin1String(", "));
}

}

class TestPageContract final : public QObject
{
    Q_OBJECT

private slots:
    void homePageReachesExactlyTheContract();
};

void TestPageContract::homePageReachesExactlyTheContract()
{
    const QStringList expected = expectedNames();
    QVERIFY2(expected.size() > 20, "the contract file is missing or nearly empty");

    BridgeFixture fixture({{QStringLiteral("gimp")}});
    QVERIFY2(fixture.isValid(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.createWindow(), qPrintable(fixture.errorString()));
    QVERIFY2(fixture.loadProbePage(), qPrintable(fixture.errorString()));

    const QMap<QString, const QObject *> objects{{QStringLiteral("Orb"), fixture.window()->orb()},
                                                 {QStringLiteral("QT"), fixture.window()->pageObject()}};
    const QStringList reached = contractNames(fixture.js(QString::fromLatin1(kListNames)).toString(), objects);
    keepForReview(reached);
    QVERIFY2(reached == expected,
             qPrintable(QStringLiteral("gone from the pages: [%1]; new to the pages: [%2]")
                            .arg(difference(expected, reached), difference(reached, expected))));
}

QTEST_MAIN(TestPageContract)
#include "test_page_contract.moc"
