// Driving an apply through the main window: see applydriver.h.
#include "tests/e2e/applydriver.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "engine/configroot.h"
#include "foundation/scrollableconfirmdialog.h"
#include "foundation/scrollableerrordialog.h"
#include "tests/app/mainwindow_test.h"

using A = MainWindowTestAccess;
using MainWindowTesting::waitFor;
using PackageTable::Model;

DialogAnswerer::DialogAnswerer()
{
    connect(&timer, &QTimer::timeout, this, &DialogAnswerer::poll);
    timer.start(20);
}

void DialogAnswerer::poll()
{
    QWidget* widget = QApplication::activeModalWidget();
    if (!widget || !widget->isVisible() || widget == answering)
        return;
    ShownDialog seen;
    seen.title = widget->windowTitle();
    QStringList texts;
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            texts << label->text();
    }
    seen.text = texts.join('\n');
    QString buttonText;
    if (dynamic_cast<ScrollableConfirmDialog*>(widget)) {
        seen.kind = QStringLiteral("confirm");
        buttonText = confirmButton;
    } else if (dynamic_cast<ScrollableErrorDialog*>(widget)) {
        seen.kind = QStringLiteral("error");
        buttonText = QStringLiteral("Close");
    } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        seen.kind = QStringLiteral("message box");
        seen.text = box->text();
        buttonText = messageBoxButton;
    } else {
        seen.kind = QStringLiteral("other");
    }
    shown << seen;
    QPushButton* chosen = nullptr;
    for (QPushButton* button : widget->findChildren<QPushButton*>()) {
        if (button->text() == buttonText || (buttonText.isEmpty() && !chosen))
            chosen = button;
    }
    // A dialog is answered once; the click may return only after the
    // program's next dialog, so the poll must not answer it twice.
    answering = widget;
    if (chosen)
        QTest::mouseClick(chosen, Qt::LeftButton);
    else if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
    answering = nullptr;
}

// The table's row of an ordinary package, as an index of the view's model.
QModelIndex shownRow(MainWindow& window, const QString& name, int column)
{
    QAbstractItemModel* proxy = A::view(window)->sortFilterProxyModel();
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex nameCell = proxy->index(row, Model::NameColumn);
        auto* entry = nameCell.data(Qt::UserRole).value<Package::Entry*>();
        if (nameCell.data().toString() == name && entry && entry->kind == Package::Ordinary)
            return proxy->index(row, column);
    }
    return QModelIndex();
}

// A user's click on the package's Action cell.
bool clickAction(MainWindow& window, const QString& name)
{
    const QModelIndex cell = shownRow(window, name, Model::ActionColumn);
    if (!cell.isValid()) {
        ADD_FAILURE() << name.toStdString() << " is not in the table";
        return false;
    }
    PackageTable::View* view = A::view(window);
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(cell).center());
    return true;
}

// The action the table shows for a package, or -1 when it shows no such row.
int shownAction(MainWindow& window, const QString& name)
{
    const QModelIndex cell = shownRow(window, name, Model::ActionColumn);
    return cell.isValid() ? cell.data(Qt::UserRole).toInt() : -1;
}

int shownState(MainWindow& window, const QString& name)
{
    const QModelIndex cell = shownRow(window, name, Model::StateColumn);
    return cell.isValid() ? cell.data(Qt::UserRole).toInt() : -1;
}

// Makes the sandbox with its credentials and server, and points the engine
// and rpm at it.
void enterSandbox(TestSandbox& sandbox)
{
    ASSERT_TRUE(sandbox.ok());
    ASSERT_TRUE(sandbox.fillKivrelCredentials());
    ASSERT_TRUE(sandbox.startKivrelServer());
    ConfigRoot::setRoot(sandbox.root());
    qputenv("HOME", sandbox.home().toUtf8());
}

// A new main window, shown, ready, and showing every package.
void showReadyWindow(std::unique_ptr<MainWindow>& window)
{
    window = std::make_unique<MainWindow>();
    window->show();
    ASSERT_TRUE(waitFor([&] { return window->isReady() || !window->isVisible(); }));
    ASSERT_TRUE(window->isReady());
    A::stateCombo(*window)->setCurrentIndex(PackageTable::ViewAll);
}

void clickApply(MainWindow& window)
{
    // The click returns once the whole apply, confirmation and any
    // re-collection included, is over.
    QTest::mouseClick(A::applyButton(window), Qt::LeftButton);
}

