/*
 * Checks the resources compiled into the program. Each image must load from its ':/' path at an
 * exact pixel size. The bundled style sheet must apply to a main window, its status bar and a menu
 * without Qt logging any warning. The test checks the sheet's [told] selector by rendering a
 * button named max and comparing it pixel for pixel with plain buttons that draw the two candidate
 * images. It also reads back the colour and font each named status-bar widget receives.
 * initTestCase registers the resources before any test runs, so every later QFile or QImage lookup
 * under ':/' can find them.
 */
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

// The resources compiled into the program: every image the window, the
// dialogs and the tray use, and the style sheet whose property selectors
// drive the window buttons and the status bar.
class ResourcesTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void imagesLoad_data();
    void imagesLoad();
    void styleSheetParses();
    void maximiseButtonFollowsTold();
    void statusBarWidgets_data();
    void statusBarWidgets();

private:
    static QString styleSheet();
    static QImage render(QPushButton *button);
};

static void initResources()
{
    // The resources live in the static core library; referencing them here
    // links them in, as the program's main() does.
    Q_INIT_RESOURCE(resources);
}

// Holds the messages caught while collectWarnings is installed. styleSheetParses clears it before
// installing the handler and expects it to be empty afterwards.
static QStringList g_warnings;

// Message handler that keeps every message except debug and info, so warnings, criticals and more
// severe messages end up in g_warnings. It does not pass them on to the previous handler, so
// nothing is printed while it is installed.
static void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

void ResourcesTest::initTestCase()
{
    // Runs once before any test function. Without it, no ':/' path resolves and every image row
    // fails with a null image.
    initResources();
}

