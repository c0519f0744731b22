// The package and repository descriptions: the areas and rows of a chain of
// versions, of a group and of an installed package, the Show buttons before
// and after a real file-list load, the dialog held open while that load
// runs, sizing and emptying between descriptions, and the repository dialog
// with its kivrel password masked, closed by Return and browsing only on
// its own button.
//
// The interpreter's header (through the engine's) comes before the C++
// library's.
#include "tests/app/mainwindow_test.h"

#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStyle>
#include <QTest>
#include <QTextEdit>

#include "app/packagetable/describe/dialog.h"
#include "app/packagetable/describe/repodialog.h"
#include "common/browserrecorder.h"
#include "engine/passwordmask.h"
#include "foundation/sizing.h"
#include "foundation/textdialog.h"
#include "repos/kivrel.h"
#include "tests/app/packagetable/packagetable_test.h"

using namespace PackageTableTesting;
using PackageTable::Describe::Dialog;
using PackageTable::Describe::Instance::RepoDialog;
using Rows = QList<QStringList>;

namespace
{

const QString mustLoadText = QStringLiteral("Show (must load extra data)");
const QString mustLoad = "[" + mustLoadText + "]";

// Runs its steps in turn from a timer, which also fires inside modal
// dialogs and the engine's waits. A step gets the active modal widget and
// answers whether it is done. When time is up the test fails and every
// modal widget is hidden, so that nothing hangs.
class ModalScript : public QObject
{
public:
    using Step = std::function<bool(QWidget* modal)>;

    explicit ModalScript(QList<Step> steps) : steps(std::move(steps))
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (clock.elapsed() > 60000) {
                timedOut = true;
                if (modal)
                    modal->hide();
            } else if (!this->steps.isEmpty() && this->steps.first()(modal)) {
                this->steps.removeFirst();
            }
        });
        clock.start();
        timer.start(10);
    }

    bool finished() const { return steps.isEmpty() && !timedOut; }

private:
    QList<Step> steps;
    bool timedOut = false;
    QElapsedTimer clock;
    QTimer timer;
};

// A step that waits for a modal widget of type T and acts on it.
template <typename T>
ModalScript::Step on(std::function<void(T*)> act)
{
    return [act](QWidget* modal) {
        T* widget = dynamic_cast<T*>(modal);
        if (widget)
            act(widget);
        return widget != nullptr;
    };
}

void describe(PackageTable::Model* model, int row, QWidget* parent, QList<ModalScript::Step> steps)
{
    ModalScript script(std::move(steps));
    model->describe(model->index(row, PackageTable::Model::NameColumn), parent);
    EXPECT_TRUE(script.finished()) << "the dialogs did not go as scripted";
}

// The version areas of a description, in layout order; its first label is
// the name heading.
QList<QScrollArea*> areasOf(QDialog* dialog)
{
    return dialog->findChildren<QScrollArea*>();
}

void itemTexts(QLayoutItem* item, QStringList& parts)
{
    if (auto* label = qobject_cast<QLabel*>(item->widget()))
        parts << label->text();
    else if (auto* button = qobject_cast<QPushButton*>(item->widget()))
        parts << "[" + button->text() + "]";
    for (int i = 0; item->layout() && i < item->layout()->count(); ++i)
        itemTexts(item->layout()->itemAt(i), parts);
}

// Each row of the widget's grid as its texts joined by blanks, a button as
// "[text]".
QStringList gridRows(QWidget* widget)
{
    QGridLayout* grid = widget->findChild<QGridLayout*>();
    QStringList rows;
    for (int row = 0; grid && row < grid->rowCount(); ++row) {
        QStringList parts;
        QLayoutItem* label = grid->itemAtPosition(row, 0);
        itemTexts(label, parts);
        if (grid->itemAtPosition(row, 1) != label)
            itemTexts(grid->itemAtPosition(row, 1), parts);
        rows << parts.join(' ');
    }
    return rows;
}

Rows rowsOf(QDialog* dialog)
{
    Rows rows;
    for (QScrollArea* area : areasOf(dialog))
        rows << gridRows(area->widget());
    return rows;
}

