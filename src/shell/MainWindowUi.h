#pragma once

#include <QList>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QWidget;

namespace modules {
class ModuleTile;
}

namespace shell {

class ClickLabel;
class ShapeWidget;

// The controls of frm启动, each named by its control name ("Label4_0"), at its place in the window.
struct MainWindowUi {
    QLabel* Label9 = nullptr;             // weak-password notice
    QList<ClickLabel*> Label1;            // menu entries 0..5
    ShapeWidget* Shape1 = nullptr;        // menu highlight
    QList<QLineEdit*> Text2;              // number-or-nickname, password
    QList<ClickLabel*> Label4;            // 登录/注销, 退出, and the panels' close marks 2..5
    QList<ShapeWidget*> Shape2;           // frames of Label4 elements 0 and 1
    QFrame* Picture3 = nullptr;           // post chooser
    QTableWidget* MSFlexGrid1 = nullptr;  // built by setupPostChooser
    QList<QLabel*> Label5;                // login time, department, post, name
    QList<QWidget*> Picture2;             // tile pages: 1 and 2 always, more for a large catalogue
    QList<ClickLabel*> Label2;            // page marks: ">" of page i is element 2i, "<" of page i is element 2i - 1
    QList<QLabel*> Image1;                // the pictures beside them, numbered alike
    QList<modules::ModuleTile*> Picture1; // the two template tiles: normal, needs an update
    QLabel* noModulesNote = nullptr;      // on page 1 when the post may use no module
    QFrame* Picture4 = nullptr;           // download panel
    QPlainTextEdit* Text1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* cancelDownload = nullptr; // 取消: shown while a download runs; Esc too
    QFrame* Picture5 = nullptr;            // pending work
    QList<ClickLabel*> Label7;             // its links to 行政办公 and 人力资源
    QList<QLabel*> Label6;                 // its sixteen counters
    QFrame* Picture6 = nullptr;            // delegation
    QFrame* personalFrame = nullptr;       // Picture7, which personal::PersonalPanel fills
    QFrame* passwordPromptFrame = nullptr; // Picture8, which personal::PasswordPrompt fills

    // Label3 is a sparse control array of fixed captions; elements by number.
    QLabel* Label3(int index) const;

    void setupUi(QWidget* window);
    // Build the contents of a control that the window waiting for a login does not show, unless they are there
    // already; each returns true when it built them now. Until then their members are null or empty. Call them
    // while the panel is hidden: what they build then shows with it, as at start-up.
    bool setupPostChooser();   // MSFlexGrid1 in Picture3
    bool setupDownloadPanel(); // Picture4
    // Adds tile pages with their marks until there are `count`.
    void addPages(int count);

private:
    void addPageMark(QWidget* page, int index, bool next);
    void setupPendingPanel();

    QWidget* m_window = nullptr;
};

} // namespace shell