// Gives an empty string when the resource cannot be opened. styleSheetParses then fails on its
// contains() check instead of applying no style without notice.
QString ResourcesTest::styleSheet()
{
    QFile file(QStringLiteral(":/qss/style.qss"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Polishing first applies the style sheet's rules before the grab. Converting to ARGB32 puts grabs
// from different buttons into one format, so QImage comparison is by pixel values.
QImage ResourcesTest::render(QPushButton *button)
{
    button->ensurePolished();
    return button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

void ResourcesTest::imagesLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");

    // Shared sizes: 26x22 for the title-bar buttons and their hover images, 16x16 for menu icons.
    const QSize windowButton(26, 22);
    const QSize menuIcon(16, 16);
    QTest::newRow("about") << ":/img/about.png" << QSize(420, 280);
    QTest::newRow("about_logo") << ":/img/about_logo.png" << QSize(26, 20);
    QTest::newRow("big") << ":/img/big.png" << windowButton;
    QTest::newRow("big_hover") << ":/img/big_hover.png" << windowButton;
    QTest::newRow("bottom_bg") << ":/img/bottom_bg.gif" << QSize(8, 24);
    QTest::newRow("btn_c") << ":/img/btn_c.png" << QSize(80, 28);
    QTest::newRow("checkbox") << ":/img/checkbox.png" << QSize(48, 48);
    QTest::newRow("close") << ":/img/close.png" << windowButton;
    QTest::newRow("close_hover") << ":/img/close_hover.png" << windowButton;
    QTest::newRow("copy") << ":/img/copy.png" << menuIcon;
    QTest::newRow("cut") << ":/img/cut.png" << menuIcon;
    QTest::newRow("feedback") << ":/img/feedback.png" << menuIcon;
    QTest::newRow("hide") << ":/img/hide.png" << menuIcon;
    QTest::newRow("local") << ":/img/local.png" << menuIcon;
    QTest::newRow("log") << ":/img/log.png" << QSize(32, 32);
    QTest::newRow("logo") << ":/img/logo.png" << QSize(64, 64);
    QTest::newRow("logo_b") << ":/img/logo_b.png" << QSize(190, 56);
    // Same file as the row above, spelled without the slash after the colon as the form names it.
    // The row requires that spelling to load the same 190x56 image.
    QTest::newRow("logo_b as the form names it") << ":img/logo_b.png" << QSize(190, 56);
    QTest::newRow("m01") << ":/img/m01.png" << QSize(32, 32);
    QTest::newRow("m02") << ":/img/m02.png" << QSize(32, 32);
    QTest::newRow("m03") << ":/img/m03.png" << QSize(32, 32);
    QTest::newRow("middle") << ":/img/middle.png" << windowButton;
    QTest::newRow("middle_hover") << ":/img/middle_hover.png" << windowButton;
    QTest::newRow("offline") << ":/img/offline.png" << menuIcon;
    QTest::newRow("online") << ":/img/online.png" << menuIcon;
    QTest::newRow("orbabout") << ":/img/orbabout.png" << menuIcon;
    QTest::newRow("paste") << ":/img/paste.png" << menuIcon;
    QTest::newRow("pix") << ":/img/pix.png" << QSize(4, 4);
    QTest::newRow("pix_b") << ":/img/pix_b.png" << QSize(4, 78);
    QTest::newRow("pop") << ":/img/pop.png" << QSize(22, 16);
    QTest::newRow("quit") << ":/img/quit.png" << menuIcon;
    QTest::newRow("search_bg") << ":/img/search_bg.png" << QSize(196, 28);
    QTest::newRow("setting_bg") << ":/img/setting_bg.png" << QSize(400, 260);
    QTest::newRow("setting_other") << ":/img/setting_other.png" << QSize(20, 20);
    QTest::newRow("setting_update") << ":/img/setting_update.png" << QSize(20, 20);
    QTest::newRow("show") << ":/img/show.png" << menuIcon;
    QTest::newRow("small") << ":/img/small.png" << windowButton;
    QTest::newRow("small_hover") << ":/img/small_hover.png" << windowButton;
    QTest::newRow("starting") << ":/img/starting.png" << QSize(500, 300);
    QTest::newRow("systemtray") << ":/img/systemtray.png" << QSize(24, 24);
    QTest::newRow("systemtray_update") << ":/img/systemtray_update.png" << QSize(24, 24);
}

void ResourcesTest::imagesLoad()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    // Loading through QImage makes a path missing from the resources and an image that cannot be
    // decoded both show up as a null image. The path is printed on failure.
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    QCOMPARE(image.size(), size);
}

void ResourcesTest::styleSheetParses()
{
    const QString sheet = styleSheet();
    // Proves the sheet was read and holds the told selector before anything is styled with it.
    QVERIFY(sheet.contains(QStringLiteral("QPushButton#max[told=\"true\"]")));

    // Builds the widgets the sheet styles by name or type: the max button, the statuslabel label
    // in the status bar, and a menu with one action. Their rules are then matched and parsed.
    QMainWindow window;
    auto *max = new QPushButton(&window);
    max->setObjectName(QStringLiteral("max"));
    auto *label = new QLabel(QStringLiteral("联网"), &window);
    label->setObjectName(QStringLiteral("statuslabel"));
    window.statusBar()->addPermanentWidget(label);
    QMenu menu(&window);
    menu.addAction(QStringLiteral("关于(&A)"));

    g_warnings.clear();
    // The handler is installed only around applying, polishing and painting. The old handler is
    // restored before QCOMPARE so the test's own failure output is not swallowed.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    window.setStyleSheet(sheet);
    window.ensurePolished();
    max->ensurePolished();
    label->ensurePolished();
    menu.ensurePolished();
    // Grabbing paints the status bar and the menu, so rules used only while painting are exercised
    // too, and any warning they log is caught.
    window.statusBar()->grab();
    menu.grab();
    qInstallMessageHandler(previous);
    QCOMPARE(g_warnings, QStringList());
}

void ResourcesTest::maximiseButtonFollowsTold()
{
    QWidget window;
    // The sheet is set on the parent before the button exists, so the button gets it as a child.
    window.setStyleSheet(styleSheet());
    auto *max = new QPushButton(&window);
    max->setObjectName(QStringLiteral("max"));
    // Matches the size of the reference buttons, so both grabs have identical dimensions and can
    // be compared.
    max->setFixedSize(26, 22);

    // References: the same button drawing each image directly.
    QWidget plain;
    // Each reference is a button with no border, padding or background that draws only the given
    // image. It shows what max should look like when the sheet picks that image.
    const auto reference = [&](const char *image) {
        auto *button = new QPushButton(&plain);
        button->setFixedSize(26, 22);
        button->setStyleSheet(QStringLiteral("border: none; padding: 0px; background-color: transparent;"
                                             "image: url(%1);").arg(QLatin1String(image)));
        return render(button);
    };
    const QImage big = reference(":/img/big.png");
    const QImage middle = reference(":/img/middle.png");
    // If both images rendered alike, the comparisons below could not tell which rule matched.
    QVERIFY(big != middle);

    // With no told property set, the sheet must draw big.png.
    QCOMPARE(render(max), big);

    max->setProperty("told", true);
    // Re-applying the sheet after the property changes makes Qt evaluate the [told="true"]
    // selector again. Changing the property alone does not restyle the button.
    window.setStyleSheet(styleSheet());
    QCOMPARE(render(max), middle);

    // Setting the property back to false must bring back big.png, so the rule depends on the value
    // true and not merely on the property existing.
    max->setProperty("told", false);
    window.setStyleSheet(styleSheet());
    QCOMPARE(render(max), big);
}

void ResourcesTest::statusBarWidgets_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isButton");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("underline");

    // The two version widgets must get the lighter 157,148,148 and the rest 76,67,67. Only
    // aptTask_button is underlined.
    const QColor text(76, 67, 67);
    const QColor version(157, 148, 148);
    QTest::newRow("versionLabel") << "versionLabel" << false << version << false;
    QTest::newRow("versionvalue") << "versionvalue" << false << version << false;
    QTest::newRow("statuslabel") << "statuslabel" << false << text << false;
    QTest::newRow("progressbar") << "progressbar" << false << text << false;
    QTest::newRow("aptTask_button") << "aptTask_button" << true << text << true;
    QTest::newRow("statusimage") << "statusimage" << true << text << false;
}

void ResourcesTest::statusBarWidgets()
{
    QFETCH(QString, name);
    QFETCH(bool, isButton);
    QFETCH(QColor, color);
    QFETCH(bool, underline);

    QMainWindow window;
    // Each row gets the widget type its name is styled as: a push button or a label.
    QWidget *widget = isButton ? static_cast<QWidget *>(new QPushButton(QStringLiteral("任务管理")))
                               : new QLabel(QStringLiteral("当前版本："));
    widget->setObjectName(name);
    // The widget sits in the status bar as in the program. The sheet is then set on the window and
    // reaches the widget as a descendant.
    window.statusBar()->addPermanentWidget(widget);
    window.setStyleSheet(styleSheet());
    widget->ensurePolished();

    // Buttons paint their text with ButtonText and labels with WindowText, so the colour is read
    // from the role each widget actually draws with.
    const QPalette::ColorRole role = isButton ? QPalette::ButtonText : QPalette::WindowText;
    QCOMPARE(widget->palette().color(role), color);
    // Every status-bar widget must end up at 9 points in the family the sheet names, whatever its
    // type.
    QCOMPARE(widget->font().pointSize(), 9);
    QCOMPARE(widget->font().family(), QStringLiteral("文泉驿正黑"));
    QCOMPARE(widget->font().underline(), underline);
}

QTEST_MAIN(ResourcesTest)
#include "tst_resources.moc"