// The dialog's own Close button, the last it makes.
QPushButton* closeButtonOf(QDialog* dialog)
{
    return dialog->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly).last();
}

// Each row's label, or the header.
QStringList labelsOf(const QStringList& rows)
{
    QStringList labels;
    for (const QString& row : rows)
        labels << row.section(':', 0, 0);
    return labels;
}

// Pressed once control is back in an event loop: the press opens a modal
// dialog or waits for a worker, which the script's timer must not be inside.
void pressLater(QPushButton* button)
{
    QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
}

class DescribeTest : public PackageTableTest
{
protected:
    // Describes the row, presses the Details button of its first area,
    // hands the next modal widget to the step and closes the description.
    template <typename T>
    void details(int row, std::function<void(T*)> step)
    {
        describe(model.get(), row, parent.get(),
                 {on<Dialog>([](Dialog* d) { pressLater(areasOf(d)[0]->findChild<QPushButton*>()); }),
                  on<T>(step), on<Dialog>([](Dialog* d) { d->accept(); })});
    }

    std::unique_ptr<QWidget> parent = std::make_unique<QWidget>();
};

}

TEST_F(DescribeTest, AChainShowsOneAreaPerVersionAndTheNextDescriptionOnlyItsOwn)
{
    Package::Entry* head = add({"kuv-kernel", "3.0-1", Package::Updatable, Package::Ordinary, 3000,
                                1300000000, "updates"});
    head->next = makeEntry({"kuv-kernel", "2.0-1", Package::Installed, Package::Ordinary, 2000,
                            1200000000, "installed"});
    head->next->next = makeEntry({"kuv-kernel", "1.0-1", Package::Installed, Package::Ordinary,
                                  1000, 1100000000, "installed"});
    add({"kuv-tool", "1.0-1", Package::Installed, Package::Suite, 500, 1000000000, "installed",
         "noarch"});

    Dialog* first = nullptr;
    Rows rows;
    describe(model.get(), 0, parent.get(), {on<Dialog>([&](Dialog* d) {
        first = d;
        rows = rowsOf(d);
        EXPECT_EQ(d->windowTitle(), "KUV Package Description");
        EXPECT_EQ(d->findChild<QLabel*>()->text(), "kuv-kernel");
        EXPECT_EQ(d->size(), d->sizeHint().boundedTo(Sizing::screenCap(d)));
        d->reject();
    })});
    // The head with the rows this engine (no yum objects) can give, then
    // the installed versions in chain order.
    EXPECT_EQ(rows, Rows({{"Available for update", "Kind: Ordinary package", "Version: 3.0-1",
                           "Repository: updates [Details]", "Architecture: x86_64", "Size: 3000b",
                           "Build Time: t1300000000", "Files: " + mustLoad,
                           "Change Log: " + mustLoad},
                          {"Installed", "Version: 2.0-1", "Size: 2000b", "Build Time: t1200000000",
                           "Files: [Show]", "Change Log: [Show]"},
                          {"Installed", "Version: 1.0-1", "Size: 1000b", "Build Time: t1100000000",
                           "Files: [Show]", "Change Log: [Show]"}}));
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(areasOf(first).isEmpty());
    const int firstHeight = first->height();

    // The same dialog, with the installed suite alone, sized for it.
    describe(model.get(), 1, parent.get(), {on<Dialog>([&](Dialog* d) {
        EXPECT_EQ(d, first);
        rows = rowsOf(d);
        EXPECT_EQ(d->findChild<QLabel*>()->text(), "kuv-tool");
        EXPECT_EQ(d->size(), d->sizeHint().boundedTo(Sizing::screenCap(d)));
        EXPECT_LT(d->height(), firstHeight);
        QTest::keyClick(d, Qt::Key_Escape);
    })});
    EXPECT_EQ(rows, Rows({{"Installed", "Kind: Suite of packages", "Version: 1.0-1",
                           "Architecture: noarch", "Size: 500b", "Build Time: t1000000000",
                           "Files: [Show]", "Change Log: [Show]"}}));
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(parent->findChildren<Dialog*>(), QList<Dialog*>({first}));
}

