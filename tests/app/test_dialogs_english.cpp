/*
 * Shows each small dialog under the English interface language, with the program's translation
 * installed, and checks three things: its visible text holds no CJK characters, key sentences come
 * out whole with their values filled in, and no single-line text is wider than its widget. A
 * picture of each dialog is saved. initTestCase sets the language and installs the translation
 * before any dialog is built. cleanupTestCase removes the translation and sets the language code
 * back to Chinese.
 */
#include "Screenshot.h"

#include "app/ProgramTranslations.h"
#include "base/UiLanguage.h"
#include "ui/ErrorDialog.h"
#include "ui/ProgramResources.h"
#include "ui/aboutDialog.h"
#include "ui/warningDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

// The small dialogs in an English run: the program's translation loaded as
// start-up loads it, every text English, whole sentences with their values
// in place, and no button or label that cuts its words (pictures of each
// in the test artifacts).
class TestDialogsEnglish final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void exitWarning();
    void brokenDependencies();
    void about();

private:
    // Collects one readable line per problem found. An empty list means the dialog passed; the
    // tests join the list with " | " into the failure message.
    static QStringList problemsOf(QWidget *dialog);

    ProgramTranslations m_translations;
};

namespace {
// Matches any single character in three Unicode ranges covering Han ideographs, CJK punctuation
// and fullwidth forms, so one such character anywhere in a text marks that text as untranslated.
const QRegularExpression kHan(QStringLiteral("[\\x{3400}-\\x{9fff}\\x{3000}-\\x{303f}\\x{ff00}-\\x{ffef}]"));
}

void TestDialogsEnglish::initTestCase()
{
    registerProgramResources();
    UiLanguage::setCode(QLatin1String(UiLanguage::English));
    // A failed QVERIFY in initTestCase stops the whole test class, since every check below depends
    // on translated text.
    QVERIFY(m_translations.install(QStringLiteral(SWC_PROGRAM_DIR)));
}

void TestDialogsEnglish::cleanupTestCase()
{
    m_translations.uninstall();
    UiLanguage::setCode(QLatin1String(UiLanguage::Chinese));
}

QStringList TestDialogsEnglish::problemsOf(QWidget *dialog)
{
    QStringList problems;
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        // Only what the user can see is judged, so hidden buttons and labels are skipped for both
        // the language and the width checks.
        if (!button->isVisible())
            continue;
        if (kHan.match(button->text()).hasMatch() || kHan.match(button->toolTip()).hasMatch())
            problems << QStringLiteral("Chinese: ") + button->text() + button->toolTip();
        // "Cut" means the text's pixel width in the button's own font exceeds the inside of the
        // button: a caption 90 px wide in an 80-px contents rect is reported.
        if (button->fontMetrics().horizontalAdvance(button->text()) > button->contentsRect().width())
            problems << QStringLiteral("cut: ") + button->text();
    }
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        if (kHan.match(label->text()).hasMatch())
            problems << QStringLiteral("Chinese: ") + label->text();
        // Word-wrapped labels may spread over several lines, and rich-text labels would be
        // measured with their markup counted, so only plain single-line labels get the width test.
        if (!label->wordWrap() && label->textFormat() != Qt::RichText
            && label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
            problems << QStringLiteral("cut: ") + label->text();
    }
    if (kHan.match(dialog->windowTitle()).hasMatch())
        problems << QStringLiteral("Chinese title: ") + dialog->windowTitle();
    return problems;
}

void TestDialogsEnglish::exitWarning()
{
    warningDialog dialog;
    dialog.setTaskCount(2);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The count 2 must sit inside the translated sentence, which shows the translation kept its
    // placeholder.
    QCOMPARE(dialog.shownText(), QStringLiteral("The software center has 2 tasks running. Quit anyway?"));
    const QStringList problems = problemsOf(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(" | "))));
    // saveScreenshot's empty return is taken as a failure to save the picture.
    QVERIFY(!saveScreenshot(&dialog, QStringLiteral("dialog-en-exit-warning")).isEmpty());
}

void TestDialogsEnglish::brokenDependencies()
{
    ErrorDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Only the opening words and the repair command are pinned down. On failure the whole shown
    // text is printed.
    QVERIFY2(dialog.shownText().startsWith(QLatin1String("While installing software")), qPrintable(dialog.shownText()));
    QVERIFY(dialog.shownText().contains(QLatin1String("sudo apt-get -f install")));
    const QStringList problems = problemsOf(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(" | "))));
    QVERIFY(!saveScreenshot(&dialog, QStringLiteral("dialog-en-broken-dependencies")).isEmpty());
}

void TestDialogsEnglish::about()
{
    aboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QStringList problems = problemsOf(&dialog);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral(" | "))));
    QVERIFY(!saveScreenshot(&dialog, QStringLiteral("dialog-en-about")).isEmpty());
}

QTEST_MAIN(TestDialogsEnglish)
#include "test_dialogs_english.moc"
