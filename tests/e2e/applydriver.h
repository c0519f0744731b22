// Driving the main window as a user drives an apply: clicks in the table's
// Action column, the "&Apply Actions" button, and an answerer that notes and
// answers every modal dialog the program shows meanwhile. Shared by the
// end-to-end scenarios of applying.
#pragma once

#include <memory>

#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QTimer>

class MainWindow;
class QWidget;
class TestSandbox;

// What one modal dialog showed: its class, title and the texts of its labels
// (a message box: its text).
struct ShownDialog
{
    QString kind;
    QString title;
    QString text;
};

// Answers each modal dialog the program shows while applying, with its own
// buttons: the transaction confirmation with OK or Cancel as told, an error
// with Close, a message box with the button of that text (its first button
// when none is told); anything else is noted and closed, so the test sees it.
class DialogAnswerer : public QObject
{
public:
    DialogAnswerer();

    QString confirmButton = QStringLiteral("OK");
    QString messageBoxButton;
    QList<ShownDialog> shown;

private:
    void poll();

    QTimer timer;
    QWidget* answering = nullptr;
};

// The table's row of an ordinary package, as an index of the view's model.
QModelIndex shownRow(MainWindow& window, const QString& name, int column);
// A user's click on the package's Action cell; false, reported, when the
// table shows no such row.
bool clickAction(MainWindow& window, const QString& name);
// The action the table shows for a package, or -1 when it shows no such row.
int shownAction(MainWindow& window, const QString& name);
int shownState(MainWindow& window, const QString& name);

// Makes the sandbox with its credentials and server, and points the engine
// and rpm at it.
void enterSandbox(TestSandbox& sandbox);
// A new main window, shown, ready, and showing every package.
void showReadyWindow(std::unique_ptr<MainWindow>& window);
// Returns once the whole apply, confirmation and any re-collection included,
// is over.
void clickApply(MainWindow& window);