TEST_F(DescribeTest, DetailsShowsTheSectionWithItsPasswordMaskedOrSaysNoneHasTheIdentifier)
{
    add({"kuv-remote", "1.0-1", Package::Available, Package::Ordinary, 1, 1, "remote"});
    add({"kuv-lost", "1.0-1", Package::Available, Package::Ordinary, 1, 1, "nowhere"});
    QList<YumRepoEnabled> repoEnabled;
    QHash<QString, bool> used;
    YumConfIO conf(repoEnabled, used);
    Repo::Entry remote;
    remote.id = "remote";
    remote.name = "Remote packages";
    // A third segment with a password of its own, which must not show either.
    const QString password = QString::fromUtf8("пароль");
    remote.baseurl = Repo::Kivrel::replaceAuth("http://h/kivrel?l=&s=&path=a\nhttp://h/kivrel?l=&s=&path=b",
                                               "login", QString::fromUtf8("Żaneta"), "secret", password)
                     + "\nhttp://h/kivrel?k=x&s=other%20one&path=c";
    remote.mirrorlist = "http://mirror:other@mirrors/list?repo=remote";
    conf.entries << Repo::Entry() << remote;
    model->setYumConfIO(&conf);

    QStringList rows;
    QStringList labels;
    details<RepoDialog>(0, [&](RepoDialog* repo) {
        EXPECT_EQ(repo->windowTitle(), "KUV Repository Description");
        rows = gridRows(repo);
        for (QLabel* label : repo->findChildren<QLabel*>())
            labels << label->text();
        repo->reject();
    });
    // Keys and user as stored, the password as long as it is in characters.
    const QChar dot(qApp->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter));
    const QString segment = "/kivrel?login=%c5%bbaneta&secret=" + QString(6, dot) + "&path=";
    EXPECT_EQ(rows, QStringList({"Name: Remote packages",
                                 "URLs: http://h" + segment + "a\nhttp://h" + segment + "b\nhttp://h"
                                     + segment + "c",
                                 "Mirror list URL: http://mirror:" + PasswordMask::hidden()
                                     + "@mirrors/list?repo=remote"}));
    for (const QString& text : labels) {
        EXPECT_FALSE(text.contains(password) || text.contains("other")
                     || text.contains(Repo::Kivrel::percentEncode(password), Qt::CaseInsensitive))
            << text.toStdString();
    }

    QStringList boxes;
    details<QMessageBox>(1, [&](QMessageBox* box) {
        boxes << box->windowTitle() + ": " + box->text();
        box->accept();
    });
    EXPECT_EQ(boxes, QStringList({"Error: No configured repository has the identifier \"nowhere\"."}));
}

TEST(RepoDialogTest, EmptyValuesAreLeftOutAndHidingEmptiesTheDialog)
{
    RepoDialog dialog(nullptr, nullptr);
    Repo::Entry plain;
    plain.id = "plain";
    plain.baseurl = "file:///srv/repo/$basearch\nhttp://example.org/kivrel/x?y";
    dialog.config(plain);
    EXPECT_EQ(gridRows(&dialog), QStringList({"URLs: " + plain.baseurl}));

    dialog.show();
    dialog.hide();
    EXPECT_EQ(dialog.findChild<QGridLayout*>(), nullptr);
    Repo::Entry mirrored;
    mirrored.id = "mirrored";
    mirrored.name = "Mirrored";
    mirrored.mirrorlist = "https://m.example.org/kivrel?u=me&p=%2a%26x&path=list";
    dialog.config(mirrored);
    const QChar dot(dialog.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter));
    EXPECT_EQ(gridRows(&dialog),
              QStringList({"Name: Mirrored", "Mirror list URL: https://m.example.org/kivrel?u=me&p="
                                                 + QString(3, dot) + "&path=list"}));
}

TEST(RepoDialogTest, ReturnClosesTheDialogAndOnlyBrowseStartsTheBrowser)
{
    BrowserRecorder browser;
    ASSERT_TRUE(browser.ok());
    RepoDialog dialog(nullptr, nullptr);
    auto showActive = [&dialog] {
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        return QTest::qWaitForWindowActive(&dialog);
    };

    // Return, pressed where the focus is when the dialog opens, dismisses it.
    Repo::Entry returned;
    returned.id = "returned";
    returned.baseurl = "file:///return";
    dialog.config(returned);
    ASSERT_TRUE(showActive());
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &dialog, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Alt+B browses and leaves the dialog open; the one start recorded is
    // this one.
    Repo::Entry browsed;
    browsed.id = "browsed";
    browsed.baseurl = "file:///browse";
    dialog.config(browsed);
    ASSERT_TRUE(showActive());
    // A mnemonic clicks its button from a timer.
    QTest::keyClick(&dialog, Qt::Key_B, Qt::AltModifier);
    QElapsedTimer clock;
    clock.start();
    while (browser.count() == 0 && clock.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(browser.next().toStdString(), "file:///browse");
    EXPECT_EQ(browser.count(), 1);
    dialog.hide();
}

namespace
{

int sandboxRow(YumIO& io, const QString& name, Package::Kind kind)
{
    for (int row = 0; row < io.count(); ++row) {
        if (io[row]->name == name && io[row]->kind == kind)
            return row;
    }
    return -1;
}

}

TEST_F(MainWindowSandboxTest, AGroupShowsItsNonEmptyListsAndAKernelItsThreeVersions)
{
    ASSERT_TRUE(sandbox.fillKivrelCredentials());
    ASSERT_TRUE(sandbox.startKivrelServer());
    ASSERT_TRUE(start());
    const int group = sandboxRow(*engine(), "KUV Applications", Package::Group);
    ASSERT_GE(group, 0);
    Rows rows;
    describe(MainWindowTestAccess::model(*window), group, window.get(), {on<Dialog>([&](Dialog* d) {
        rows = rowsOf(d);
        d->accept();
    })});
    EXPECT_EQ(rows, Rows({{"Available for installation", "Kind: Group of packages",
                           "Mandatory Packages: kuv-app", "Default Packages: kuv-docs",
                           "Conditional Packages: kuv-suite"}}));

    // The install-only kernel: the update and both installed versions.
    const int kernel = sandboxRow(*engine(), "kuv-kernel", Package::Ordinary);
    ASSERT_GE(kernel, 0);
    rows.clear();
    describe(MainWindowTestAccess::model(*window), kernel, window.get(),
             {on<Dialog>([&](Dialog* d) {
                 rows = rowsOf(d);
                 d->accept();
             })});
    ASSERT_EQ(rows.size(), 3);
    QStringList versions;
    for (const QStringList& area : rows) {
        versions << area.first();
        versions << area.filter(QRegularExpression("^Version: ")).join("|");
    }
    EXPECT_EQ(versions, QStringList({"Available for update", "Version: 1.2-1", "Installed",
                                     "Version: 1.1-1", "Installed", "Version: 1.0-1"}));
    EXPECT_EQ(rows[0].filter("Repository"), QStringList({"Repository: kuv-main [Details]"}));
    EXPECT_TRUE(rows[1].filter("Repository").isEmpty());
}

// A real file-list load, held at a gate in the script until the test has
// tried every way of closing the dialog and of starting something else.
TEST_F(MainWindowSandboxTest, ADescriptionStaysOpenWhileItsFileListLoads)
{
    ASSERT_TRUE(sandbox.fillKivrelCredentials());
    ASSERT_TRUE(sandbox.startKivrelServer());
    ASSERT_TRUE(start());
    const QString gate = sandbox.root() + "/gate";
    {
        Python::PyGILStateWrapper guard(true);
        const QString code = "import os, time\n"
                             "loadFileLists = YumIO.collectFileLists\n"
                             "def heldFileLists(self):\n"
                             "    end = time.time() + 60\n"
                             "    while not os.path.exists('%1') and time.time() < end:\n"
                             "        time.sleep(0.01)\n"
                             "    return loadFileLists(self)\n"
                             "YumIO.collectFileLists = heldFileLists\n";
        ASSERT_EQ(PyRun_SimpleString(code.arg(gate).toUtf8().constData()), 0);
    }
    const int lib = sandboxRow(*engine(), "kuv-lib", Package::Ordinary);
    ASSERT_GE(lib, 0);

    Dialog* dialog = nullptr;
    Rows before, after;
    QList<QPushButton*> others;
    QStringList during, shown;
    describe(MainWindowTestAccess::model(*window), lib, window.get(),
             {on<Dialog>([&](Dialog* d) {
                  dialog = d;
                  before = rowsOf(d);
                  ASSERT_EQ(before.size(), 2);
                  // Details, Files and Change Log; then the installed version's two.
                  const QList<QPushButton*> first = areasOf(d)[0]->findChildren<QPushButton*>();
                  const QList<QPushButton*> second = areasOf(d)[1]->findChildren<QPushButton*>();
                  ASSERT_EQ(first.size() + second.size(), 5);
                  others = {first[0], first[2], second[0], second[1]};
                  pressLater(first[1]);
              }),
              [&](QWidget*) {
                  // Until the worker waits at the gate.
                  if (dialog->isReady())
                      return false;
                  dialog->reject();
                  dialog->accept();
                  QTest::keyClick(dialog, Qt::Key_Escape);
                  during << QString("closed %1, visible %2").arg(dialog->close()).arg(dialog->isVisible());
                  during << QString("Close enabled %1").arg(closeButtonOf(dialog)->isEnabled());
                  for (QPushButton* button : others)
                      during << QString("%1 enabled %2").arg(button->text()).arg(button->isEnabled());
                  QFile(gate).open(QIODevice::WriteOnly);
                  return true;
              },
              on<TextDialog>([&](TextDialog* text) {
                  shown << text->windowTitle() << text->findChild<QTextEdit*>()->toPlainText()
                        << QString("ready %1").arg(dialog->isReady());
                  after = rowsOf(dialog);
                  text->accept();
              }),
              [&](QWidget* modal) {
                  if (modal != dialog || !dialog->isReady())
                      return false;
                  closeButtonOf(dialog)->click();
                  return true;
              }});
    EXPECT_FALSE(dialog && dialog->isVisible());

    EXPECT_EQ(during, QStringList({"closed 0, visible 1", "Close enabled 0", "Details enabled 0",
                                   mustLoadText + " enabled 0",
                                   "Show enabled 0", "Show enabled 0"}));
    EXPECT_EQ(shown, QStringList({"kuv-lib 1.1-1 File List",
                                  "/usr/share/kuv-lib\n/usr/share/kuv-lib/VERSION\n"
                                  "/usr/share/kuv-lib/extra.txt\n/usr/share/kuv-lib/helpers.txt",
                                  "ready 0"}));
    // The engine's rows of an available version and of an installed one.
    ASSERT_EQ(before.size(), 2);
    EXPECT_EQ(labelsOf(before[0]),
              QStringList({"Available for update", "Kind", "Version", "Repository", "Architecture",
                           "Size", "Summary", "Description", "Group", "Vendor", "Build Time",
                           "Binary RPM", "Source RPM", "License", "Packager", "URL", "Provides",
                           "Files", "Change Log"}));
    EXPECT_EQ(labelsOf(before[1]), QStringList({"Installed", "Version", "Size", "Build Time",
                                                "Packager", "Files", "Change Log"}));
    EXPECT_TRUE(before[0].contains("Packager: Sandbox Builder <builder@example.org>"));
    // The load drops the suffix from this area's Files alone.
    EXPECT_EQ(before[0].filter("["), QStringList({"Repository: kuv-main [Details]", "Files: " + mustLoad,
                                                  "Change Log: " + mustLoad}));
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after[0].filter("["), QStringList({"Repository: kuv-main [Details]", "Files: [Show]",
                                                 "Change Log: " + mustLoad}));
    EXPECT_EQ(after[1], before[1]);
    EXPECT_FALSE(engine()->otherDataCollected);
}
